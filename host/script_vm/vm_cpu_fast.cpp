// The slice loop, and fast forms of the hottest 32-bit instructions: their operands are decoded once into the record
// (registers, address parts, displacement, immediate), so a repeat visit reads no instruction
// byte and decodes no ModRM. Each form leaves exactly the state, cycles included, that its table
// handler leaves; VMCpu_Step never uses them and stays the reference they are checked against.
//
// Only instructions without 66 or 67 prefixes get a fast form, and only under a 32-bit code
// segment; everything else keeps its table handler.
#include "host/script_vm/vm_cpu_private.h"
#include "host/script_vm/vm_x87_memory_ops.h"

namespace vmcpu
{
namespace
{

enum : uint8_t
{
  kNone = 0,
  kMovEvGv,  // 89
  kMovGvEv,  // 8B
  kTestEvGv, // 85
  kLeaGvM,   // 8D, memory forms
  kMovEvIz,  // C7
  kMovZvIz,  // B8-BF
  kIncZv,    // 40-47
  kDecZv,    // 48-4F
  kPushZv,   // 50-57
  kPopZv,    // 58-5F
  kJcc,      // 70-7F, 0F 80-8F
  kJmp,      // EB, E9
  kMovEbGb,  // 88
  kMovGbEb,  // 8A
  kMovxGvE,  // 0F B6 B7 BE BF
  kCallJz,   // E8, unless it calls the host address
  kRet,      // C3
  kAluEaxIz, // 05 0D .. 3D: made into the group 81 form on EAX, so it never runs under its own kind
  kImulGvEvIz, // 69, and 6B with its immediate sign-extended
  kShiftDoubleEv, // 0F A4 A5 AC AD (the direction and the count's source by the opcode)
  kTestEbIb,      // F6 /0
  kImulGvEv,      // 0F AF
  // Moves by operand shape, made from kMovEvGv, kMovGvEv and kMovxGvE at decode, so the commonest
  // ones test neither the register form nor which address parts are present.
  kMovRR,         // 89 and 8B between registers: eaBase = reg (8B's operands swapped at decode)
  kMovLoadBase,   // 8B r, [base + disp]
  kMovStoreBase,  // 89 [base + disp], r
  kMovLoadIndex,  // 8B r, [index * scale + disp]
  kMovStoreIndex, // 89 [index * scale + disp], r
  kMovzxByteBase, // 0F B6 r, byte [base + disp]
  // ALU loads by operand shape, made from kAluGvEv at decode: the stack operands of 64-bit
  // arithmetic and the table reads of checksum loops.
  kAddLoadBase,   // 03 r, [base + disp]
  kAdcLoadBase,   // 13 r, [base + disp]
  kXorLoadIndex,  // 33 r, [index * scale + disp]
  // The ALU forms take one kind per operation, so each runs with its operation fixed.
  kAluEvGv = 32,  // + operation: 01 09 11 19 21 29 31 39
  kAluGvEv = 40,  // + operation: 03 0B 13 1B 23 2B 33 3B
  kGrp1EvIz = 48, // + reg field: 81, and 83 with its immediate sign-extended
  kGrp5Ev = 56,   // + reg field: FF /0 INC, /1 DEC, /2 CALL, /4 JMP, /6 PUSH (the far forms keep their handler)
  // A register-only flag-setting form and the Jcc right after it, in one record: the pair is
  // dispatched once and the condition reads the flags just computed. The record covers both
  // instructions; eaIndex holds the condition, disp the jump's relative target and eaSeg the
  // jump's length. The flags are still written in full, so nothing can tell the pair apart.
  kPairAluRR = 64, // + operation: r/m register op= reg (03-form operands swapped at decode)
  kPairAluRI = 72, // + operation: group 81/83 on a register, and the EAX,imm32 forms
  kPairTestRR = 80,
  kPairIncR = 81,
  kPairDecR = 82,
  kPairTestRI = 83, // F7 /0 on a register
  kPairTestBI = 84, // F6 /0 on a register
  kXorLoadBase = 85, // 33 r, [base + disp], made from kAluGvEv as the loads above
  kMovzxByteReg = 86, // 0F B6 r, r8, made from kMovxGvE as the moves above
  kGrp3Ev = 88, // + reg field: F7 /0 TEST imm32, /2 NOT, /3 NEG, /4 MUL, /5 IMUL (the divides keep their handler)
  kShiftEv = 96, // + reg field: C1, D1, D3 (the count's source by the opcode)
  // x87 forms, after the integer ones.
  kFpuEscape = 104, // D8-DF: the escape's entry runs inside the run, see RunFpuRecord
  // Register forms whose handlers run in line.
  kFpuFldSti = 105,   // D9 C0+i
  kFpuFxch = 106,     // D9 C8+i, DD C8+i
  kFpuFstSti = 107,   // DD D0+i
  kFpuFstpSti = 108,  // DD D8+i
  kFpuCompp = 109,    // DE D9
  kFpuFnstswAx = 110, // DF E0
  kSahf = 111,        // 9E: the x87 compares' way into the flags (FNSTSW AX, SAHF, Jcc)
  kFpuD8Reg = 112,    // + member: D8 C0-FF, ST(0) op ST(i) and the compares
  kFpuIntoStiPop = 120, // + member 0, 1, 4-7: DE, ST(i) op ST(0) and pop
  kPairSahfJcc = 128,   // SAHF and the Jcc after it, as the integer pairs
  // Memory forms whose handlers run in line, with the operand the record decoded.
  kFpuFldM64 = 129,  // DD /0
  kFpuFstM64 = 130,  // DD /2
  kFpuFstpM64 = 131, // DD /3
  kFpuFldM32 = 132,  // D9 /0
  kFpuDCMem = 136,   // + reg field: DC, ST(0) op m64 and the compares with it
};

// Operand bytes after the opcode that a form reads.
struct SShape
{
  uint8_t kind;
  bool modrm;
  uint8_t immBytes; // 0, 1 (sign-extended) or 4
  uint8_t relBytes; // 0, 1 (sign-extended) or 4
};

SShape ShapeOf(uint32_t index)
{
  const uint32_t op = index & 0xFFu;
  if (index >= 0x100)
  {
    if ((op & 0xF0u) == 0x80)
      return {kJcc, false, 0, 4};
    if (op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF)
      return {kMovxGvE, true, 0, 0};
    if (op == 0xA4 || op == 0xAC)
      return {kShiftDoubleEv, true, 1, 0};
    if (op == 0xA5 || op == 0xAD)
      return {kShiftDoubleEv, true, 0, 0};
    if (op == 0xAF)
      return {kImulGvEv, true, 0, 0};
    return {};
  }
  if (op < 0x40 && (op & 7u) == 1)
    return {kAluEvGv, true, 0, 0};
  if (op < 0x40 && (op & 7u) == 3)
    return {kAluGvEv, true, 0, 0};
  if (op < 0x40 && (op & 7u) == 5)
    return {kAluEaxIz, false, 4, 0};
  if (op >= 0x40 && op < 0x48)
    return {kIncZv, false, 0, 0};
  if (op >= 0x48 && op < 0x50)
    return {kDecZv, false, 0, 0};
  if (op >= 0x50 && op < 0x58)
    return {kPushZv, false, 0, 0};
  if (op >= 0x58 && op < 0x60)
    return {kPopZv, false, 0, 0};
  if (op >= 0x70 && op < 0x80)
    return {kJcc, false, 0, 1};
  if (op >= 0xB8 && op < 0xC0)
    return {kMovZvIz, false, 4, 0};
  if (op >= 0xD8 && op < 0xE0)
    return {kFpuEscape, true, 0, 0};
  if (op == 0x9E)
    return {kSahf, false, 0, 0};
  switch (op)
  {
  case 0x81: return {kGrp1EvIz, true, 4, 0};
  case 0x83: return {kGrp1EvIz, true, 1, 0};
  case 0x69: return {kImulGvEvIz, true, 4, 0};
  case 0x6B: return {kImulGvEvIz, true, 1, 0};
  case 0x85: return {kTestEvGv, true, 0, 0};
  case 0x88: return {kMovEbGb, true, 0, 0};
  case 0x8A: return {kMovGbEb, true, 0, 0};
  case 0xC1: return {kShiftEv, true, 1, 0};
  case 0xD1:
  case 0xD3: return {kShiftEv, true, 0, 0};
  case 0x89: return {kMovEvGv, true, 0, 0};
  case 0x8B: return {kMovGvEv, true, 0, 0};
  case 0x8D: return {kLeaGvM, true, 0, 0};
  case 0xC7: return {kMovEvIz, true, 4, 0};
  case 0xC3: return {kRet, false, 0, 0};
  case 0xF6: return {kTestEbIb, true, 0, 0}; // the immediate by the reg field
  case 0xF7: return {kGrp3Ev, true, 0, 0};
  case 0xFF: return {kGrp5Ev, true, 0, 0};
  case 0xE8: return {kCallJz, false, 0, 4};
  case 0xE9: return {kJmp, false, 0, 4};
  case 0xEB: return {kJmp, false, 0, 1};
  default: return {};
  }
}

uint32_t ReadSized(const SVMCpuState* s, uint32_t& at, uint32_t bytes)
{
  if (bytes == 0)
    return 0;
  const uint32_t v = bytes == 1 ? static_cast<uint32_t>(static_cast<int8_t>(Rd8(s, at))) : Rd32(s, at);
  at += bytes;
  return v;
}

// The 32-bit ModRM/SIB/displacement forms, as the reference decoder reads them.
void DecodeModRM32(const SVMCpuState* s, uint32_t& at, SVMDecoded* d)
{
  const uint32_t modrm = Rd8(s, at++);
  const uint32_t mod = modrm >> 6, rm = modrm & 7u;
  d->reg = (modrm >> 3) & 7u;
  d->eaIndex = kVMNoReg;
  if (mod == 3)
  {
    d->regForm = 1;
    d->eaBase = rm;
    return;
  }
  uint32_t seg = kVMSeg_DS, base = kVMNoReg, disp = 0;
  if (rm == 4)
  {
    const uint32_t sib = Rd8(s, at++);
    const uint32_t b = sib & 7u, index = (sib >> 3) & 7u;
    if (b == 5 && mod == 0)
      disp = ReadSized(s, at, 4);
    else
    {
      base = b;
      if (b == kVMReg_ESP || b == kVMReg_EBP)
        seg = kVMSeg_SS;
    }
    // Index 4 means no index.
    if (index != 4)
    {
      d->eaIndex = index;
      d->eaScale = sib >> 6;
    }
  }
  else if (mod == 0 && rm == 5)
    disp = ReadSized(s, at, 4);
  else
  {
    base = rm;
    if (rm == kVMReg_EBP)
      seg = kVMSeg_SS;
  }
  disp += ReadSized(s, at, mod == 1 ? 1 : mod == 2 ? 4 : 0);
  d->eaBase = base;
  d->eaSeg = s->segOverride ? s->overrideSeg : seg;
  d->disp = disp;
}

[[gnu::always_inline]] inline uint32_t Offset(const SVMCpuState* s, const SVMDecoded& d)
{
  return DecodedOffset(s, d);
}

[[gnu::always_inline]] inline uint32_t Address(const SVMCpuState* s, const SVMDecoded& d)
{
  return s->seg[d.eaSeg].base + Offset(s, d);
}

[[gnu::always_inline]] inline uint32_t ReadEv(const SVMCpuState* s, const SVMDecoded& d)
{
  return d.regForm ? s->regs[d.eaBase] : Rd32(s, Address(s, d));
}

// EIP and the cycle counter of a run of fast records, kept out of the state so they stay in
// host registers: guest stores go through byte pointers, which could otherwise alias any state
// field. The run starts only when the budget leaves room for a fast form's cycles below 2^32, so
// the counter cannot wrap here; they go back to the state whenever the run ends or a form calls
// out.
struct SHot
{
  uint32_t eip;
  uint32_t cycles;
  uint32_t limit; // the budget; 0 once a form must end the run
};
// The most cycles any fast form adds (MUL and IMUL of the accumulator by memory).
inline constexpr uint32_t kMaxFastCycles = 44;
// The fewest cycles a fast form adds per step (a pair's first instruction included): a run that
// the budget ends within half its cycles' worth of steps needs no step limit test.
inline constexpr uint32_t kMinFastCycles = 2;

[[gnu::always_inline]] inline void Spend(SHot& h, uint32_t n)
{
  h.cycles += n;
}

inline void Sync(SVMCpuState* s, const SHot& h)
{
  s->eip = h.eip;
  s->cycles = h.cycles;
}

inline void Resync(const SVMCpuState* s, SHot& h)
{
  h.eip = s->eip;
  h.cycles = s->cycles;
}

template<uint32_t kOp> [[gnu::always_inline]] inline void RunAluEvGv(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const uint32_t b = s->regs[d.reg];
  if (d.regForm)
  {
    const uint32_t r = Alu32<kOp>(s, s->regs[d.eaBase], b);
    if constexpr (kOp != kAluCmp)
      s->regs[d.eaBase] = r;
    return Spend(h, 2);
  }
  const uint32_t address = Address(s, d);
  const uint32_t r = Alu32<kOp>(s, Rd32(s, address), b);
  if constexpr (kOp != kAluCmp)
    Wr32(s, address, r);
  Spend(h, kOp == kAluCmp ? 5 : 7);
}

template<uint32_t kOp> [[gnu::always_inline]] inline void RunAluGvEv(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const uint32_t r = Alu32<kOp>(s, s->regs[d.reg], ReadEv(s, d));
  if constexpr (kOp != kAluCmp)
    s->regs[d.reg] = r;
  Spend(h, d.regForm ? 2 : 6);
}

template<uint32_t kOp> [[gnu::always_inline]] inline void RunGrp1(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  if (d.regForm)
  {
    const uint32_t r = Alu32<kOp>(s, s->regs[d.eaBase], d.imm);
    if constexpr (kOp != kAluCmp)
      s->regs[d.eaBase] = r;
    return Spend(h, 2);
  }
  const uint32_t address = Address(s, d);
  const uint32_t r = Alu32<kOp>(s, Rd32(s, address), d.imm);
  if constexpr (kOp != kAluCmp)
    Wr32(s, address, r);
  Spend(h, kOp == kAluCmp ? 5 : 7);
}

// 0F B6 MOVZX r/m8, B7 r/m16, BE MOVSX r/m8, BF r/m16.
[[gnu::always_inline]] inline void RunMovx(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const bool word = (d.index & 1u) != 0;
  uint32_t v = 0;
  if (d.regForm)
    v = word ? s->regs[d.eaBase] & 0xFFFFu : GetReg8(s, d.eaBase);
  else
  {
    const uint32_t address = Address(s, d);
    v = word ? Rd16(s, address) : Rd8(s, address);
  }
  s->regs[d.reg] = ExtendMovx(d.index, v);
  Spend(h, d.regForm ? 3 : 6);
}

// SHL, SHR and SAR in line; the rotates through the group's table.
template<uint32_t kOp> [[gnu::always_inline]] inline uint32_t ShiftBy(SVMCpuState* s, uint32_t x, uint32_t c)
{
  if constexpr (kOp == 4 || kOp == 6)
    return OpShl<32>(s, x, c);
  else if constexpr (kOp == 5)
    return OpShr<32>(s, x, c);
  else if constexpr (kOp == 7)
    return OpSar<32>(s, x, c);
  else
    return Shift32(s, kOp, x, c);
}

// A memory operand is read and written back once, also for a count of 0.
template<uint32_t kOp> [[gnu::always_inline]] inline void RunShift(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  Spend(h, 2);
  const uint32_t c = ((d.index & 0xFFu) == 0xD3 ? s->regs[kVMReg_ECX] : d.imm) & 31u;
  if (d.regForm)
  {
    if (c != 0)
      s->regs[d.eaBase] = ShiftBy<kOp>(s, s->regs[d.eaBase], c);
    return;
  }
  const uint32_t address = Address(s, d);
  const uint32_t x = Rd32(s, address);
  Wr32(s, address, c != 0 ? ShiftBy<kOp>(s, x, c) : x);
}

[[gnu::always_inline]] inline void RunIncDecEv(SVMCpuState* s, const SVMDecoded& d, SHot& h, bool inc)
{
  if (d.regForm)
  {
    s->regs[d.eaBase] = IncDec<32>(s, s->regs[d.eaBase], inc);
    return Spend(h, 2);
  }
  const uint32_t address = Address(s, d);
  Wr32(s, address, IncDec<32>(s, Rd32(s, address), inc));
  Spend(h, 6);
}

// FF /2. A call to the host address runs a service, which may free record pages: the slice
// loop leaves its run of records after every indirect call, and nothing here reads the record
// after the dispatch. The service sees the state as the table handler leaves it. The forms that
// call out take and return the run's registers by value, so those never need a memory home.
SHot RunCallEv(SVMCpuState* s, const SVMDecoded& d, SHot h)
{
  const uint32_t cycles = d.regForm ? 7 : 10;
  const uint32_t target = ReadEv(s, d);
  Push32(s, h.eip);
  h.eip = target;
  Sync(s, h);
  VMHost_Dispatch(s, 4);
  AddCycles(s, cycles);
  Resync(s, h);
  h.limit = 0;
  return h;
}

// SHLD and SHRD; a count of 0 changes nothing, also in memory.
[[gnu::always_inline]] inline void RunShiftDouble(SVMCpuState* s, const SVMDecoded& d)
{
  const uint32_t op = d.index & 0xFFu;
  const bool left = op < 0xA8;
  const uint32_t c = ((op & 1u) == 0 ? d.imm : s->regs[kVMReg_ECX]) & 31u;
  if (c == 0)
    return;
  const uint32_t src = s->regs[d.reg];
  if (d.regForm)
    s->regs[d.eaBase] = DoubleShift(s, s->regs[d.eaBase], src, c, left);
  else
  {
    const uint32_t address = Address(s, d);
    Wr32(s, address, DoubleShift(s, Rd32(s, address), src, c, left));
  }
}

// 69 and 6B: CF and OF tell whether the signed product left 32 bits; the other flags stay.
[[gnu::always_inline]] inline void RunImulImm(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const int64_t product = int64_t{static_cast<int32_t>(ReadEv(s, d))} * static_cast<int32_t>(d.imm);
  const uint32_t low = static_cast<uint32_t>(product);
  const uint8_t overflow = product != int64_t{static_cast<int32_t>(low)};
  s->regs[d.reg] = low;
  s->flags[kVMFlag_CF] = overflow;
  s->flags[kVMFlag_OF] = overflow;
  Spend(h, d.regForm ? 42 : 43);
}

// F7 /0: TEST clears AF as well.
[[gnu::always_inline]] inline void TestImm(SVMCpuState* s, uint32_t masked, bool byte)
{
  byte ? SetSZP<8>(s, masked) : SetSZP<32>(s, masked);
  s->flags[kVMFlag_CF] = 0;
  s->flags[kVMFlag_OF] = 0;
  s->flags[kVMFlag_AF] = 0;
}

// F7 /2 NOT and /3 NEG; a memory operand is read and written back.
template<bool kNeg> [[gnu::always_inline]] inline void RunNotNeg(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const auto op = [s](uint32_t x) { return kNeg ? Negate<32>(s, x) : ~x; };
  if (d.regForm)
  {
    s->regs[d.eaBase] = op(s->regs[d.eaBase]);
    return Spend(h, 2);
  }
  const uint32_t address = Address(s, d);
  Wr32(s, address, op(Rd32(s, address)));
  Spend(h, 6);
}

// 0F AF: CF and OF as for the immediate forms, 41 cycles either way.
[[gnu::always_inline]] inline void RunImulGvEv(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const int64_t product = int64_t{static_cast<int32_t>(s->regs[d.reg])} * static_cast<int32_t>(ReadEv(s, d));
  const uint32_t low = static_cast<uint32_t>(product);
  SetMulFlags(s, product != int64_t{static_cast<int32_t>(low)});
  s->regs[d.reg] = low;
  Spend(h, 41);
}

[[gnu::always_inline]] inline void RunJcc(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  if (Condition(s, d.index))
  {
    h.eip += d.disp;
    Spend(h, 7);
  }
  else
    Spend(h, 3);
}

// A refusal and a return to the host address end the slice through the state's own rules.
SHot RefuseFast(SVMCpuState* s, SHot h, uint32_t extra)
{
  Sync(s, h);
  Refuse(s, extra);
  Resync(s, h);
  return h;
}

SHot ReturnToHost(SVMCpuState* s, SHot h)
{
  Sync(s, h);
  FinishReturn(s, 10);
  Resync(s, h);
  return h;
}

[[gnu::always_inline]] inline void ReturnFast(SVMCpuState* s, SHot& h)
{
  h.eip = Pop32(s);
  if (h.eip != kVMHostAddress) [[likely]]
    return Spend(h, 10);
  h = ReturnToHost(s, h);
}

// An empty escape entry and an instruction held back by a pending exception take no cycles,
// fewer than the run's step accounting counts on: the run ends after one, so the slice loop
// tests the step limit again. The in-line forms have no empty entries, and the slice loop runs
// them with the step count whenever CR0.NE could hold one back, so they need no such test.
[[gnu::always_inline]] inline void TakeFpuCycles(const SVMCpuState* s, SHot& h)
{
  if (s->cycles - h.cycles < kMinFastCycles) [[unlikely]]
    h.limit = 0;
  h.cycles = s->cycles;
}

// An x87 record: its handler counts cycles in the state, so the run's counter goes there first
// and comes back after. The handler neither jumps nor calls out; a refusal ends the slice
// through the cycles, as for any form.
SHot RunFpuFast(SVMCpuState* s, const SVMDecoded& d, SHot h)
{
  s->cycles = h.cycles;
  RunFpuRecord(s, d, h.eip - d.length);
  TakeFpuCycles(s, h);
  return h;
}

// A register form's handler in line: it reads only the instruction's start, escape and ModRM.
template<VMCpuOpHandler kHandler>
[[gnu::always_inline]] inline void RunFpuInline(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  const uint32_t op = d.index & 0xFFu;
  s->instrStartEip = h.eip - d.length;
  s->currentOpcode = op;
  s->fpuModRM = static_cast<uint8_t>(d.imm);
  s->cycles = h.cycles;
  kHandler(s, op);
  h.cycles = s->cycles;
}

// A memory form's handler in line: as a register form's, and it takes its operand from the
// record, as RunFpuRecord hands it over.
template<VMCpuOpHandler kHandler>
[[gnu::always_inline]] inline void RunFpuInlineMemory(SVMCpuState* s, const SVMDecoded& d, SHot& h)
{
  s->fpuOperand = &d;
  RunFpuInline<kHandler>(s, d, h);
  s->fpuOperand = nullptr;
}

// The form of an x87 record by its escape byte and ModRM.
uint8_t FpuFormOf(uint32_t op, uint32_t modrm)
{
  const uint32_t member = (modrm >> 3) & 7u;
  if (modrm < 0xC0)
  {
    if (op == 0xDC)
      return static_cast<uint8_t>(kFpuDCMem + member);
    if (op == 0xDD && member == 0)
      return kFpuFldM64;
    if (op == 0xDD && (member == 2 || member == 3))
      return static_cast<uint8_t>(kFpuFstM64 + (member - 2));
    if (op == 0xD9 && member == 0)
      return kFpuFldM32;
    return kFpuEscape;
  }
  if (op == 0xD8)
    return static_cast<uint8_t>(kFpuD8Reg + member);
  if (op == 0xDE && member != 2 && member != 3)
    return static_cast<uint8_t>(kFpuIntoStiPop + member);
  if (op == 0xD9 && member <= 1)
    return member == 0 ? kFpuFldSti : kFpuFxch;
  if (op == 0xDD && member >= 1 && member <= 3)
    return static_cast<uint8_t>(kFpuFxch + (member - 1));
  if (op == 0xDE && modrm == 0xD9)
    return kFpuCompp;
  if (op == 0xDF && modrm == 0xE0)
    return kFpuFnstswAx;
  return kFpuEscape;
}

// The address of [base + disp] and [index * scale + disp] operands, the segment's base included.
[[gnu::always_inline]] inline uint32_t BaseAddress(const SVMCpuState* s, const SVMDecoded& d)
{
  return s->seg[d.eaSeg].base + s->regs[d.eaBase & 7u] + d.disp;
}

[[gnu::always_inline]] inline uint32_t IndexAddress(const SVMCpuState* s, const SVMDecoded& d)
{
  return s->seg[d.eaSeg].base + (s->regs[d.eaIndex & 7u] << d.eaScale) + d.disp;
}

// An ALU load by shape: reg op= the operand already read, 6 cycles as the memory form of 03-3B.
template<uint32_t kOp>
[[gnu::always_inline]] inline void RunAluLoad(SVMCpuState* s, const SVMDecoded& d, SHot& h, uint32_t b)
{
  s->regs[d.reg] = Alu32<kOp>(s, s->regs[d.reg], b);
  Spend(h, 6);
}

// One fast record; EIP moves past the whole instruction first, as the table handler leaves it.
// The per-instruction decode fields stay as they were: only the instruction that sets them reads
// them, and no fast form does.
template<uint32_t kOp> [[gnu::always_inline]] inline void RunAluReg(SVMCpuState* s, uint32_t dst, uint32_t b)
{
  const uint32_t r = Alu32<kOp>(s, s->regs[dst], b);
  if constexpr (kOp != kAluCmp)
    s->regs[dst] = r;
}

// The Jcc of a pair, as its own record would run it. A budget or step limit met after the first
// instruction ends the slice there, on the jump, as it would between two records.
template<bool kCountSteps>
[[gnu::always_inline]] inline void RunPairedJcc(SVMCpuState* s, const SVMDecoded& d, SHot& h, uint32_t& steps,
                                                uint32_t maxSteps)
{
  Spend(h, kMinFastCycles);
  if (h.cycles >= h.limit || (kCountSteps && steps + 1 >= maxSteps)) [[unlikely]]
  {
    h.eip -= d.eaSeg;
    return;
  }
  ++steps;
  if (Condition(s, d.eaIndex))
  {
    h.eip += d.disp;
    Spend(h, 7);
  }
  else
    Spend(h, 3);
}

// One fast record, or a pair, which adds its second step to steps.
template<uint8_t kForm, bool kCountSteps>
[[gnu::always_inline]] inline void RunFast(SVMCpuState* s, const SVMDecoded& d, SHot& h, uint32_t& steps,
                                           uint32_t maxSteps)
{
  h.eip += d.length;
  switch (kForm)
  {
  case kPairAluRR + 0: RunAluReg<0>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 1: RunAluReg<1>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 2: RunAluReg<2>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 3: RunAluReg<3>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 4: RunAluReg<4>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 5: RunAluReg<5>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 6: RunAluReg<6>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRR + 7: RunAluReg<7>(s, d.eaBase, s->regs[d.reg]); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 0: RunAluReg<0>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 1: RunAluReg<1>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 2: RunAluReg<2>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 3: RunAluReg<3>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 4: RunAluReg<4>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 5: RunAluReg<5>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 6: RunAluReg<6>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairAluRI + 7: RunAluReg<7>(s, d.eaBase, d.imm); return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairTestRR:
    Logic<32>(s, s->regs[d.eaBase] & s->regs[d.reg]); // AF stays
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairTestRI:
    TestImm(s, s->regs[d.eaBase] & d.imm, false);
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairTestBI:
    TestImm(s, GetReg8(s, d.eaBase) & d.imm, true);
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairIncR:
    s->regs[d.reg] = IncDec<32>(s, s->regs[d.reg], true);
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kPairDecR:
    s->regs[d.reg] = IncDec<32>(s, s->regs[d.reg], false);
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kMovEvGv:
    if (d.regForm)
      s->regs[d.eaBase] = s->regs[d.reg];
    else
      Wr32(s, Address(s, d), s->regs[d.reg]);
    return Spend(h, 2);
  case kMovGvEv: s->regs[d.reg] = ReadEv(s, d); return Spend(h, d.regForm ? 2 : 4);
  case kMovRR: s->regs[d.eaBase & 7u] = s->regs[d.reg]; return Spend(h, 2);
  case kMovLoadBase: s->regs[d.reg] = Rd32(s, BaseAddress(s, d)); return Spend(h, 4);
  case kMovStoreBase: Wr32(s, BaseAddress(s, d), s->regs[d.reg]); return Spend(h, 2);
  case kMovLoadIndex: s->regs[d.reg] = Rd32(s, IndexAddress(s, d)); return Spend(h, 4);
  case kMovStoreIndex: Wr32(s, IndexAddress(s, d), s->regs[d.reg]); return Spend(h, 2);
  case kMovzxByteBase: s->regs[d.reg] = Rd8(s, BaseAddress(s, d)); return Spend(h, 6);
  case kMovzxByteReg: s->regs[d.reg] = GetReg8(s, d.eaBase); return Spend(h, 3);
  case kAddLoadBase: return RunAluLoad<kAluAdd>(s, d, h, Rd32(s, BaseAddress(s, d)));
  case kAdcLoadBase: return RunAluLoad<kAluAdc>(s, d, h, Rd32(s, BaseAddress(s, d)));
  case kXorLoadBase: return RunAluLoad<kAluXor>(s, d, h, Rd32(s, BaseAddress(s, d)));
  case kXorLoadIndex: return RunAluLoad<kAluXor>(s, d, h, Rd32(s, IndexAddress(s, d)));
  case kTestEvGv:
    Logic<32>(s, ReadEv(s, d) & s->regs[d.reg]); // AF stays
    return Spend(h, d.regForm ? 2 : 5);
  case kLeaGvM: s->regs[d.reg] = Offset(s, d); return Spend(h, 2);
  case kMovEvIz:
    if (d.regForm)
      s->regs[d.eaBase] = d.imm;
    else
      Wr32(s, Address(s, d), d.imm);
    return Spend(h, 2);
  case kMovZvIz: s->regs[d.reg] = d.imm; return Spend(h, 2);
  case kIncZv: s->regs[d.reg] = IncDec<32>(s, s->regs[d.reg], true); return Spend(h, 2);
  case kDecZv: s->regs[d.reg] = IncDec<32>(s, s->regs[d.reg], false); return Spend(h, 2);
  case kPushZv:
    if (ProtectedMode(s))
    {
      h = RefuseFast(s, h, 2);
      return;
    }
    Push32(s, s->regs[d.reg]);
    return Spend(h, 2);
  case kPopZv:
  {
    if (ProtectedMode(s))
    {
      h = RefuseFast(s, h, 4);
      return;
    }
    const uint32_t v = Pop32(s);
    s->regs[d.reg] = v;
    return Spend(h, 4);
  }
  case kMovEbGb:
    if (d.regForm)
      SetReg8(s, d.eaBase, GetReg8(s, d.reg));
    else
      Wr8(s, Address(s, d), GetReg8(s, d.reg));
    return Spend(h, 2);
  case kMovGbEb:
    SetReg8(s, d.reg, d.regForm ? GetReg8(s, d.eaBase) : Rd8(s, Address(s, d)));
    return Spend(h, d.regForm ? 2 : 4);
  case kMovxGvE: return RunMovx(s, d, h);
  case kShiftEv + 0: return RunShift<0>(s, d, h);
  case kShiftEv + 1: return RunShift<1>(s, d, h);
  case kShiftEv + 2: return RunShift<2>(s, d, h);
  case kShiftEv + 3: return RunShift<3>(s, d, h);
  case kShiftEv + 4: return RunShift<4>(s, d, h);
  case kShiftEv + 5: return RunShift<5>(s, d, h);
  case kShiftEv + 6: return RunShift<6>(s, d, h);
  case kShiftEv + 7: return RunShift<7>(s, d, h);
  case kCallJz: // the push may land on this very record and drop it: read it first
  {
    const uint32_t target = h.eip + d.disp;
    Push32(s, h.eip);
    h.eip = target;
    return Spend(h, 7);
  }
  case kRet: return ReturnFast(s, h);
  case kGrp5Ev + 0: return RunIncDecEv(s, d, h, true);
  case kGrp5Ev + 1: return RunIncDecEv(s, d, h, false);
  case kGrp5Ev + 2: h = RunCallEv(s, d, h); return;
  case kGrp5Ev + 4: h.eip = ReadEv(s, d); return Spend(h, d.regForm ? 7 : 10);
  case kGrp5Ev + 6: // 4 bytes whatever the operand size
    Push32(s, ReadEv(s, d));
    return Spend(h, 5);
  case kJcc: return RunJcc(s, d, h);
  case kJmp: h.eip += d.disp; return Spend(h, 7);
  case kImulGvEvIz: return RunImulImm(s, d, h);
  case kShiftDoubleEv: RunShiftDouble(s, d); return Spend(h, d.regForm ? 3 : 7);
  case kTestEbIb:
    TestImm(s, (d.regForm ? GetReg8(s, d.eaBase) : Rd8(s, Address(s, d))) & d.imm, true);
    return Spend(h, d.regForm ? 2 : 5);
  case kImulGvEv: return RunImulGvEv(s, d, h);
  case kGrp3Ev + 0: TestImm(s, ReadEv(s, d) & d.imm, false); return Spend(h, d.regForm ? 2 : 5);
  case kGrp3Ev + 2: return RunNotNeg<false>(s, d, h);
  case kGrp3Ev + 3: return RunNotNeg<true>(s, d, h);
  case kGrp3Ev + 4: Multiply<32>(s, ReadEv(s, d), false); return Spend(h, d.regForm ? 41 : 44);
  case kGrp3Ev + 5: Multiply<32>(s, ReadEv(s, d), true); return Spend(h, d.regForm ? 41 : 44);
  case kAluEvGv + 0: return RunAluEvGv<0>(s, d, h);
  case kAluEvGv + 1: return RunAluEvGv<1>(s, d, h);
  case kAluEvGv + 2: return RunAluEvGv<2>(s, d, h);
  case kAluEvGv + 3: return RunAluEvGv<3>(s, d, h);
  case kAluEvGv + 4: return RunAluEvGv<4>(s, d, h);
  case kAluEvGv + 5: return RunAluEvGv<5>(s, d, h);
  case kAluEvGv + 6: return RunAluEvGv<6>(s, d, h);
  case kAluEvGv + 7: return RunAluEvGv<7>(s, d, h);
  case kAluGvEv + 0: return RunAluGvEv<0>(s, d, h);
  case kAluGvEv + 1: return RunAluGvEv<1>(s, d, h);
  case kAluGvEv + 2: return RunAluGvEv<2>(s, d, h);
  case kAluGvEv + 3: return RunAluGvEv<3>(s, d, h);
  case kAluGvEv + 4: return RunAluGvEv<4>(s, d, h);
  case kAluGvEv + 5: return RunAluGvEv<5>(s, d, h);
  case kAluGvEv + 6: return RunAluGvEv<6>(s, d, h);
  case kAluGvEv + 7: return RunAluGvEv<7>(s, d, h);
  case kGrp1EvIz + 0: return RunGrp1<0>(s, d, h);
  case kGrp1EvIz + 1: return RunGrp1<1>(s, d, h);
  case kGrp1EvIz + 2: return RunGrp1<2>(s, d, h);
  case kGrp1EvIz + 3: return RunGrp1<3>(s, d, h);
  case kGrp1EvIz + 4: return RunGrp1<4>(s, d, h);
  case kGrp1EvIz + 5: return RunGrp1<5>(s, d, h);
  case kGrp1EvIz + 6: return RunGrp1<6>(s, d, h);
  case kGrp1EvIz + 7: return RunGrp1<7>(s, d, h);
  case kFpuEscape: h = RunFpuFast(s, d, h); return;
  case kFpuFldSti: return RunFpuInline<vmfpu::Fpu_FldSti>(s, d, h);
  case kFpuFxch: return RunFpuInline<vmfpu::Fpu_FxchSti>(s, d, h);
  case kFpuFstSti: return RunFpuInline<vmfpu::Fpu_FstSti<false>>(s, d, h);
  case kFpuFstpSti: return RunFpuInline<vmfpu::Fpu_FstSti<true>>(s, d, h);
  case kFpuCompp: return RunFpuInline<vmfpu::Fpu_CompareStatus<true, 2>>(s, d, h);
  case kFpuFnstswAx: return RunFpuInline<vmfpu::Fpu_FnstswAx>(s, d, h);
  case kFpuD8Reg + 0: return RunFpuInline<vmfpu::Op_D8Register<0>>(s, d, h);
  case kFpuD8Reg + 1: return RunFpuInline<vmfpu::Op_D8Register<1>>(s, d, h);
  case kFpuD8Reg + 2: return RunFpuInline<vmfpu::Op_D8Register<2>>(s, d, h);
  case kFpuD8Reg + 3: return RunFpuInline<vmfpu::Op_D8Register<3>>(s, d, h);
  case kFpuD8Reg + 4: return RunFpuInline<vmfpu::Op_D8Register<4>>(s, d, h);
  case kFpuD8Reg + 5: return RunFpuInline<vmfpu::Op_D8Register<5>>(s, d, h);
  case kFpuD8Reg + 6: return RunFpuInline<vmfpu::Op_D8Register<6>>(s, d, h);
  case kFpuD8Reg + 7: return RunFpuInline<vmfpu::Op_D8Register<7>>(s, d, h);
  case kFpuIntoStiPop + 0: return RunFpuInline<vmfpu::Op_IntoSTi<0, true>>(s, d, h);
  case kFpuIntoStiPop + 1: return RunFpuInline<vmfpu::Op_IntoSTi<1, true>>(s, d, h);
  case kFpuIntoStiPop + 4: return RunFpuInline<vmfpu::Op_IntoSTi<4, true>>(s, d, h);
  case kFpuIntoStiPop + 5: return RunFpuInline<vmfpu::Op_IntoSTi<5, true>>(s, d, h);
  case kFpuIntoStiPop + 6: return RunFpuInline<vmfpu::Op_IntoSTi<6, true>>(s, d, h);
  case kFpuIntoStiPop + 7: return RunFpuInline<vmfpu::Op_IntoSTi<7, true>>(s, d, h);
  case kSahf: LoadFlagsFromAh(s); return Spend(h, 3);
  case kPairSahfJcc:
    // RunPairedJcc counts the fewest cycles for the first instruction; SAHF takes one more.
    LoadFlagsFromAh(s);
    Spend(h, 3 - kMinFastCycles);
    return RunPairedJcc<kCountSteps>(s, d, h, steps, maxSteps);
  case kFpuFldM64: return RunFpuInlineMemory<vmfpu::Fpu_PushLoad<vmfpu::EImage::F64, 3>>(s, d, h);
  case kFpuFstM64: return RunFpuInlineMemory<vmfpu::Fpu_MemoryStore<vmfpu::EImage::F64, false, 8>>(s, d, h);
  case kFpuFstpM64: return RunFpuInlineMemory<vmfpu::Fpu_MemoryStore<vmfpu::EImage::F64, true, 8>>(s, d, h);
  case kFpuFldM32: return RunFpuInlineMemory<vmfpu::Fpu_PushLoad<vmfpu::EImage::F32, 3>>(s, d, h);
  case kFpuDCMem + 0: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 0>>(s, d, h);
  case kFpuDCMem + 1: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 1>>(s, d, h);
  case kFpuDCMem + 2: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 2>>(s, d, h);
  case kFpuDCMem + 3: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 3>>(s, d, h);
  case kFpuDCMem + 4: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 4>>(s, d, h);
  case kFpuDCMem + 5: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 5>>(s, d, h);
  case kFpuDCMem + 6: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 6>>(s, d, h);
  case kFpuDCMem + 7: return RunFpuInlineMemory<vmfpu::Op_Memory<vmfpu::ESrc::F64, 7>>(s, d, h);
  default: __builtin_unreachable(); // DecodeFast makes no other form, and the loop leaves on none
  }
}

// One past the largest form DecodeFast makes.
constexpr uint32_t kFastFormCount = kFpuDCMem + 8;

// Whether a form may leave EIP anywhere but just past its own bytes: after one, the run tests
// whether EIP left the page and finds the next record by EIP; after any other, the next record
// is the one just past this one's bytes (an empty one past the page end; a record that its own
// store dropped is all zeros, so the run stays on it and leaves there). The forms that end
// the slice (refusals, a return to the host, a service) are ended by the budget test first.
constexpr bool MovesEip(uint32_t form)
{
  return form == kJcc || form == kJmp || form == kCallJz || form == kRet || form == kGrp5Ev + 2 ||
         form == kGrp5Ev + 4 || (form >= kPairAluRR && form <= kPairTestBI) || form == kPairSahfJcc;
}

} // namespace

namespace
{

// The pair kind of a register-only flag-setting form, or kNone.
uint8_t PairKindOf(const SVMDecoded& f)
{
  const uint8_t k = f.fast;
  if (k == kSahf)
    return kPairSahfJcc;
  if (k == kIncZv)
    return kPairIncR;
  if (k == kDecZv)
    return kPairDecR;
  if (f.regForm == 0)
    return kNone;
  if (k == kTestEvGv)
    return kPairTestRR;
  if (k == kGrp3Ev + 0)
    return kPairTestRI;
  if (k == kTestEbIb)
    return kPairTestBI;
  if (k >= kAluEvGv && k < kAluEvGv + 8)
    return static_cast<uint8_t>(kPairAluRR + (k - kAluEvGv));
  if (k >= kAluGvEv && k < kAluGvEv + 8)
    return static_cast<uint8_t>(kPairAluRR + (k - kAluGvEv));
  if (k >= kGrp1EvIz && k < kGrp1EvIz + 8)
    return static_cast<uint8_t>(kPairAluRI + (k - kGrp1EvIz));
  return kNone;
}

// The shape-specific form of an ALU load, or its own.
void SpecialiseAluLoad(SVMDecoded* f)
{
  if (f->regForm != 0 || f->fast < kAluGvEv || f->fast >= kAluGvEv + 8)
    return;
  const bool base = f->eaBase != kVMNoReg, index = f->eaIndex != kVMNoReg;
  const uint32_t op = f->fast - kAluGvEv;
  if (base && !index)
  {
    if (op == kAluAdd)
      f->fast = kAddLoadBase;
    else if (op == kAluAdc)
      f->fast = kAdcLoadBase;
    else if (op == kAluXor)
      f->fast = kXorLoadBase;
  }
  else if (index && !base && op == kAluXor)
    f->fast = kXorLoadIndex;
}

// The shape-specific form of a move, or its own.
void SpecialiseMove(SVMDecoded* f)
{
  const bool load = f->fast == kMovGvEv;
  if (f->fast != kMovEvGv && !load && !(f->fast == kMovxGvE && (f->index & 0xFFu) == 0xB6))
    return;
  const bool base = f->eaBase != kVMNoReg, index = f->eaIndex != kVMNoReg;
  if (f->fast == kMovxGvE)
  {
    if (f->regForm != 0)
      f->fast = kMovzxByteReg;
    else if (base && !index)
      f->fast = kMovzxByteBase;
    return;
  }
  if (f->regForm != 0)
  {
    if (load)
    {
      const uint8_t dst = f->reg;
      f->reg = f->eaBase & 7u;
      f->eaBase = dst;
    }
    f->fast = kMovRR;
  }
  else if (base && !index)
    f->fast = load ? kMovLoadBase : kMovStoreBase;
  else if (index && !base)
    f->fast = load ? kMovLoadIndex : kMovStoreIndex;
}

// Makes f (a fast record of length at - start) a pair when a Jcc without prefixes follows it and
// the two fit one record inside memory.
void PairWithJcc(const SVMCpuState* s, uint32_t start, uint32_t at, SVMDecoded* f)
{
  const uint8_t kind = PairKindOf(*f);
  if (kind == kNone)
    return;
  uint32_t cc = Rd8(s, at), jccLength = 0, rel = 0;
  if ((cc & 0xF0u) == 0x70)
  {
    jccLength = 2;
    rel = static_cast<uint32_t>(static_cast<int8_t>(Rd8(s, at + 1)));
  }
  else if (cc == 0x0F && (Rd8(s, at + 1) & 0xF0u) == 0x80)
  {
    cc = Rd8(s, at + 1);
    jccLength = 6;
    rel = Rd32(s, at + 2);
  }
  const uint32_t length = at - start + jccLength;
  if (jccLength == 0 || length > kVMDecodedMaxLength || !Admits(s, start, length))
    return;
  // The 03-form's destination is its reg field: swapped, both register forms read alike.
  if (f->fast >= kAluGvEv && f->fast < kAluGvEv + 8)
  {
    const uint8_t dst = f->reg;
    f->reg = f->eaBase & 7u;
    f->eaBase = dst;
  }
  f->fast = kind;
  f->eaIndex = cc & 0xFu;
  f->eaSeg = static_cast<uint8_t>(jccLength);
  f->disp = rel;
  f->length = static_cast<uint8_t>(length);
}

} // namespace

bool DecodeFast(const SVMCpuState* s, uint32_t start, uint32_t at, SVMDecoded* d)
{
  const SShape shape = ShapeOf(d->index);
  if (shape.kind == kNone)
    return false;
  SVMDecoded f = *d;
  if (shape.modrm)
    DecodeModRM32(s, at, &f);
  else
    f.reg = d->index & 7u;
  if (shape.kind == kLeaGvM && f.regForm)
    return false; // the register form stays with its handler
  uint32_t immBytes = shape.immBytes;
  if (shape.kind == kTestEbIb || shape.kind == kGrp3Ev)
  {
    // Only TEST reads an immediate; the divides and reg field 1 keep their handler.
    if (f.reg == 1 || f.reg >= 6 || (shape.kind == kTestEbIb && f.reg != 0))
      return false;
    immBytes = f.reg != 0 ? 0 : shape.kind == kGrp3Ev ? 4 : 1;
  }
  f.imm = ReadSized(s, at, immBytes);
  if (d->index == 0xD1)
    f.imm = 1; // the count
  if (shape.kind == kFpuEscape)
    f.imm = Rd8(s, start + d->opcodeEnd); // the whole ModRM, which picks the escape's entry and form
  if (shape.relBytes != 0)
    f.disp = ReadSized(s, at, shape.relBytes);
  const uint32_t length = at - start;
  // Operand bytes past memory read as zeros now but not after the block grows.
  if (length > kVMDecodedMaxLength || !Admits(s, start, length))
    return false;
  // A call to the host address runs a service: the table handler keeps that.
  if (shape.kind == kCallJz && at + f.disp == kVMHostAddress)
    return false;
  f.fast = shape.kind;
  if (shape.kind == kAluEaxIz)
  {
    f.regForm = 1;
    f.eaBase = kVMReg_EAX;
    f.fast = static_cast<uint8_t>(kGrp1EvIz + ((d->index >> 3) & 7u));
  }
  else if (shape.kind == kAluEvGv || shape.kind == kAluGvEv)
    f.fast = static_cast<uint8_t>(f.fast + ((d->index >> 3) & 7u));
  else if (shape.kind == kGrp1EvIz || shape.kind == kGrp5Ev || shape.kind == kGrp3Ev || shape.kind == kShiftEv)
    f.fast = static_cast<uint8_t>(f.fast + f.reg);
  else if (shape.kind == kFpuEscape)
    f.fast = FpuFormOf(d->index & 0xFFu, f.imm);
  if (shape.kind == kGrp5Ev && (f.reg == 3 || f.reg == 5 || f.reg == 7))
    return false;
  f.length = static_cast<uint8_t>(length);
  SpecialiseMove(&f);
  SpecialiseAluLoad(&f);
  PairWithJcc(s, start, at, &f);
  *d = f;
  return true;
}

namespace
{

// A record is usable while memory still holds all its bytes (the block may shrink under it).
inline bool Usable(const SVMCpuState* s, const SVMDecoded* d, uint32_t eip)
{
  return d->length != 0 && Admits(s, eip, d->length);
}

// Every form but none, by number: the run loop has one body for each.
#define VM_FAST_FORMS(m) \
  m(1) m(2) m(3) m(4) m(5) m(6) m(7) m(8) m(9) m(10) m(11) m(12) m(13) m(14) m(15) m(16) \
  m(17) m(18) m(19) m(20) m(21) m(22) m(23) m(24) m(25) m(26) m(27) m(28) m(29) m(30) m(31) m(32) \
  m(33) m(34) m(35) m(36) m(37) m(38) m(39) m(40) m(41) m(42) m(43) m(44) m(45) m(46) m(47) m(48) \
  m(49) m(50) m(51) m(52) m(53) m(54) m(55) m(56) m(57) m(58) m(59) m(60) m(61) m(62) m(63) m(64) \
  m(65) m(66) m(67) m(68) m(69) m(70) m(71) m(72) m(73) m(74) m(75) m(76) m(77) m(78) m(79) m(80) \
  m(81) m(82) m(83) m(84) m(85) m(86) m(87) m(88) m(89) m(90) m(91) m(92) m(93) m(94) m(95) m(96) \
  m(97) m(98) m(99) m(100) m(101) m(102) m(103) \
  m(104) m(105) m(106) m(107) m(108) m(109) m(110) m(111) m(112) m(113) m(114) m(115) m(116) m(117) m(118) \
  m(119) m(120) m(121) m(122) m(123) m(124) m(125) m(126) m(127) \
  m(128) m(129) m(130) m(131) m(132) m(133) m(134) m(135) m(136) m(137) m(138) m(139) m(140) m(141) m(142) m(143)

// A run of fast records on one page, from d (a fast record), until one is not fast, EIP leaves
// the page, or the budget or step limit is met. Without kCountSteps the caller has found that
// the budget ends the run before the step limit can, so only the budget is tested. kPageInside: memory holds the whole page and the
// bytes a record at its end may cover, so every record on it is inside memory (its size cannot
// change during the run). Each form's body ends with its own checks and its own jump to the next
// record's form, so that each jump is predicted from the form before it (vm_cpu_fast.cpp is built
// with the options that keep g++ from merging these jumps). A dropped record is all zeros, so
// its form is none, whose label leaves.
// The loop works on copies of the counters, which stay in host registers (the caller's could be
// reached through s, as far as the compiler knows), and writes them back when it leaves.
template<bool kPageInside, bool kCountSteps>
void RunRecords(SVMCpuState* s, const SVMDecoded* records, uint32_t page, const SVMDecoded* d, SHot& hOut,
                uint32_t& stepsOut, uint32_t maxSteps)
{
  SHot h = hOut;
  uint32_t steps = stepsOut;
  // No form calls anything that could change the host's rounding mode, so one probe serves the
  // x87 arithmetic of the whole run.
  s->fpuHostNearest = xfloat::host_road::HostRoundsToNearest() ? 1 : 0;
#define VM_FAST_FORM_LABEL(n) &&form_##n,
  static const void* const kFormLabels[] = {&&form_none, VM_FAST_FORMS(VM_FAST_FORM_LABEL)};
#undef VM_FAST_FORM_LABEL
  static_assert(sizeof(kFormLabels) / sizeof(kFormLabels[0]) == kFastFormCount);
  goto* kFormLabels[d->fast];
form_none:
  s->fpuHostNearest = 0;
  hOut = h;
  stepsOut = steps;
  return;
#define VM_FAST_FORM_BODY(n)                                                                                           \
  form_##n :                                                                                                           \
  {                                                                                                                    \
    RunFast<n, kCountSteps>(s, *d, h, steps, maxSteps);                                                                \
    ++steps;                                                                                                           \
    if (h.cycles >= h.limit || (kCountSteps && steps >= maxSteps))                                                     \
      goto form_none;                                                                                                  \
    if constexpr (MovesEip(n))                                                                                         \
    {                                                                                                                  \
      if ((h.eip >> kVMDecodePageShift) != page)                                                                       \
        goto form_none;                                                                                                \
      d = &records[h.eip & (kVMDecodePageSize - 1)];                                                                   \
    }                                                                                                                  \
    else                                                                                                               \
      d += d->length;                                                                                                  \
    if (!kPageInside && !Usable(s, d, h.eip))                                                                          \
      goto form_none;                                                                                                  \
    goto* kFormLabels[d->fast];                                                                                        \
  }
  VM_FAST_FORMS(VM_FAST_FORM_BODY)
#undef VM_FAST_FORM_BODY
}
#undef VM_FAST_FORMS

} // namespace
} // namespace vmcpu

using namespace vmcpu;

// The loop keeps the record page of the last EIP, so a step on the same page finds its record
// with one indexed load; the page is looked up again when EIP leaves it, when the cache is
// replaced or when any page is freed (the generation changes). Runs of fast records go on in an
// inner loop that tests only the budget and the step count: a fast form calls no service, frees
// no record page and changes neither the code segment nor the memory block, and the one that
// ends a call (a return to the host address) also ends the slice, so the leave bit and the
// outer checks cannot change unseen. An indirect call may reach the host address and run a
// service, so the run always ends after one.
uint32_t VMCpu_RunSlice(SVMCpuState* s, uint32_t maxSteps)
{
  uint32_t steps = 0;
  const SVMDecodeCache* cache = nullptr;
  uint32_t generation = 0, page = 0;
  const SVMDecoded* records = nullptr;
  while (s->cycles < s->budget && (s->runFlags & kVMRun_Leave) == 0 && steps < maxSteps)
  {
    uint32_t eip = s->eip;
    if (records == nullptr || (eip >> kVMDecodePageShift) != page || s->decodeCache != cache ||
        s->decodeGeneration != generation) [[unlikely]]
    {
      cache = s->decodeCache;
      generation = s->decodeGeneration;
      page = eip >> kVMDecodePageShift;
      records = cache != nullptr ? DecodedPage(cache, page) : nullptr;
    }
    const SVMDecoded* d = records != nullptr ? &records[eip & (kVMDecodePageSize - 1)] : nullptr;
    if (d == nullptr || !Usable(s, d, eip)) [[unlikely]]
    {
      DecodeAndRemember(s);
      ++steps;
      continue;
    }
    // A fast record was made under a 32-bit code segment and means the same only under one.
    // A budget too close to 2^32 for the run's plain counter keeps the table handlers.
    if (d->fast == kNone || s->seg[kVMSeg_CS].defaultSize32 == 0 || s->budget > 0xFFFFFFFFu - kMaxFastCycles)
    {
      RunTableRecord(s, *d);
      ++steps;
      continue;
    }
    // The run's loop comes in copies: the usual one (memory holds the whole page, and the budget
    // ends the run before the step limit can) tests neither a record's bounds nor the steps.
    SHot h{eip, s->cycles, s->budget};
    // Under CR0.NE a pending x87 exception holds instructions back without cycles, so the
    // steps are counted.
    const bool stepsAmple = uint64_t{steps} + (uint64_t{s->budget - s->cycles} + 1) / kMinFastCycles + 2 <= maxSteps &&
                            (s->cr[0] & 0x20u) == 0;
    if (s->memSize < ((uint64_t{page} + 1) << kVMDecodePageShift) + kVMDecodedMaxLength)
      RunRecords<false, true>(s, records, page, d, h, steps, maxSteps);
    else if (stepsAmple)
      RunRecords<true, false>(s, records, page, d, h, steps, maxSteps);
    else
      RunRecords<true, true>(s, records, page, d, h, steps, maxSteps);
    Sync(s, h);
  }
  return steps;
}
