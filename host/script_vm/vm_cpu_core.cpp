// Processor core: the handler table, reset, one step with its prefixes, the decode records' table
// path (the slice loop itself sits with the fast forms), the memory accessors and the EFLAGS image.
//
// Deliberate differences from the chip, kept because compiled scripts rely on none of them:
// - No faults or interrupts: unknown opcodes are skipped, refused instructions end the slice.
// - Only a few instructions read the 0x66 prefix; the rest run their 32-bit forms.
// - Instruction bytes are fetched at EIP itself; the CS base is never added.
// - The cycle counter saturates instead of wrapping, so a refusal always ends the slice.
#include "host/script_vm/vm_cpu_private.h"

#include <mutex>

SVMCpuOpcodeTable VMCpu_OpcodeTable;
uint8_t VMCpu_ParityTable[256];
SVMModRMEntry VMCpu_ModRMTable[256];

namespace vmcpu
{

void Op_Empty(SVMCpuState*, uint32_t) {}

namespace
{

int32_t Service_Unassigned(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return 0;
}

// Segment prefixes 26 2E 36 3E 64 65: the last one given wins.
void Op_SegPrefix(SVMCpuState* s, uint32_t op)
{
  s->segOverride = 1;
  s->overrideSeg = op < 0x40 ? ((op >> 3) & 3u) : (op - 0x64 + kVMSeg_FS);
  s->pendingDispatch = 1;
}

// 66 and 67 invert once per instruction, so "66 66" is one 66.
void Op_OpSizePrefix(SVMCpuState* s, uint32_t)
{
  if (!s->opPrefixSeen)
  {
    s->opPrefixSeen = 1;
    s->opSize32 = !s->opSize32;
  }
  s->pendingDispatch = 1;
}

void Op_AddrSizePrefix(SVMCpuState* s, uint32_t)
{
  if (!s->addrPrefixSeen)
  {
    s->addrPrefixSeen = 1;
    s->addrSize32 = !s->addrSize32;
  }
  s->pendingDispatch = 1;
}

void Op_Escape0F(SVMCpuState* s, uint32_t)
{
  s->pendingDispatch = 2;
}

void BuildTables()
{
  for (uint32_t b = 0; b < 256; ++b)
  {
    VMCpu_ParityTable[b] = (std::popcount(b) & 1u) == 0;
    uint8_t reg = static_cast<uint8_t>((b >> 3) & 7u);
    uint8_t rm = static_cast<uint8_t>(b & 7u);
    VMCpu_ModRMTable[b] = SVMModRMEntry{reg, reg, reg, rm, rm, rm};
  }
  VMCpuOpHandler* ops = VMCpu_OpcodeTable.opcodes;
  for (uint32_t i = 0; i < kVMCpuOpcodeCount; ++i)
    ops[i] = Op_Empty;
  for (uint32_t i = 0; i < kVMHostServiceCount; ++i)
    VMCpu_OpcodeTable.services[i] = Service_Unassigned;
  for (uint32_t op : {0x26u, 0x2Eu, 0x36u, 0x3Eu, 0x64u, 0x65u})
    ops[op] = Op_SegPrefix;
  ops[0x66] = Op_OpSizePrefix;
  ops[0x67] = Op_AddrSizePrefix;
  ops[0x0F] = Op_Escape0F;
  RegisterAluOps(ops);
  RegisterOneByteLow(ops);
  RegisterDataOps(ops);
  RegisterControlOps(ops);
  RegisterFpuOps(ops);
  RegisterShiftOps(ops);
  RegisterMulDivOps(ops);
  RegisterBitOps(ops);
  RegisterStringOps(ops);
  RegisterSystemOps(ops);
}

} // namespace
} // namespace vmcpu

using namespace vmcpu;

void VMCpu_InitTables()
{
  static std::once_flag once;
  std::call_once(once, BuildTables);
}

void VMHost_InstallServices(const VMHostServiceFn* services, uint32_t count)
{
  VMCpu_InitTables();
  for (uint32_t i = 0; i < kVMHostServiceCount; ++i)
  {
    VMHostServiceFn fn = (services != nullptr && i < count) ? services[i] : nullptr;
    VMCpu_OpcodeTable.services[i] = fn != nullptr ? fn : Service_Unassigned;
  }
}

void VMCpu_Reset(SVMCpuState* s)
{
  std::memset(static_cast<void*>(s), 0, offsetof(SVMCpuState, read8));
  s->pendingDispatch = 0;
  s->fpuOperand = nullptr;
  s->fpuHostNearest = 0;
  s->regs[kVMReg_EDX] = 0x403;
  s->cpuSignature = 0x403;
  s->eflagsMask = 0x00077FD7;
  for (SVMSegment& g : s->seg)
  {
    g.attributes = 0x93;
    g.limit = 0xFFFF;
  }
  s->seg[kVMSeg_CS].selector = 0xF000;
  s->seg[kVMSeg_CS].base = 0xFFFF0000u;
  s->seg[kVMSeg_CS].defaultSize32 = 1;
  s->seg[kVMSeg_SS].defaultSize32 = 1;
  s->addrSize32 = 1;
  s->opSize32 = 1;
  s->fpuControl = 0x037F;
  s->fpuTag = 0xFFFF;
  s->fpuEnv = SXFloatEnv{};
  VMCpu_FlushCode(s);
}

namespace
{

// The prefixes and the escape byte: they only mark that another byte follows.
constexpr bool IsPrefix(uint32_t index, uint32_t op)
{
  return index == 0 && (op == 0x0F || op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64 ||
                        op == 0x65 || op == 0x66 || op == 0x67);
}

void BeginInstruction(SVMCpuState* s)
{
  s->opSize32 = s->addrSize32 = s->seg[kVMSeg_CS].defaultSize32 != 0;
  s->addrPrefixSeen = s->opPrefixSeen = s->segOverride = 0;
  s->instrStartEip = s->eip;
}

// Remembers the prefixes and opcode just fetched, unless their bytes run past memory (they read
// as zeros there and would change when the block grows) or the run is unusually long.
void Remember(SVMCpuState* s, uint32_t index)
{
  const uint32_t start = s->instrStartEip;
  const uint32_t length = s->eip - start;
  if (length > kVMDecodedMaxLength || !Admits(s, start, length))
    return;
  uint8_t prefixes =
      static_cast<uint8_t>((s->opPrefixSeen ? kVMDecodedOpSize : 0u) | (s->addrPrefixSeen ? kVMDecodedAddrSize : 0u) |
                           (s->segOverride ? kVMDecodedSegment : 0u) | ((s->overrideSeg & 7u) << 3));
  SVMDecoded record{};
  record.index = static_cast<uint16_t>(index);
  record.length = static_cast<uint8_t>(length);
  record.prefixes = prefixes;
  record.opcodeEnd = static_cast<uint8_t>(length) & 0xFu;
  if (s->opSize32 && s->addrSize32 && !s->opPrefixSeen && !s->addrPrefixSeen)
    DecodeFast(s, start, s->eip, &record);
  StoreDecoded(s, start, record);
}

// Prefix runs of any length are a loop here and never deepen the host stack. The record is made
// before the handler runs, so an instruction that rewrites its own bytes drops it again. Only the
// first opcode is recorded: LOCK asks for the next byte like a prefix, but its cycle must still
// be paid when the record runs.
template<bool kRemember> void FetchAndRun(SVMCpuState* s, uint32_t index)
{
  bool remembered = !kRemember;
  do
  {
    s->pendingDispatch = 0;
    uint32_t op = Fetch8(s);
    s->currentOpcode = op;
    if (!remembered && !IsPrefix(index, op))
    {
      Remember(s, index + op);
      remembered = true;
    }
    VMCpu_OpcodeTable.opcodes[index + op](s, op);
    index = s->pendingDispatch == 2 ? 0x100u : 0u;
  } while (s->pendingDispatch != 0);
}

template<bool kRemember> void DecodeAndRun(SVMCpuState* s)
{
  BeginInstruction(s);
  FetchAndRun<kRemember>(s, 0);
}

} // namespace

// Restores the decode state a fresh decode would have left, then runs the handler.
void vmcpu::RunTableRecord(SVMCpuState* s, const SVMDecoded& d)
{
  const uint32_t cs32 = s->seg[kVMSeg_CS].defaultSize32 != 0;
  s->opPrefixSeen = (d.prefixes & kVMDecodedOpSize) != 0;
  s->addrPrefixSeen = (d.prefixes & kVMDecodedAddrSize) != 0;
  s->opSize32 = cs32 ^ s->opPrefixSeen;
  s->addrSize32 = cs32 ^ s->addrPrefixSeen;
  s->segOverride = (d.prefixes & kVMDecodedSegment) != 0;
  if (s->segOverride)
    s->overrideSeg = d.prefixes >> 3;
  s->instrStartEip = s->eip;
  s->eip += d.opcodeEnd;
  const uint32_t op = d.index & 0xFFu;
  s->currentOpcode = op;
  s->pendingDispatch = 0;
  VMCpu_OpcodeTable.opcodes[d.index](s, op);
  if (s->pendingDispatch != 0) [[unlikely]]
    FetchAndRun<false>(s, s->pendingDispatch == 2 ? 0x100u : 0u);
}

void vmcpu::DecodeAndRemember(SVMCpuState* s)
{
  DecodeAndRun<true>(s);
}

void VMCpu_Step(SVMCpuState* s)
{
  DecodeAndRun<false>(s);
}

uint64_t VM_Read8(SVMCpuState* s, uint32_t a)
{
  return Load<uint8_t>(s, a);
}
uint64_t VM_Read16(SVMCpuState* s, uint32_t a)
{
  return Load<uint16_t>(s, a);
}
uint64_t VM_Read32(SVMCpuState* s, uint32_t a)
{
  return Load<uint32_t>(s, a);
}
uint64_t VM_Read64(SVMCpuState* s, uint32_t a)
{
  return Load<uint64_t>(s, a);
}
void VM_Write8(SVMCpuState* s, uint32_t a, uint64_t v)
{
  Store<uint8_t>(s, a, static_cast<uint8_t>(v));
}
void VM_Write16(SVMCpuState* s, uint32_t a, uint64_t v)
{
  Store<uint16_t>(s, a, static_cast<uint16_t>(v));
}
void VM_Write32(SVMCpuState* s, uint32_t a, uint64_t v)
{
  Store<uint32_t>(s, a, static_cast<uint32_t>(v));
}
void VM_Write64(SVMCpuState* s, uint32_t a, uint64_t v)
{
  Store<uint64_t>(s, a, v);
}

void VMCpu_InstallAccessors(SVMCpuState* s)
{
  s->read8 = VM_Read8;
  s->read16 = VM_Read16;
  s->read32 = VM_Read32;
  s->read64 = VM_Read64;
  s->write8 = VM_Write8;
  s->write16 = VM_Write16;
  s->write32 = VM_Write32;
  s->write64 = VM_Write64;
}

namespace
{
// Bit position of each flag byte in the EFLAGS image, in flag-byte order.
constexpr uint8_t kFlagBit[kVMFlag_Count] = {0, 10, 7, 11, 6, 2, 4, 9, 8, 12, 13, 14, 16, 17, 18, 19, 20, 21};
} // namespace

uint32_t VMCpu_GetEflags(const SVMCpuState* s)
{
  uint32_t image = 2;
  for (uint32_t f = 0; f < kVMFlag_Count; ++f)
    image |= uint32_t{s->flags[f] != 0} << kFlagBit[f];
  return image & (s->eflagsMask | 2u);
}

void VMCpu_SetFlagsFromImage(SVMCpuState* s, uint32_t image)
{
  for (uint32_t f = 0; f < kVMFlag_Count; ++f)
    s->flags[f] = (image >> kFlagBit[f]) & 1u;
}
