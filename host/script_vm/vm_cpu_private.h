// Helpers shared by the processor's handler files: the bounds-checked memory fast paths, fetch,
// narrow registers, the stack rule, flag results and cycle accounting.
#pragma once

#include "host/script_vm/vm_cpu.h"

#include <cstring>
#include <initializer_list>

// One instruction decoded on its first visit. Every record holds the table entry, the prefix and
// opcode bytes and which prefixes it carries; the table handler then reads its own operand bytes.
// The hot 32-bit forms also carry their operands (fast != 0): ModRM split into registers, the
// address parts, displacement and immediate, and such a record covers the whole instruction, so a
// store into any of its bytes makes it stale.
struct SVMDecoded
{
  uint16_t index;        // VMCpu_OpcodeTable entry
  uint8_t length;        // bytes the record covers; 0 = no record
  uint8_t prefixes;      // kDecoded* bits, override segment in bits 3-5
  uint8_t opcodeEnd : 4; // prefix and opcode bytes
  uint8_t eaSeg : 4;     // segment of a memory operand, override applied
  uint8_t fast;          // kVMFast* form; 0 = the table handler runs
  uint8_t reg : 3;       // ModRM reg field, or the register of a one-byte form
  uint8_t regForm : 1;   // ModRM mod = 3: eaBase is the r/m register
  uint8_t eaScale : 2;
  uint8_t eaBase : 4;  // base register, kVMNoReg for none
  uint8_t eaIndex : 4; // index register, kVMNoReg for none
  uint32_t disp;       // displacement, or a branch's relative target
  uint32_t imm;        // immediate, sign-extended where the form says so
};
static_assert(sizeof(SVMDecoded) == 16);
inline constexpr uint8_t kVMNoReg = 8;
inline constexpr uint8_t kVMDecodedOpSize = 1u << 0;
inline constexpr uint8_t kVMDecodedAddrSize = 1u << 1;
inline constexpr uint8_t kVMDecodedSegment = 1u << 2;
// Longer prefix runs are rare and are simply decoded afresh each visit.
inline constexpr uint32_t kVMDecodedMaxLength = 15;
inline constexpr uint32_t kVMDecodePageShift = 12;
inline constexpr uint32_t kVMDecodePageSize = 1u << kVMDecodePageShift;
inline constexpr uint32_t kVMDecodeDirShift = 10; // pages per directory = 1024, directories = 1024

// Coverage bits past the page's end: a record starting near the end may cover the next page's
// first bytes (rounded up to whole words).
inline constexpr uint32_t kVMCoverWords = (kVMDecodePageSize + 64) / 64;

// The records of one guest page, and which bytes they cover. A bit is set when a record is made
// over that byte (bits past 4095 are the next page's first bytes) and stays set until the page
// goes, so a store that finds no bit set cannot overlap any record: stores into data beside code
// skip the search for records to drop.
// The records past the page's own stay empty: they let the run loop step past a record at the
// page end without testing for it, since the record it finds there has no form and the run
// leaves, to look up the next page.
struct SVMDecodedPage
{
  SVMDecoded records[kVMDecodePageSize + kVMDecodedMaxLength];
  uint64_t covered[kVMCoverWords];
};
inline constexpr uint32_t kVMDecodePageBytes = sizeof(SVMDecodedPage);

// Records per 4 KiB guest page, found through a two-level directory so 4 GiB of address space
// costs nothing until code runs there.
struct SVMDecodeCache
{
  SVMDecodedPage** dirs[1u << kVMDecodeDirShift];
  uint32_t bytes;
  // Bit (page mod 64) is set for every page that a record covers a byte of, until the flush:
  // a store to pages whose bits are clear (the stack, data pages) needs no coverage search.
  uint64_t codePages;
};

inline uint64_t CodePageBit(uint32_t address)
{
  return uint64_t{1} << ((address >> kVMDecodePageShift) & 63u);
}

namespace vmcpu
{

// The offset of a record's memory operand (its segment is eaSeg).
[[gnu::always_inline]] inline uint32_t DecodedOffset(const SVMCpuState* s, const SVMDecoded& d)
{
  uint32_t offset = d.disp;
  if (d.eaBase != kVMNoReg)
    offset += s->regs[d.eaBase];
  if (d.eaIndex != kVMNoReg)
    offset += s->regs[d.eaIndex] << d.eaScale;
  return offset;
}

// The bounds rule in 64 bits, so a + w cannot wrap past the check.
inline bool Admits(const SVMCpuState* s, uint32_t a, uint32_t w)
{
  return uint64_t{a} + w <= s->memSize;
}

inline SVMDecodedPage* DecodedPageOf(const SVMDecodeCache* c, uint32_t page)
{
  SVMDecodedPage** dir = c->dirs[page >> kVMDecodeDirShift];
  return dir != nullptr ? dir[page & ((1u << kVMDecodeDirShift) - 1)] : nullptr;
}

inline SVMDecoded* DecodedPage(const SVMDecodeCache* c, uint32_t page)
{
  SVMDecodedPage* p = DecodedPageOf(c, page);
  return p != nullptr ? p->records : nullptr;
}

// Whether any of `n` (at most 64) coverage bits from bit `from` is set.
inline bool AnyCovered(const SVMDecodedPage* p, uint32_t from, uint32_t n)
{
  const uint32_t word = from >> 6, shift = from & 63u;
  uint64_t bits = p->covered[word] >> shift;
  if (shift + n > 64)
    bits |= p->covered[word + 1] << (64 - shift);
  return (bits & (n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1)) != 0;
}

// Drops records whose bytes overlap [a, a + w); data stored beside code leaves it decoded.
void DropDecoded(SVMDecodeCache* c, uint32_t a, uint32_t w);

// A store of w <= 8 bytes at a: its bytes may be covered by records starting on a's page, on the
// page before (a record starts at most kVMDecodedMaxLength - 1 bytes before the bytes it covers)
// or on the next page when the store crosses into it.
[[gnu::always_inline]] inline void NoteStore(SVMCpuState* s, uint32_t a, uint32_t w)
{
  SVMDecodeCache* c = s->decodeCache;
  if (c == nullptr || (c->codePages & (CodePageBit(a) | CodePageBit(a + w - 1))) == 0)
    return;
  constexpr uint32_t kPages = 1u << (32 - kVMDecodePageShift); // the neighbours wrap at 4 GiB
  const uint32_t page = a >> kVMDecodePageShift, at = a & (kVMDecodePageSize - 1);
  bool hit = false;
  if (const SVMDecodedPage* p = DecodedPageOf(c, page))
    hit = AnyCovered(p, at, w);
  if (at < kVMDecodedMaxLength - 1) [[unlikely]]
  {
    if (const SVMDecodedPage* p = DecodedPageOf(c, (page - 1) & (kPages - 1)))
      hit = hit || AnyCovered(p, kVMDecodePageSize + at, w);
  }
  else if (at + w > kVMDecodePageSize) [[unlikely]]
  {
    if (const SVMDecodedPage* p = DecodedPageOf(c, (page + 1) & (kPages - 1)))
      hit = hit || AnyCovered(p, 0, at + w - kVMDecodePageSize);
  }
  if (hit) [[unlikely]]
    DropDecoded(c, a, w);
}

template<typename T> [[gnu::always_inline]] inline T Load(const SVMCpuState* s, uint32_t a)
{
  T v = 0;
  if (Admits(s, a, sizeof(T))) [[likely]]
    std::memcpy(&v, s->memBase + a, sizeof(T));
  return v;
}

template<typename T> [[gnu::always_inline]] inline void Store(SVMCpuState* s, uint32_t a, T v)
{
  if (Admits(s, a, sizeof(T))) [[likely]]
  {
    std::memcpy(s->memBase + a, &v, sizeof(T));
    NoteStore(s, a, sizeof(T));
  }
}

[[gnu::always_inline]] inline uint32_t Rd8(const SVMCpuState* s, uint32_t a)
{
  return Load<uint8_t>(s, a);
}
[[gnu::always_inline]] inline uint32_t Rd16(const SVMCpuState* s, uint32_t a)
{
  return Load<uint16_t>(s, a);
}
[[gnu::always_inline]] inline uint32_t Rd32(const SVMCpuState* s, uint32_t a)
{
  return Load<uint32_t>(s, a);
}
[[gnu::always_inline]] inline void Wr8(SVMCpuState* s, uint32_t a, uint32_t v)
{
  Store<uint8_t>(s, a, static_cast<uint8_t>(v));
}
[[gnu::always_inline]] inline void Wr16(SVMCpuState* s, uint32_t a, uint32_t v)
{
  Store<uint16_t>(s, a, static_cast<uint16_t>(v));
}
[[gnu::always_inline]] inline void Wr32(SVMCpuState* s, uint32_t a, uint32_t v)
{
  Store<uint32_t>(s, a, v);
}

// Instruction bytes are fetched at EIP itself (no CS base); EIP wraps at 2^32.
inline uint32_t Fetch8(SVMCpuState* s)
{
  uint32_t v = Rd8(s, s->eip);
  s->eip += 1;
  return v;
}
// A multi-byte fetch goes through the same accessor rule as data: one that straddles the end of
// memory reads 0 as a whole.
inline uint32_t Fetch16(SVMCpuState* s)
{
  uint32_t v = Rd16(s, s->eip);
  s->eip += 2;
  return v;
}
inline uint32_t Fetch32(SVMCpuState* s)
{
  uint32_t v = Rd32(s, s->eip);
  s->eip += 4;
  return v;
}

// Narrow registers: 0-3 are the low bytes of EAX..EBX, 4-7 the second bytes.
inline uint32_t GetReg8(const SVMCpuState* s, uint32_t n)
{
  return n < 4 ? (s->regs[n] & 0xFFu) : ((s->regs[n - 4] >> 8) & 0xFFu);
}
inline void SetReg8(SVMCpuState* s, uint32_t n, uint32_t v)
{
  if (n < 4)
    s->regs[n] = (s->regs[n] & ~0xFFu) | (v & 0xFFu);
  else
    s->regs[n - 4] = (s->regs[n - 4] & ~0xFF00u) | ((v & 0xFFu) << 8);
}
inline void SetReg16(SVMCpuState* s, uint32_t n, uint32_t v)
{
  s->regs[n] = (s->regs[n] & 0xFFFF0000u) | (v & 0xFFFFu);
}

// Width-generic operand access for handlers written once for 8 and 32 bits.
template<uint32_t W> inline uint32_t ReadReg(const SVMCpuState* s, uint32_t n)
{
  return W == 8 ? GetReg8(s, n) : s->regs[n];
}
template<uint32_t W> inline void WriteReg(SVMCpuState* s, uint32_t n, uint32_t v)
{
  if constexpr (W == 8)
    SetReg8(s, n, v);
  else
    s->regs[n] = v;
}
template<uint32_t W> inline uint32_t ReadMem(const SVMCpuState* s, uint32_t a)
{
  return W == 8 ? Rd8(s, a) : Rd32(s, a);
}
template<uint32_t W> inline void WriteMem(SVMCpuState* s, uint32_t a, uint32_t v)
{
  if constexpr (W == 8)
    Wr8(s, a, v);
  else
    Wr32(s, a, v);
}
template<uint32_t W> inline uint32_t RegField(const SVMModRMEntry& m)
{
  return W == 8 ? m.reg8 : m.reg32;
}
template<uint32_t W> inline uint32_t RmField(const SVMModRMEntry& m)
{
  return W == 8 ? m.rm8 : m.rm32;
}

inline uint8_t& Flag(SVMCpuState* s, uint32_t f)
{
  return s->flags[f];
}
// SAHF: SF, ZF, AF, PF and CF from AH's bits 7, 6, 4, 2 and 0; OF stays.
inline void LoadFlagsFromAh(SVMCpuState* s)
{
  const uint32_t ah = GetReg8(s, 4);
  Flag(s, kVMFlag_SF) = (ah >> 7) & 1u;
  Flag(s, kVMFlag_ZF) = (ah >> 6) & 1u;
  Flag(s, kVMFlag_AF) = (ah >> 4) & 1u;
  Flag(s, kVMFlag_PF) = (ah >> 2) & 1u;
  Flag(s, kVMFlag_CF) = ah & 1u;
}
inline bool ProtectedMode(const SVMCpuState* s)
{
  return (s->cr[0] & 1u) != 0 && s->flags[kVMFlag_VM] == 0;
}
inline uint32_t CpuFamily(const SVMCpuState* s)
{
  return (s->cpuSignature >> 8) & 0xFu;
}

// Cycles saturate: a counter that wrapped past the budget would keep a slice running.
inline void AddCycles(SVMCpuState* s, uint32_t n)
{
  uint32_t c = s->cycles + n;
  s->cycles = c < s->cycles ? 0xFFFFFFFFu : c;
}
inline void EndSlice(SVMCpuState* s, uint32_t extra)
{
  s->cycles = s->budget;
  AddCycles(s, extra);
}
inline void Refuse(SVMCpuState* s, uint32_t extra)
{
  s->runFlags |= kVMRun_Refused;
  EndSlice(s, extra);
}

// A return that reaches the host address ends the call: the leave bit, and the slice ends.
inline void FinishReturn(SVMCpuState* s, uint32_t cycles)
{
  if (s->eip == kVMHostAddress)
  {
    s->runFlags |= kVMRun_Leave;
    EndSlice(s, cycles);
  }
  else
    AddCycles(s, cycles);
}

// The stack rule: the SS default size picks ESP or SP (16-bit wrap, upper half kept).
inline bool Stack32(const SVMCpuState* s)
{
  return s->seg[kVMSeg_SS].defaultSize32 != 0;
}
inline uint32_t StackPointer(const SVMCpuState* s)
{
  return Stack32(s) ? s->regs[kVMReg_ESP] : (s->regs[kVMReg_ESP] & 0xFFFFu);
}
inline void AdjustStack(SVMCpuState* s, uint32_t delta)
{
  if (Stack32(s))
    s->regs[kVMReg_ESP] += delta;
  else
    SetReg16(s, kVMReg_ESP, s->regs[kVMReg_ESP] + delta);
}
inline uint32_t StackAddress(const SVMCpuState* s)
{
  return s->seg[kVMSeg_SS].base + StackPointer(s);
}
inline void Push32(SVMCpuState* s, uint32_t v)
{
  AdjustStack(s, 0u - 4u);
  Wr32(s, StackAddress(s), v);
}
inline void Push16(SVMCpuState* s, uint32_t v)
{
  AdjustStack(s, 0u - 2u);
  Wr16(s, StackAddress(s), v);
}
inline uint32_t Pop32(SVMCpuState* s)
{
  uint32_t v = Rd32(s, StackAddress(s));
  AdjustStack(s, 4);
  return v;
}
// Selector pushes fill a 4-byte slot; a family-3 chip writes only its low two bytes.
inline void PushSelector(SVMCpuState* s, uint32_t selector)
{
  AdjustStack(s, 0u - 4u);
  if (CpuFamily(s) == 3)
    Wr16(s, StackAddress(s), selector);
  else
    Wr32(s, StackAddress(s), selector & 0xFFFFu);
}

// String and port-string operands: the index registers by the address size (SI and DI wrap at
// 16 bits with the upper halves kept) and the data segment, which an override replaces.
inline uint32_t IndexValue(const SVMCpuState* s, uint32_t reg)
{
  return s->addrSize32 ? s->regs[reg] : (s->regs[reg] & 0xFFFFu);
}
inline void StepIndex(SVMCpuState* s, uint32_t reg, uint32_t size)
{
  const uint32_t delta = s->flags[kVMFlag_DF] ? 0u - size : size;
  if (s->addrSize32)
    s->regs[reg] += delta;
  else
    SetReg16(s, reg, s->regs[reg] + delta);
}
inline uint32_t DataSegmentBase(const SVMCpuState* s)
{
  return s->seg[s->segOverride ? s->overrideSeg : kVMSeg_DS].base;
}

// Zero, sign and parity of a width-w result.
template<uint32_t W> [[gnu::always_inline]] inline void SetSZP(SVMCpuState* s, uint32_t r)
{
  constexpr uint32_t mask = W == 8 ? 0xFFu : W == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  s->flags[kVMFlag_ZF] = (r & mask) == 0;
  s->flags[kVMFlag_SF] = (r >> (W - 1)) & 1u;
  s->flags[kVMFlag_PF] = VMCpu_ParityTable[r & 0xFFu];
}

// Flag results of the arithmetic families, shared by the table handlers and the fast forms.
template<uint32_t W> inline constexpr uint32_t kMask = W == 8 ? 0xFFu : 0xFFFFFFFFu;

template<uint32_t W> [[gnu::always_inline]] inline uint32_t AddWithCarry(SVMCpuState* s, uint32_t a, uint32_t b, uint32_t carry)
{
  const uint64_t wide = uint64_t{a} + b + carry;
  const uint32_t r = static_cast<uint32_t>(wide) & kMask<W>;
  s->flags[kVMFlag_CF] = (wide >> W) & 1u;
  s->flags[kVMFlag_OF] = (((r ^ a) & (r ^ b)) >> (W - 1)) & 1u;
  s->flags[kVMFlag_AF] = ((a ^ b ^ r) >> 4) & 1u;
  SetSZP<W>(s, r);
  return r;
}

template<uint32_t W> [[gnu::always_inline]] inline uint32_t SubWithBorrow(SVMCpuState* s, uint32_t a, uint32_t b, uint32_t borrow)
{
  const uint32_t r = (a - b - borrow) & kMask<W>;
  s->flags[kVMFlag_CF] = uint64_t{a} < uint64_t{b} + borrow;
  s->flags[kVMFlag_OF] = (((a ^ b) & (a ^ r)) >> (W - 1)) & 1u;
  s->flags[kVMFlag_AF] = ((a ^ b ^ r) >> 4) & 1u;
  SetSZP<W>(s, r);
  return r;
}

template<uint32_t W> [[gnu::always_inline]] inline uint32_t Logic(SVMCpuState* s, uint32_t r)
{
  s->flags[kVMFlag_CF] = 0;
  s->flags[kVMFlag_OF] = 0;
  SetSZP<W>(s, r);
  return r & kMask<W>;
}

template<uint32_t W> [[gnu::always_inline]] inline uint32_t IncDec(SVMCpuState* s, uint32_t a, bool inc)
{
  const uint32_t r = (inc ? a + 1 : a - 1) & kMask<W>;
  s->flags[kVMFlag_OF] = ((((a ^ r) & (inc ? r : a))) >> (W - 1)) & 1u;
  s->flags[kVMFlag_AF] = ((a ^ r) >> 4) & 1u;
  SetSZP<W>(s, r);
  return r;
}

// The eight operations of opcodes 00-3F and group 80-83 on 32 bits, chosen at compile time.
template<uint32_t kOp> [[gnu::always_inline]] inline uint32_t Alu32(SVMCpuState* s, uint32_t a, uint32_t b)
{
  if constexpr (kOp == 0)
    return AddWithCarry<32>(s, a, b, 0);
  else if constexpr (kOp == 1)
    return Logic<32>(s, a | b);
  else if constexpr (kOp == 2)
    return AddWithCarry<32>(s, a, b, s->flags[kVMFlag_CF] != 0);
  else if constexpr (kOp == 3)
    return SubWithBorrow<32>(s, a, b, s->flags[kVMFlag_CF] != 0);
  else if constexpr (kOp == 4)
    return Logic<32>(s, a & b);
  else if constexpr (kOp == 6)
    return Logic<32>(s, a ^ b);
  else
    return SubWithBorrow<32>(s, a, b, 0); // SUB and CMP
}

// The operand as a signed value of its width.
template<uint32_t W> inline int32_t Signed(uint32_t v)
{
  return W == 8 ? int32_t{static_cast<int8_t>(v)} : static_cast<int32_t>(v);
}

// MUL and IMUL of the accumulator (F6/F7 /4 /5): CF and OF tell whether the high half is needed;
// SF, ZF, AF and PF stay.
inline void SetMulFlags(SVMCpuState* s, bool overflow)
{
  s->flags[kVMFlag_CF] = overflow;
  s->flags[kVMFlag_OF] = overflow;
}

template<uint32_t W> [[gnu::always_inline]] inline void Multiply(SVMCpuState* s, uint32_t x, bool isSigned)
{
  if constexpr (W == 8)
  {
    const uint32_t al = GetReg8(s, 0);
    const uint32_t ax = isSigned ? static_cast<uint32_t>(Signed<8>(al) * Signed<8>(x)) & 0xFFFFu : al * x;
    SetReg16(s, kVMReg_EAX, ax);
    const bool overflow = isSigned ? Signed<8>(ax) != static_cast<int16_t>(ax) : (ax >> 8) != 0;
    SetMulFlags(s, overflow);
  }
  else
  {
    const uint32_t eax = s->regs[kVMReg_EAX];
    const uint64_t product = isSigned ? static_cast<uint64_t>(int64_t{Signed<32>(eax)} * Signed<32>(x))
                                      : uint64_t{eax} * x;
    s->regs[kVMReg_EAX] = static_cast<uint32_t>(product);
    s->regs[kVMReg_EDX] = static_cast<uint32_t>(product >> 32);
    const bool overflow = isSigned ? static_cast<int64_t>(product) != int64_t{static_cast<int32_t>(product)}
                                   : (product >> 32) != 0;
    SetMulFlags(s, overflow);
  }
}

// NEG (F6/F7 /3).
template<uint32_t W> [[gnu::always_inline]] inline uint32_t Negate(SVMCpuState* s, uint32_t x)
{
  const uint32_t r = (0u - x) & kMask<W>;
  s->flags[kVMFlag_CF] = x != 0;
  s->flags[kVMFlag_OF] = x == (kMask<W> >> 1) + 1;
  s->flags[kVMFlag_AF] = (x & 0xFu) != 0;
  SetSZP<W>(s, r);
  return r;
}

// The sixteen conditions of Jcc, SETcc and the short jumps, by the low nibble.
inline bool Condition(const SVMCpuState* s, uint32_t cc)
{
  const uint8_t* f = s->flags;
  bool r = false;
  switch ((cc >> 1) & 7u)
  {
  case 0: r = f[kVMFlag_OF] != 0; break;
  case 1: r = f[kVMFlag_CF] != 0; break;
  case 2: r = f[kVMFlag_ZF] != 0; break;
  case 3: r = f[kVMFlag_CF] != 0 || f[kVMFlag_ZF] != 0; break;
  case 4: r = f[kVMFlag_SF] != 0; break;
  case 5: r = f[kVMFlag_PF] != 0; break;
  case 6: r = f[kVMFlag_SF] != f[kVMFlag_OF]; break;
  default: r = f[kVMFlag_ZF] != 0 || f[kVMFlag_SF] != f[kVMFlag_OF]; break;
  }
  return (cc & 1u) ? !r : r;
}

// ALU operations by the opcode's bits 3-5: ADD OR ADC SBB AND SUB XOR CMP. Each returns the
// result and writes the flags; CMP's result is not stored by the caller.
using AluFn = uint32_t (*)(SVMCpuState* s, uint32_t a, uint32_t b);
extern const AluFn kAlu[8][2]; // [op][0 = 8-bit, 1 = 32-bit]
inline constexpr uint32_t kAluAdd = 0, kAluAdc = 2, kAluXor = 6, kAluCmp = 7;

// MOVZX and MOVSX (0F B6 B7 BE BF): the source value widened as the opcode says.
inline uint32_t ExtendMovx(uint32_t op, uint32_t v)
{
  const bool word = (op & 1u) != 0;
  if ((op & 8u) == 0)
    return v;
  return word ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)})
              : static_cast<uint32_t>(int32_t{static_cast<int8_t>(v)});
}

// Shift and rotate operations of groups C1/D1/D3 on 32 bits, by the reg field, for a count of
// 1-31: the result, with the flags written.
uint32_t Shift32(SVMCpuState* s, uint32_t operation, uint32_t x, uint32_t count);

// The top bit of a width-w value.
template<uint32_t W> inline uint32_t TopBit(uint32_t v)
{
  return (v >> (W - 1)) & 1u;
}

// SHL, SHR and SAR by a count of 1-31, the flags written: shared by the group's handler and the
// fast forms. Shifts by more than 1 keep OF; nothing touches AF.
template<uint32_t W> [[gnu::always_inline]] inline uint32_t OpShl(SVMCpuState* s, uint32_t x, uint32_t c)
{
  const uint64_t wide = uint64_t{x} << c;
  const uint32_t r = static_cast<uint32_t>(wide) & kMask<W>;
  s->flags[kVMFlag_CF] = static_cast<uint8_t>((wide >> W) & 1u);
  if (c == 1)
    s->flags[kVMFlag_OF] = TopBit<W>(r) ^ s->flags[kVMFlag_CF];
  SetSZP<W>(s, r);
  return r;
}

template<uint32_t W> [[gnu::always_inline]] inline uint32_t OpShr(SVMCpuState* s, uint32_t x, uint32_t c)
{
  const uint32_t r = c >= W ? 0u : x >> c;
  s->flags[kVMFlag_CF] = c > W ? 0u : (x >> (c - 1)) & 1u;
  if (c == 1)
    s->flags[kVMFlag_OF] = TopBit<W>(x);
  SetSZP<W>(s, r);
  return r;
}

template<uint32_t W> [[gnu::always_inline]] inline uint32_t OpSar(SVMCpuState* s, uint32_t x, uint32_t c)
{
  const int32_t sx = W == 8 ? int32_t{static_cast<int8_t>(x)} : static_cast<int32_t>(x);
  const uint32_t r = static_cast<uint32_t>(sx >> (c < W ? c : W - 1)) & kMask<W>;
  s->flags[kVMFlag_CF] = c > W ? 0u : static_cast<uint32_t>(sx >> (c - 1)) & 1u;
  if (c == 1)
    s->flags[kVMFlag_OF] = 0;
  SetSZP<W>(s, r);
  return r;
}

// SHLD (left) and SHRD of d by a count of 1-31, the vacated bits from src: the result, with the
// flags written.
[[gnu::always_inline]] inline uint32_t DoubleShift(SVMCpuState* s, uint32_t d, uint32_t src, uint32_t c, bool left)
{
  uint32_t r = 0;
  if (left)
  {
    r = (d << c) | (src >> (32 - c));
    s->flags[kVMFlag_CF] = (d >> (32 - c)) & 1u;
    s->flags[kVMFlag_OF] = (r >> 31) ^ s->flags[kVMFlag_CF];
  }
  else
  {
    r = (d >> c) | (src << (32 - c));
    s->flags[kVMFlag_CF] = (d >> (c - 1)) & 1u;
    s->flags[kVMFlag_OF] = ((r >> 31) ^ (r >> 30)) & 1u;
  }
  SetSZP<32>(s, r);
  return r;
}

// INC and DEC of r/m (groups 0xFE and 0xFF, reg fields 0 and 1): 2 cycles, 6 with memory.
void IncDecRm8(SVMCpuState* s, uint32_t modrm);
void IncDecRm32(SVMCpuState* s, uint32_t modrm);

// Handler registration, one call per handler file, made once by VMCpu_InitTables.
void RegisterAluOps(VMCpuOpHandler* table);
void RegisterOneByteLow(VMCpuOpHandler* table);
void RegisterDataOps(VMCpuOpHandler* table);
void RegisterControlOps(VMCpuOpHandler* table);
void RegisterFpuOps(VMCpuOpHandler* table);
void RegisterShiftOps(VMCpuOpHandler* table);
void RegisterMulDivOps(VMCpuOpHandler* table);
void RegisterBitOps(VMCpuOpHandler* table);
void RegisterStringOps(VMCpuOpHandler* table);
void RegisterSystemOps(VMCpuOpHandler* table);
void Op_Empty(SVMCpuState* s, uint32_t op);

// The decode cache: a new record for an instruction whose bytes occupy [start, start + length).
void StoreDecoded(SVMCpuState* s, uint32_t start, const SVMDecoded& record);

// Runs a record through its table handler, with the decode state a fresh decode would leave.
void RunTableRecord(SVMCpuState* s, const SVMDecoded& d);
// Decodes and runs the instruction at EIP as VMCpu_Step does, recording it on the way.
void DecodeAndRemember(SVMCpuState* s);
// Fills the operand fields of `d` from the bytes at `at` (just past the opcode) when its
// instruction has a fast form, under 32-bit operands and addresses.
bool DecodeFast(const SVMCpuState* s, uint32_t start, uint32_t at, SVMDecoded* d);
// Runs an x87 record (escape D8-DF, fast: no 66 or 67 prefix, 32-bit code segment) whose
// instruction starts at `start`, leaving the state its table handler leaves.
void RunFpuRecord(SVMCpuState* s, const SVMDecoded& d, uint32_t start);
void Op_PopSreg(SVMCpuState* s, uint32_t op);

} // namespace vmcpu
