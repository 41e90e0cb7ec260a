// String instructions (MOVS, CMPS, STOS, LODS, SCAS in byte and dword forms), the repeat
// prefixes F2/F3 and the lock prefix F0.
//
// A repeated instruction runs the string handler through the opcode table once per element, so a
// string handler cannot tell whether it runs alone or repeated. When the slice budget runs out
// mid-way, EIP goes back to the instruction's first prefix and the entry cost is taken back; the
// next slice starts the instruction again with the count left in ECX (or CX). Only ECX, ESI and
// EDI carry progress between slices.
//
// Deliberate differences from the chip:
// - The dword forms always move 4 bytes: 0x66 does not select word forms.
// - The repeat prefix scans its own prefixes: each 66 or 67 after it inverts again, F3 0F ends the
//   instruction after two bytes, F3 90 (PAUSE) costs 3 cycles, and any other byte drops the
//   prefix and runs as the next instruction (so F3 C3 is a plain RET in the following step).
// - LOCK locks nothing: it costs 1 cycle and the next byte runs in the same step.
#include "host/script_vm/vm_cpu_private.h"

#include <algorithm>

namespace vmcpu
{
namespace
{

uint32_t SourceAddress(const SVMCpuState* s)
{
  return DataSegmentBase(s) + IndexValue(s, kVMReg_ESI);
}

// The destination is always in ES; an override never applies to it.
uint32_t DestinationAddress(const SVMCpuState* s)
{
  return s->seg[kVMSeg_ES].base + IndexValue(s, kVMReg_EDI);
}

template<uint32_t W> void Op_Movs(SVMCpuState* s, uint32_t) // A4 A5
{
  WriteMem<W>(s, DestinationAddress(s), ReadMem<W>(s, SourceAddress(s)));
  StepIndex(s, kVMReg_ESI, W / 8);
  StepIndex(s, kVMReg_EDI, W / 8);
  AddCycles(s, 8);
}

template<uint32_t W> void Op_Cmps(SVMCpuState* s, uint32_t) // A6 A7: source - destination
{
  kAlu[kAluCmp][W == 32](s, ReadMem<W>(s, SourceAddress(s)), ReadMem<W>(s, DestinationAddress(s)));
  StepIndex(s, kVMReg_ESI, W / 8);
  StepIndex(s, kVMReg_EDI, W / 8);
  AddCycles(s, 10);
}

template<uint32_t W> void Op_Stos(SVMCpuState* s, uint32_t) // AA AB
{
  WriteMem<W>(s, DestinationAddress(s), ReadReg<W>(s, kVMReg_EAX));
  StepIndex(s, kVMReg_EDI, W / 8);
  AddCycles(s, 5);
}

template<uint32_t W> void Op_Lods(SVMCpuState* s, uint32_t) // AC AD
{
  WriteReg<W>(s, kVMReg_EAX, ReadMem<W>(s, SourceAddress(s)));
  StepIndex(s, kVMReg_ESI, W / 8);
  AddCycles(s, 5);
}

template<uint32_t W> void Op_Scas(SVMCpuState* s, uint32_t) // AE AF: accumulator - destination
{
  kAlu[kAluCmp][W == 32](s, ReadReg<W>(s, kVMReg_EAX), ReadMem<W>(s, DestinationAddress(s)));
  StepIndex(s, kVMReg_EDI, W / 8);
  AddCycles(s, 8);
}

// Per string opcode under a repeat prefix: the cost of entering, the adjustment after each
// element (added with 32-bit wrap), and whether ZF ends the repetition.
struct SRepeatRow
{
  bool isString;
  uint32_t entry;
  uint32_t adjust;
  bool zfCondition;
};

constexpr SRepeatRow RepeatRow(uint32_t op)
{
  switch (op)
  {
  case 0x6C:
  case 0x6D:
  case 0x6E:
  case 0x6F:
  case 0xA4:
  case 0xA5: return {true, 8, 0u - 4u, false};
  case 0xAA:
  case 0xAB: return {true, 5, 0, false};
  case 0xAC:
  case 0xAD: return {true, 5, 1, false};
  case 0xA6:
  case 0xA7: return {true, 5, 0u - 1u, true};
  case 0xAE:
  case 0xAF: return {true, 5, 0, true};
  default: return {false, 0, 0, false};
  }
}

constexpr auto kRepeatRows = []
{
  struct
  {
    SRepeatRow rows[256];
  } t{};
  for (uint32_t op = 0; op < 256; ++op)
    t.rows[op] = RepeatRow(op);
  return t;
}();

uint32_t CountRegister(const SVMCpuState* s)
{
  return s->addrSize32 ? s->regs[kVMReg_ECX] : (s->regs[kVMReg_ECX] & 0xFFFFu);
}

void DecrementCount(SVMCpuState* s)
{
  if (s->addrSize32)
    s->regs[kVMReg_ECX] -= 1;
  else
    SetReg16(s, kVMReg_ECX, s->regs[kVMReg_ECX] - 1);
}

// REP MOVS and REP STOS upwards in 32-bit addressing: a run of elements at once, with the memory,
// registers and cycles of one element at a time. The run stops where the per-element loop would:
// when the count runs out, or after the element that reaches the slice budget. Declined (false)
// wherever one element at a time could differ: DF = 1, 16-bit index wrap, a range that leaves
// memory or wraps, a copy onto a later part of its own source (which replicates a pattern), and
// a destination over the instruction's own bytes (its opcode is read again per element).
bool RepeatBulk(SVMCpuState* s, uint32_t op, uint32_t opAddress)
{
  const bool movs = op == 0xA4 || op == 0xA5;
  if (!movs && op != 0xAA && op != 0xAB)
    return false;
  // A budget this far up could make the cycle sums wrap; such slices take the element path.
  if (s->flags[kVMFlag_DF] != 0 || !s->addrSize32 || s->budget >= 0x80000000u || s->cycles >= s->budget)
    return false;
  const uint64_t size = (op & 1u) ? 4u : 1u, perElement = movs ? 4u : 5u;
  const uint64_t count = s->regs[kVMReg_ECX];
  const uint64_t elements = std::min<uint64_t>(count, (s->budget - s->cycles + perElement - 1) / perElement);
  const uint64_t bytes = elements * size;
  const uint32_t dst = DestinationAddress(s);
  if (uint64_t{s->regs[kVMReg_EDI]} + bytes > 0x100000000u || uint64_t{dst} + bytes > s->memSize)
    return false;
  if (dst <= opAddress && uint64_t{dst} + bytes > s->instrStartEip)
    return false;
  uint8_t* to = s->memBase + dst;
  if (movs)
  {
    const uint32_t src = SourceAddress(s);
    if (uint64_t{s->regs[kVMReg_ESI]} + bytes > 0x100000000u || uint64_t{src} + bytes > s->memSize ||
        (dst > src && dst < uint64_t{src} + bytes))
      return false;
    std::memmove(to, s->memBase + src, bytes);
    s->regs[kVMReg_ESI] += static_cast<uint32_t>(bytes);
  }
  else if (size == 1)
    std::memset(to, static_cast<int>(s->regs[kVMReg_EAX] & 0xFFu), bytes);
  else
    for (uint64_t i = 0; i < bytes; i += 4)
      std::memcpy(to + i, &s->regs[kVMReg_EAX], 4);
  if (s->decodeCache != nullptr)
    DropDecoded(s->decodeCache, dst, static_cast<uint32_t>(bytes));
  s->regs[kVMReg_EDI] += static_cast<uint32_t>(bytes);
  s->regs[kVMReg_ECX] -= static_cast<uint32_t>(elements);
  s->cycles += static_cast<uint32_t>(elements * perElement);
  return true;
}

// The repetition proper: EIP is just past the string opcode at opAddress.
void Repeat(SVMCpuState* s, uint32_t prefix, uint32_t opAddress, const SRepeatRow& row)
{
  if (CountRegister(s) == 0)
    return;
  AddCycles(s, row.entry);
  const uint32_t stopOnZf = prefix == 0xF3 ? 0u : 1u;
  const uint32_t first = Rd8(s, opAddress);
  for (;;)
  {
    // The opcode byte is read again each time: a copy over the instruction itself changes
    // which string element runs next. A byte that is no longer a string opcode keeps the one
    // the instruction started with, so no other handler (a nested repeat prefix among them)
    // runs inside the loop.
    uint32_t op = Rd8(s, opAddress);
    if (!kRepeatRows.rows[op].isString) [[unlikely]]
      op = first;
    s->eip = opAddress + 1;
    s->currentOpcode = op;
    if (!RepeatBulk(s, op, opAddress))
    {
      VMCpu_OpcodeTable.opcodes[op](s, op);
      s->cycles += row.adjust;
      DecrementCount(s);
    }
    if (CountRegister(s) == 0)
      return;
    if (row.zfCondition && s->flags[kVMFlag_ZF] == stopOnZf)
      return;
    if (s->cycles >= s->budget)
    {
      s->eip = s->instrStartEip;
      s->cycles -= row.entry;
      return;
    }
  }
}

void Op_Rep(SVMCpuState* s, uint32_t prefix) // F2 F3
{
  for (;;)
  {
    const uint32_t b = Fetch8(s);
    switch (b)
    {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
      s->segOverride = 1;
      s->overrideSeg = (b >> 3) & 3u;
      continue;
    case 0x64:
    case 0x65:
      s->segOverride = 1;
      s->overrideSeg = b - 0x64 + kVMSeg_FS;
      continue;
    case 0x66: s->opSize32 = !s->opSize32; continue;
    case 0x67: s->addrSize32 = !s->addrSize32; continue;
    case 0x0F: return;
    case 0x90: return AddCycles(s, 3);
    default: break;
    }
    const SRepeatRow& row = kRepeatRows.rows[b];
    if (!row.isString)
    {
      s->eip -= 1;
      return;
    }
    return Repeat(s, prefix, s->eip - 1, row);
  }
}

// The next byte runs in the same step through the step's own fetch loop, so a run of lock
// prefixes never deepens the host stack.
void Op_Lock(SVMCpuState* s, uint32_t) // F0
{
  AddCycles(s, 1);
  s->pendingDispatch = 1;
}

} // namespace

void RegisterStringOps(VMCpuOpHandler* t)
{
  t[0xA4] = Op_Movs<8>;
  t[0xA5] = Op_Movs<32>;
  t[0xA6] = Op_Cmps<8>;
  t[0xA7] = Op_Cmps<32>;
  t[0xAA] = Op_Stos<8>;
  t[0xAB] = Op_Stos<32>;
  t[0xAC] = Op_Lods<8>;
  t[0xAD] = Op_Lods<32>;
  t[0xAE] = Op_Scas<8>;
  t[0xAF] = Op_Scas<32>;
  t[0xF0] = Op_Lock;
  t[0xF2] = Op_Rep;
  t[0xF3] = Op_Rep;
}

} // namespace vmcpu
