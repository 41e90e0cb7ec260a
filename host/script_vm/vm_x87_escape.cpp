// The x87 escape dispatch: eight 256-entry tables indexed by the whole ModRM byte, the register
// slots, the control-word load and precision control.
#include "host/script_vm/vm_x87_private.h"

VMCpuOpHandler VMFpu_EscapeTables[8][256];

namespace
{
/// Filled with the handlers and, like them, only read afterwards.
const char* s_mnemonics[8][256];
} // namespace

using namespace vmfpu;

namespace
{

/// The library's rounding mode for each RC value: RC counts nearest, down, up, toward zero.
constexpr uint8_t kRoundingOfRC[4] = {kXFloatRound_NearestEven, kXFloatRound_Down, kXFloatRound_Up,
                                      kXFloatRound_TowardZero};

SXFloat80 Narrowed(SVMCpuState* s, EArith op, SXFloat80 a, SXFloat80 b, bool single)
{
  SXFloatEnv& env = s->fpuEnv;
  if (single)
  {
    const uint32_t x = XFloat80_ToFloat32(env, a), y = XFloat80_ToFloat32(env, b);
    uint32_t r = 0;
    switch (op)
    {
    case EArith::Add: r = XFloat32_Add(env, x, y); break;
    case EArith::Sub: r = XFloat32_Sub(env, x, y); break;
    case EArith::Mul: r = XFloat32_Mul(env, x, y); break;
    case EArith::Div: r = XFloat32_Div(env, x, y); break;
    }
    return XFloat80_FromFloat32(env, r);
  }
  switch (op)
  {
  case EArith::Add: return XFloat80_AddInDouble(env, a, b);
  case EArith::Sub: return XFloat80_SubInDouble(env, a, b);
  case EArith::Mul: return XFloat80_MulInDouble(env, a, b);
  case EArith::Div: break;
  }
  return XFloat80_DivInDouble(env, a, b);
}

} // namespace

SXFloat80 vmfpu::PrecisionOp(SVMCpuState* s, EArith op, SXFloat80 a, SXFloat80 b)
{
  switch ((s->fpuControl >> 8) & 3u)
  {
  case 0: return Narrowed(s, op, a, b, true);
  case 1: return SXFloat80{0, 0}; // reserved precision: +0, no flags
  case 2: return Narrowed(s, op, a, b, false);
  default: break;
  }
  SXFloatEnv& env = s->fpuEnv;
  switch (op)
  {
  case EArith::Add: return XFloat80_Add(env, a, b);
  case EArith::Sub: return XFloat80_Sub(env, a, b);
  case EArith::Mul: return XFloat80_Mul(env, a, b);
  case EArith::Div: break;
  }
  return XFloat80_Div(env, a, b);
}

void VMFpu_Escape(SVMCpuState* s, uint32_t opcode)
{
  const uint32_t modrm = vmcpu::Fetch8(s);
  s->fpuModRM = static_cast<uint8_t>(modrm);
  const VMCpuOpHandler handler = VMFpu_EscapeTables[(opcode - 0xD8u) & 7u][modrm];
  // An empty entry does nothing, but the bytes of its memory operand are still the
  // instruction's: EIP moves past them, as it does past a record's whole length.
  if (handler == vmcpu::Op_Empty && modrm < 0xC0)
  {
    uint32_t seg = kVMSeg_DS;
    VMCpu_DecodeEAOffset(s, modrm, &seg);
    return;
  }
  handler(s, opcode);
}

// The decode state a fresh decode of a fast record leaves (32-bit operands and addresses, no 66
// or 67 prefix, the record's segment override), EIP past the instruction and the ModRM latched;
// the entry takes its memory operand from the record instead of decoding the bytes again.
void vmcpu::RunFpuRecord(SVMCpuState* s, const SVMDecoded& d, uint32_t start)
{
  s->opPrefixSeen = s->addrPrefixSeen = 0;
  s->opSize32 = s->addrSize32 = 1;
  s->segOverride = (d.prefixes & kVMDecodedSegment) != 0;
  if (s->segOverride)
    s->overrideSeg = d.prefixes >> 3;
  s->instrStartEip = start;
  s->eip = start + d.length;
  const uint32_t op = d.index & 0xFFu;
  s->currentOpcode = op;
  s->pendingDispatch = 0;
  s->fpuModRM = static_cast<uint8_t>(d.imm);
  s->fpuOperand = &d;
  VMFpu_EscapeTables[(op - 0xD8u) & 7u][d.imm & 0xFFu](s, op);
  s->fpuOperand = nullptr;
}

void VMFpu_SetControlWord(SVMCpuState* s, uint16_t controlWord)
{
  s->fpuControl = controlWord;
  s->fpuEnv.roundingMode = kRoundingOfRC[(controlWord >> 10) & 3u];
}

SXFloat80 VMFpu_ReadReg(const SVMCpuState* s, uint32_t physical)
{
  return ReadSlot(s, physical);
}

void VMFpu_WriteReg(SVMCpuState* s, uint32_t physical, SXFloat80 value)
{
  WriteSlot(s, physical, value);
}

void vmcpu::RegisterFpuOps(VMCpuOpHandler* table)
{
  for (auto& row : VMFpu_EscapeTables)
    for (VMCpuOpHandler& h : row)
      h = Op_Empty;
  for (auto& row : s_mnemonics)
    for (const char*& name : row)
      name = nullptr;
  const SEscapeFill fill{VMFpu_EscapeTables, s_mnemonics};
  RegisterArith(fill);
  RegisterLoadStore(fill);
  RegisterStateOps(fill);
  RegisterTransfers(fill);
  RegisterCompares(fill);
  RegisterComputing(fill);
  for (uint32_t op = 0xD8; op <= 0xDF; ++op)
    table[op] = VMFpu_Escape;
}

const char* VMFpu_Mnemonic(uint32_t escape, uint32_t modrm)
{
  if (escape < 0xD8 || escape > 0xDF || modrm > 0xFF)
    return nullptr;
  return s_mnemonics[escape - 0xD8][modrm];
}
