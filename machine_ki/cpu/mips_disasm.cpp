// The disassembler's formatters, one per primary opcode, with sub-tables for SPECIAL (by funct),
// REGIMM (by rt), COP0 (by rs) and COP1 arithmetic (by funct), laid out like the interpreter's.
// Every line goes through the bounded formatter, so a short buffer cuts the line, never more.
//
// Shown as the core runs them, not as an assembler would spell them: blez and bgtz print their
// rt, immediates are signed decimal except the unsigned ones of andi, ori, xori and lui, and
// targets are "$" with eight upper-case hex digits. Words the core does not execute (and a few it
// does, such as syscall and the trap forms) print "<unimplemented>"; bc1x prints "<cop1 - todo>".
#include "machine_ki/cpu/mips_disasm_private.h"
#include "machine_ki/cpu/mips_fpu_private.h"

#include "base/format.h"

#include <cstdarg>

namespace mips
{
namespace
{
// Emit returns this for each line it writes, so every formatter reports one 32-bit instruction,
// the "<unimplemented>" and "<invalid cop0 op>" lines included, and a caller stepping through
// memory always moves on.
constexpr uint32_t kConsumed = 4;
// Stands between mnemonic and operands. Lines without operands, such as "nop" or "eret", contain
// no tab, so a caller that splits on it must cope with its absence.
constexpr const char* kTab = "\t";

// Declared apart from the body because GCC does not accept an attribute after the parameter list
// of a definition. The attribute makes the compiler check the arguments against the format:
// parameter 2 is the format string and the variable arguments start at 3.
uint32_t Emit(SDisasmOut& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
uint32_t Emit(SDisasmOut& out, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // The formatter's own result is not used: a line cut by a short buffer still counts as one whole
  // instruction.
  Fmt_FormatV(out.text, out.capacity, format, args);
  va_end(args);
  return kConsumed;
}

const char* RsName(uint32_t w)
{
  return kGprNames[Rs(w)];
}
const char* RtName(uint32_t w)
{
  return kGprNames[Rt(w)];
}
const char* RdName(uint32_t w)
{
  return kGprNames[Rd(w)];
}
// The cast keeps the low 16 bits and the widening to int extends their sign, so an immediate field
// of 0xFFFF gives -1 and 0x7FFF gives 32767.
int SignedImm(uint32_t w)
{
  return static_cast<int16_t>(w);
}
// The offset counts instructions from the delay slot, whose address the caller passes in. With
// address 80001004 and an immediate of 0xFFFF the offset is -4 and the target 80001000, the branch
// itself. The shift and the sum are done unsigned, so a negative offset simply wraps to the right
// address.
unsigned BranchTarget(uint32_t w, uint32_t address)
{
  return address + (static_cast<uint32_t>(SignedImm(w)) << 2);
}

/// One formatter per mnemonic shape; the mnemonic is a template argument so that a table row is
/// a plain function pointer.
template<const char* kName> uint32_t Fmt_Plain(SDisasmOut& out, uint32_t, uint32_t)
{
  // The name is passed as an argument and not as the format, so its characters are never read as
  // conversions.
  return Emit(out, "%s", kName);
}
template<const char* kName> uint32_t Fmt_RdRtSa(SDisasmOut& out, uint32_t w, uint32_t)
{
  // The empty string fills the %s in front of the number and prints nothing. The shift amount is
  // the encoded field: dsll32 with a field of 4 prints 4, although the instruction shifts by 36.
  return Emit(out, "%s%s%s, %s, %s%i", kName, kTab, RdName(w), RtName(w), "", static_cast<int>(Sa(w)));
}
// Shifts by a register: rt is the value and rs the count, so rt comes before rs here, the reverse
// of Fmt_RdRsRt.
template<const char* kName> uint32_t Fmt_RdRtRs(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s, %s", kName, kTab, RdName(w), RtName(w), RsName(w));
}
template<const char* kName> uint32_t Fmt_RdRsRt(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s, %s", kName, kTab, RdName(w), RsName(w), RtName(w));
}
template<const char* kName> uint32_t Fmt_Rs(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s", kName, kTab, RsName(w));
}
template<const char* kName> uint32_t Fmt_Rd(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s", kName, kTab, RdName(w));
}
// Used for jalr. The link register is printed in every case, even when it is the usual r31.
template<const char* kName> uint32_t Fmt_RdRs(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s", kName, kTab, RdName(w), RsName(w));
}
// Multiplies and divides leave their result in HI and LO, so there is no destination register to
// print.
template<const char* kName> uint32_t Fmt_RsRt(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s", kName, kTab, RsName(w), RtName(w));
}
template<const char* kName> uint32_t Fmt_Jump(SDisasmOut& out, uint32_t w, uint32_t address)
{
  // Shifting left by two turns the 26-bit index into bytes, and the mask drops what is left of the
  // opcode. The top four bits come from the delay slot's address, so a jump in the last word of a
  // 256 MB region lands in the next region. Word 0C000400 with address 80001004 gives 30001000
  // after the shift, 00001000 after the mask and 80001000 as the target.
  unsigned target = ((w << 2) & 0x0FFFFFFFu) | (address & 0xF0000000u);
  return Emit(out, "%s%s%s%08X", kName, kTab, "$", target);
}
template<const char* kName> uint32_t Fmt_RsRtTarget(SDisasmOut& out, uint32_t w, uint32_t address)
{
  return Emit(out, "%s%s%s, %s, %s%08X", kName, kTab, RsName(w), RtName(w), "$", BranchTarget(w, address));
}
template<const char* kName> uint32_t Fmt_RsTarget(SDisasmOut& out, uint32_t w, uint32_t address)
{
  return Emit(out, "%s%s%s, %s%08X", kName, kTab, RsName(w), "$", BranchTarget(w, address));
}
template<const char* kName> uint32_t Fmt_RtRsSImm(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s, %s%i", kName, kTab, RtName(w), RsName(w), "", SignedImm(w));
}
template<const char* kName> uint32_t Fmt_RtRsZImm(SDisasmOut& out, uint32_t w, uint32_t)
{
  // The mask zero-extends the field, so 0xFFFF prints as 65535 here where Fmt_RtRsSImm would print
  // -1.
  return Emit(out, "%s%s%s, %s, %s%i", kName, kTab, RtName(w), RsName(w), "", static_cast<int>(w & 0xFFFF));
}
template<const char* kName> uint32_t Fmt_RtZImm(SDisasmOut& out, uint32_t w, uint32_t)
{
  // The immediate is printed as encoded, before lui moves it to the upper half: 0x8000 shows as
  // 32768.
  return Emit(out, "%s%s%s, %s%i", kName, kTab, RtName(w), "", static_cast<int>(w & 0xFFFF));
}
// Loads and stores share this shape, so rt comes first whether it is the destination or the
// source.
template<const char* kName> uint32_t Fmt_RtOffsetBase(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %i(%s)", kName, kTab, RtName(w), SignedImm(w), RsName(w));
}
// The floating-point register sits in the same bits as rt, so Rt picks the field and FprName
// replaces the general register name.
template<const char* kName> uint32_t Fmt_FtOffsetBase(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %i(%s)", kName, kTab, FprName(Rt(w)), SignedImm(w), RsName(w));
}
template<const char* kName> uint32_t Fmt_RtCop0(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s", kName, kTab, RtName(w), kCop0Names[Rd(w)]);
}
template<const char* kName> uint32_t Fmt_RtFs(SDisasmOut& out, uint32_t w, uint32_t)
{
  return Emit(out, "%s%s%s, %s", kName, kTab, RtName(w), FprName(Rd(w)));
}

// The mnemonics, as arrays so that they can be template arguments.
constexpr char kSll[] = "sll";
constexpr char kSrl[] = "srl";
constexpr char kSra[] = "sra";
constexpr char kSllv[] = "sllv";
constexpr char kSrlv[] = "srlv";
constexpr char kSrav[] = "srav";
constexpr char kJr[] = "jr";
constexpr char kJalr[] = "jalr";
constexpr char kMfhi[] = "mfhi";
constexpr char kMthi[] = "mthi";
constexpr char kMflo[] = "mflo";
constexpr char kMtlo[] = "mtlo";
constexpr char kDsllv[] = "dsllv";
constexpr char kDsrlv[] = "dsrlv";
constexpr char kDsrav[] = "dsrav";
constexpr char kMult[] = "mult";
constexpr char kMultu[] = "multu";
constexpr char kDiv[] = "div";
constexpr char kDivu[] = "divu";
// The trapping and non-trapping spellings stay apart here, although the interpreter's
// kSpecialTable runs add and addu through one handler, and likewise sub and subu.
constexpr char kAdd[] = "add";
constexpr char kAddu[] = "addu";
constexpr char kSub[] = "sub";
constexpr char kSubu[] = "subu";
constexpr char kAnd[] = "and";
constexpr char kOr[] = "or";
constexpr char kXor[] = "xor";
constexpr char kNor[] = "nor";
constexpr char kSlt[] = "slt";
constexpr char kSltu[] = "sltu";
constexpr char kDadd[] = "dadd";
constexpr char kDaddu[] = "daddu";
constexpr char kDsub[] = "dsub";
constexpr char kDsubu[] = "dsubu";
constexpr char kDsll[] = "dsll";
constexpr char kDsrl[] = "dsrl";
constexpr char kDsra[] = "dsra";
constexpr char kDsll32[] = "dsll32";
constexpr char kDsrl32[] = "dsrl32";
constexpr char kDsra32[] = "dsra32";
constexpr char kBltz[] = "bltz";
constexpr char kBgez[] = "bgez";
constexpr char kBltzl[] = "bltzl";
constexpr char kBgezl[] = "bgezl";
constexpr char kBltzal[] = "bltzal";
constexpr char kBgezal[] = "bgezal";
constexpr char kBltzall[] = "bltzall";
constexpr char kBgezall[] = "bgezall";
constexpr char kJ[] = "j";
constexpr char kJal[] = "jal";
constexpr char kBeq[] = "beq";
constexpr char kBne[] = "bne";
constexpr char kBlez[] = "blez";
constexpr char kBgtz[] = "bgtz";
constexpr char kAddi[] = "addi";
constexpr char kAddiu[] = "addiu";
constexpr char kSlti[] = "slti";
constexpr char kSltiu[] = "sltiu";
constexpr char kAndi[] = "andi";
constexpr char kOri[] = "ori";
constexpr char kXori[] = "xori";
constexpr char kLui[] = "lui";
constexpr char kBeql[] = "beql";
constexpr char kBnel[] = "bnel";
constexpr char kBlezl[] = "blezl";
constexpr char kBgtzl[] = "bgtzl";
constexpr char kDaddi[] = "daddi";
constexpr char kDaddiu[] = "daddiu";
constexpr char kLdl[] = "ldl";
constexpr char kLdr[] = "ldr";
constexpr char kLb[] = "lb";
constexpr char kLh[] = "lh";
constexpr char kLwl[] = "lwl";
constexpr char kLw[] = "lw";
constexpr char kLbu[] = "lbu";
constexpr char kLhu[] = "lhu";
constexpr char kLwr[] = "lwr";
constexpr char kLwu[] = "lwu";
constexpr char kSb[] = "sb";
constexpr char kSh[] = "sh";
constexpr char kSw[] = "sw";
constexpr char kSdl[] = "sdl";
constexpr char kSdr[] = "sdr";
constexpr char kLd[] = "ld";
constexpr char kSd[] = "sd";
// Printed through Fmt_Plain, so the line shows neither the cache operation nor its address.
constexpr char kCache[] = "cache";
constexpr char kLwc1[] = "lwc1";
constexpr char kSwc1[] = "swc1";
constexpr char kMfc0[] = "mfc0";
constexpr char kDmfc0[] = "dmfc0";
constexpr char kMtc0[] = "mtc0";
constexpr char kMfc1[] = "mfc1";
constexpr char kDmfc1[] = "dmfc1";
constexpr char kCfc1[] = "cfc1";
constexpr char kMtc1[] = "mtc1";
constexpr char kDmtc1[] = "dmtc1";
constexpr char kCtc1[] = "ctc1";
constexpr char kUnimplemented[] = "<unimplemented>";
constexpr char kCop1Todo[] = "<cop1 - todo>";

// Fills the gaps of the tables, so that each slot holds a callable formatter and the dispatch
// needs no null test.
constexpr MIPSFormatter U = Fmt_Plain<kUnimplemented>;

// Declared ahead because kPrimaryFormatters points to these four, while their bodies index
// sub-tables that are defined after it.
uint32_t Fmt_Special(SDisasmOut& out, uint32_t w, uint32_t address);
uint32_t Fmt_Regimm(SDisasmOut& out, uint32_t w, uint32_t address);
uint32_t Fmt_Cop0(SDisasmOut& out, uint32_t w, uint32_t address);
uint32_t Fmt_Cop1(SDisasmOut& out, uint32_t w, uint32_t address);

// clang-format off
const MIPSFormatter kPrimaryFormatters[64] = {
  /*00*/ Fmt_Special,              Fmt_Regimm,               Fmt_Jump<kJ>,             Fmt_Jump<kJal>,
  /*04*/ Fmt_RsRtTarget<kBeq>,     Fmt_RsRtTarget<kBne>,     Fmt_RsRtTarget<kBlez>,    Fmt_RsRtTarget<kBgtz>,
  /*08*/ Fmt_RtRsSImm<kAddi>,      Fmt_RtRsSImm<kAddiu>,     Fmt_RtRsSImm<kSlti>,      Fmt_RtRsSImm<kSltiu>,
  /*0C*/ Fmt_RtRsZImm<kAndi>,      Fmt_RtRsZImm<kOri>,       Fmt_RtRsZImm<kXori>,      Fmt_RtZImm<kLui>,
  /*10*/ Fmt_Cop0,                 Fmt_Cop1,                 U,                        U,
  /*14*/ Fmt_RsRtTarget<kBeql>,    Fmt_RsRtTarget<kBnel>,    Fmt_RsRtTarget<kBlezl>,   Fmt_RsRtTarget<kBgtzl>,
  /*18*/ Fmt_RtRsSImm<kDaddi>,     Fmt_RtRsSImm<kDaddiu>,    Fmt_RtOffsetBase<kLdl>,   Fmt_RtOffsetBase<kLdr>,
  /*1C*/ U,                        U,                        U,                        U,
  /*20*/ Fmt_RtOffsetBase<kLb>,    Fmt_RtOffsetBase<kLh>,    Fmt_RtOffsetBase<kLwl>,   Fmt_RtOffsetBase<kLw>,
  /*24*/ Fmt_RtOffsetBase<kLbu>,   Fmt_RtOffsetBase<kLhu>,   Fmt_RtOffsetBase<kLwr>,   Fmt_RtOffsetBase<kLwu>,
  /*28*/ Fmt_RtOffsetBase<kSb>,    Fmt_RtOffsetBase<kSh>,    U,                        Fmt_RtOffsetBase<kSw>,
  /*2C*/ Fmt_RtOffsetBase<kSdl>,   Fmt_RtOffsetBase<kSdr>,   U,                        Fmt_Plain<kCache>,
  /*30*/ U,                        Fmt_FtOffsetBase<kLwc1>,  U,                        U,
  /*34*/ U,                        U,                        U,                        Fmt_RtOffsetBase<kLd>,
  /*38*/ U,                        Fmt_FtOffsetBase<kSwc1>,  U,                        U,
  /*3C*/ U,                        U,                        U,                        Fmt_RtOffsetBase<kSd>,
};

// Indexed by funct. The all-zero word never gets here, since Fmt_Special prints it as "nop" first;
// any other sll to r0, such as 00000040, is still spelled out as sll.
const MIPSFormatter kSpecialFormatters[64] = {
  /*00*/ Fmt_RdRtSa<kSll>,    U,                     Fmt_RdRtSa<kSrl>,    Fmt_RdRtSa<kSra>,
  /*04*/ Fmt_RdRtRs<kSllv>,   U,                     Fmt_RdRtRs<kSrlv>,   Fmt_RdRtRs<kSrav>,
  /*08*/ Fmt_Rs<kJr>,         Fmt_RdRs<kJalr>,       U,                   U,
  /*0C*/ U,                   U,                     U,                   U,
  /*10*/ Fmt_Rd<kMfhi>,       Fmt_Rs<kMthi>,         Fmt_Rd<kMflo>,       Fmt_Rs<kMtlo>,
  /*14*/ Fmt_RdRtRs<kDsllv>,  U,                     Fmt_RdRtRs<kDsrlv>,  Fmt_RdRtRs<kDsrav>,
  /*18*/ Fmt_RsRt<kMult>,     Fmt_RsRt<kMultu>,      Fmt_RsRt<kDiv>,      Fmt_RsRt<kDivu>,
  /*1C*/ U,                   U,                     U,                   U,
  /*20*/ Fmt_RdRsRt<kAdd>,    Fmt_RdRsRt<kAddu>,     Fmt_RdRsRt<kSub>,    Fmt_RdRsRt<kSubu>,
  /*24*/ Fmt_RdRsRt<kAnd>,    Fmt_RdRsRt<kOr>,       Fmt_RdRsRt<kXor>,    Fmt_RdRsRt<kNor>,
  /*28*/ U,                   U,                     Fmt_RdRsRt<kSlt>,    Fmt_RdRsRt<kSltu>,
  /*2C*/ Fmt_RdRsRt<kDadd>,   Fmt_RdRsRt<kDaddu>,    Fmt_RdRsRt<kDsub>,   Fmt_RdRsRt<kDsubu>,
  /*30*/ U,                   U,                     U,                   U,
  /*34*/ U,                   U,                     U,                   U,
  /*38*/ Fmt_RdRtSa<kDsll>,   U,                     Fmt_RdRtSa<kDsrl>,   Fmt_RdRtSa<kDsra>,
  /*3C*/ Fmt_RdRtSa<kDsll32>, U,                     Fmt_RdRtSa<kDsrl32>, Fmt_RdRtSa<kDsra32>,
};

// Here rt selects the operation and is no operand, which is why these lines show only rs and the
// target.
const MIPSFormatter kRegimmFormatters[32] = {
  /*00*/ Fmt_RsTarget<kBltz>,   Fmt_RsTarget<kBgez>,   Fmt_RsTarget<kBltzl>,   Fmt_RsTarget<kBgezl>,   U, U, U, U,
  /*08*/ U,                     U,                     U,                      U,                      U, U, U, U,
  /*10*/ Fmt_RsTarget<kBltzal>, Fmt_RsTarget<kBgezal>, Fmt_RsTarget<kBltzall>, Fmt_RsTarget<kBgezall>, U, U, U, U,
  /*18*/ U,                     U,                     U,                      U,                      U, U, U, U,
};
// clang-format on

uint32_t Fmt_Cop0Function(SDisasmOut& out, uint32_t w, uint32_t)
{
  // The mask keeps bits 0 to 24 and leaves out bit 25, the top bit of rs, which is set for every
  // word the table sends here. The lower four bits of rs stay in, so only rs = 16 with the middle
  // bits clear can match: 42000018 gives 24, eret, while the same word with rs = 17 falls to the
  // default.
  switch (w & 0x1FFFFFF)
  {
  case 1: return Emit(out, "tlbr");
  case 2: return Emit(out, "tlbwi");
  case 6: return Emit(out, "tlbwr");
  case 8: return Emit(out, "tlbp");
  case 24: return Emit(out, "eret");
  default: return Emit(out, "<invalid cop0 op>");
  }
}

// clang-format off
constexpr MIPSFormatter F = Fmt_Cop0Function;
// Indexed by rs. The upper half goes to one formatter, which tells the operations apart by the low
// bits of the word.
const MIPSFormatter kCop0Formatters[32] = {
  /*00*/ Fmt_RtCop0<kMfc0>, Fmt_RtCop0<kDmfc0>, U, U, Fmt_RtCop0<kMtc0>, U, U, U,
  /*08*/ U,                 U,                  U, U, U,                 U, U, U,
  /*10*/ F,                 F,                  F, F, F,                 F, F, F,
  /*18*/ F,                 F,                  F, F, F,                 F, F, F,
};
// clang-format on

/// Arithmetic and compares take "d" for rs bit 0 and "s" otherwise; conversions name their
/// source format by rs bits 0 and 2 (16 s, 17 d, 20 w, 21 l).
const char* ArithSuffix(uint32_t w)
{
  return (Rs(w) & 1) ? "d" : "s";
}
const char* ConversionSuffix(uint32_t w)
{
  static constexpr const char* kSuffixes[4] = {"s", "d", "w", "l"};
  // Rs bit 0 is bit 21 of the word and becomes index bit 0; rs bit 2 is bit 23 and is moved down
  // to index bit 1. So 16 gives 0, 17 gives 1, 20 gives 2 and 21 gives 3.
  return kSuffixes[((w >> 21) & 1) | ((w >> 22) & 2)];
}

// Takes the bare name and adds the arithmetic suffix itself, unlike the two helpers below. The fs
// and ft operands are read from the rd and rt fields.
uint32_t Fmt_FdFsFt(SDisasmOut& out, uint32_t w, const char* name)
{
  return Emit(out, "%s%s%s, %s, %s", SuffixedMnemonic(name, ArithSuffix(w)), kTab, FprName(Fd(w)), FprName(Rd(w)),
              FprName(Rt(w)));
}
// Expects a finished mnemonic, because its callers differ in the suffix: arithmetic goes by
// ArithSuffix, conversions by ConversionSuffix.
uint32_t Fmt_FdFs(SDisasmOut& out, uint32_t w, const char* mnemonic)
{
  return Emit(out, "%s%s%s, %s", mnemonic, kTab, FprName(Fd(w)), FprName(Rd(w)));
}
// A compare sets the condition flag and writes no register, so only its two sources are shown.
uint32_t Fmt_FsFt(SDisasmOut& out, uint32_t w, const char* mnemonic)
{
  return Emit(out, "%s%s%s, %s", mnemonic, kTab, FprName(Rd(w)), FprName(Rt(w)));
}

constexpr const char* kThreeOperand[4] = {"add", "sub", "mul", "div"};
// Indexed by funct minus 4, so the order must follow functs 4 to 9. The ".l" is the result format;
// the source suffix is added after it, as in "round.l.d".
constexpr const char* kTwoOperand[6] = {"sqrt", "abs", "mov", "neg", "round.l", "trunc.l"};
constexpr const char* kCompares[8] = {"c.f", "c.un", "c.eq", "c.ueq", "c.olt", "c.ult", "c.ole", "c.ule"};

// Picks the shape by funct range. Each test relies on the ones before it having returned, so their
// order matters: f < 10 means 4 to 9 only because 0 to 3 are already gone.
uint32_t Fmt_Cop1Arith(SDisasmOut& out, uint32_t w, uint32_t)
{
  uint32_t f = Funct(w);
  if (f < 4)
    return Fmt_FdFsFt(out, w, kThreeOperand[f]);
  if (f < 10)
    return Fmt_FdFs(out, w, SuffixedMnemonic(kTwoOperand[f - 4], ArithSuffix(w)));
  // Functs 34 and 35 are left out, so the two null entries of kConversions are never read. Funct
  // 36 with rs = 17 takes entry 4 and the suffix "d", giving "cvt.w.d".
  if (f == 32 || f == 33 || f == 36 || f == 37)
  {
    static constexpr const char* kConversions[6] = {"cvt.s", "cvt.d", nullptr, nullptr, "cvt.w", "cvt.l"};
    return Fmt_FdFs(out, w, SuffixedMnemonic(kConversions[f - 32], ConversionSuffix(w)));
  }
  // The sixteen compare functs, 48 to 63, share eight names because bit 3 is masked off: 52 and 60
  // both print c.olt.
  if (f >= 48)
    return Fmt_FsFt(out, w, SuffixedMnemonic(kCompares[f & 7], ArithSuffix(w)));
  return Emit(out, "%s", kUnimplemented);
}

// clang-format off
constexpr MIPSFormatter A = Fmt_Cop1Arith;
// Indexed by rs. Besides the register moves and the branch slot, every value goes to
// Fmt_Cop1Arith, which chooses by funct and looks at rs only for the suffix.
const MIPSFormatter kCop1Formatters[32] = {
  /*00*/ Fmt_RtFs<kMfc1>,      Fmt_RtFs<kDmfc1>, Fmt_RtFs<kCfc1>, A, Fmt_RtFs<kMtc1>, Fmt_RtFs<kDmtc1>, Fmt_RtFs<kCtc1>, A,
  /*08*/ Fmt_Plain<kCop1Todo>, A,                A,               A, A,               A,                A,               A,
  /*10*/ A,                    A,                A,               A, A,               A,                A,               A,
  /*18*/ A,                    A,                A,               A, A,               A,                A,               A,
};
// clang-format on

uint32_t Fmt_Special(SDisasmOut& out, uint32_t w, uint32_t address)
{
  // The zero word encodes sll r0, r0, 0, the standard no-op. The whole word is tested because
  // funct 0 alone means any sll.
  if (w == 0)
    return Emit(out, "nop");
  return kSpecialFormatters[Funct(w)](out, w, address);
}
uint32_t Fmt_Regimm(SDisasmOut& out, uint32_t w, uint32_t address)
{
  return kRegimmFormatters[Rt(w)](out, w, address);
}
uint32_t Fmt_Cop0(SDisasmOut& out, uint32_t w, uint32_t address)
{
  return kCop0Formatters[Rs(w)](out, w, address);
}
uint32_t Fmt_Cop1(SDisasmOut& out, uint32_t w, uint32_t address)
{
  return kCop1Formatters[Rs(w)](out, w, address);
}
} // namespace
} // namespace mips

// Wraps the caller's buffer and hands the word to the formatter for its primary opcode, which may
// pass it on to a sub-table. Each path ends in one Emit, whose count is returned here. The tables
// are constant and no state is kept between calls.
uint32_t DisassembleMIPS(char* out, size_t capacity, uint32_t word, uint32_t address)
{
  mips::SDisasmOut o{out, capacity};
  return mips::kPrimaryFormatters[mips::Op(word)](o, word, address);
}
