// x87 arithmetic and compares that combine ST(0) with a second operand: escape D8 (single real
// or ST(i)), the DA and DE integer memory forms, DC with a double real, and the DC and DE register
// forms whose destination is ST(i) (DE popping).
#include "host/script_vm/vm_x87_memory_ops.h"

#include <utility>

using namespace vmfpu;

namespace
{

constexpr const char* kRealNames[8] = {"fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr"};
constexpr const char* kIntegerNames[8] = {"fiadd", "fimul", "ficom", "ficomp", "fisub", "fisubr", "fidiv", "fidivr"};
// Register forms into ST(i) by member, in Intel's naming (ST(i) := ST(0) - ST(i) is FSUBR).
constexpr const char* kIntoSTiNames[8] = {"fadd", "fmul", nullptr, nullptr, "fsubr", "fsub", "fdivr", "fdiv"};
constexpr const char* kPoppingNames[8] = {"faddp", "fmulp", nullptr, nullptr, "fsubrp", "fsubp", "fdivrp", "fdivp"};

template<ESrc K, uint32_t... Reg>
void FillMemory(const SEscapeFill& f, uint32_t escape, const char* const* names,
                std::integer_sequence<uint32_t, Reg...>)
{
  (FillMemoryForm(f, escape, Reg, Op_Memory<K, Reg>, names[Reg]), ...);
}

template<uint32_t... Reg> void FillD8Registers(const SEscapeFill& f, std::integer_sequence<uint32_t, Reg...>)
{
  (FillRegisterForms(f, 0xD8, 0xC0 + 8 * Reg, Op_D8Register<Reg>, kRealNames[Reg]), ...);
}

template<bool kPop> void FillIntoSTi(const SEscapeFill& f, uint32_t escape)
{
  const VMCpuOpHandler handlers[8] = {
      Op_IntoSTi<0, kPop>, Op_IntoSTi<1, kPop>, nullptr, nullptr, Op_IntoSTi<4, kPop>, Op_IntoSTi<5, kPop>,
      Op_IntoSTi<6, kPop>, Op_IntoSTi<7, kPop>};
  for (uint32_t member = 0; member < 8; ++member)
    if (handlers[member] != nullptr)
      FillRegisterForms(f, escape, 0xC0 + 8 * member, handlers[member],
                        kPop ? kPoppingNames[member] : kIntoSTiNames[member]);
}

} // namespace

void vmfpu::CompareValues(SVMCpuState* s, SXFloat80 a, SXFloat80 b, bool ordered)
{
  s->fpuStatus &= static_cast<uint16_t>(~kSW_Conditions);
  if (IsPlain(a) && IsPlain(b)) [[likely]]
    s->fpuStatus |= PlainRelation(a, b);
  else if (IsNaN(a) || IsNaN(b))
  {
    s->fpuStatus |= kSW_C3 | kSW_C2 | kSW_C0;
    if (ordered || IsSignalingNaN(a) || IsSignalingNaN(b))
      s->fpuStatus |= kSW_IE;
  }
  else if (XFloat80_Eq(s->fpuEnv, a, b))
    s->fpuStatus |= kSW_C3;
  else if (XFloat80_Lt(s->fpuEnv, a, b))
    s->fpuStatus |= kSW_C0;
}

void vmfpu::RegisterArith(const SEscapeFill& f)
{
  using Regs = std::make_integer_sequence<uint32_t, 8>;
  FillMemory<ESrc::F32>(f, 0xD8, kRealNames, Regs{});
  FillD8Registers(f, Regs{});
  FillMemory<ESrc::I32>(f, 0xDA, kIntegerNames, Regs{});
  FillMemory<ESrc::I16>(f, 0xDE, kIntegerNames, Regs{});
  FillMemory<ESrc::F64>(f, 0xDC, kRealNames, Regs{});
  FillIntoSTi<false>(f, 0xDC);
  FillIntoSTi<true>(f, 0xDE);
}
