// Instruction encoders for hand-written MIPS test programs, shared by the processor's tests and
// the board's tests that run guest code on the real core.
#pragma once

#include <cstdint>

/// Instruction encoders for hand-written test programs.
namespace enc
{
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t J(uint32_t op, uint32_t target)
{
  return (op << 26) | ((target >> 2) & 0x3FFFFFF);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t Addiu(uint32_t rt, uint32_t rs, int32_t imm)
{
  return I(9, rs, rt, static_cast<uint32_t>(imm));
}
constexpr uint32_t Andi(uint32_t rt, uint32_t rs, uint32_t imm)
{
  return I(12, rs, rt, imm);
}
constexpr uint32_t Ori(uint32_t rt, uint32_t rs, uint32_t imm)
{
  return I(13, rs, rt, imm);
}
constexpr uint32_t Lui(uint32_t rt, uint32_t imm)
{
  return I(15, 0, rt, imm);
}
constexpr uint32_t Lw(uint32_t rt, uint32_t base, int32_t off)
{
  return I(35, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Sw(uint32_t rt, uint32_t base, int32_t off)
{
  return I(43, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Addu(uint32_t rd, uint32_t rs, uint32_t rt)
{
  return R(33, rs, rt, rd);
}
/// Branch from the word at `from` (byte address) to `to`.
constexpr uint32_t Branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to)
{
  return I(op, rs, rt, ((to - from - 4) >> 2) & 0xFFFF);
}
constexpr uint32_t Regimm(uint32_t rt, uint32_t rs, uint32_t from, uint32_t to)
{
  return I(1, rs, rt, ((to - from - 4) >> 2) & 0xFFFF);
}
constexpr uint32_t Mfc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (0u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t Dmfc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (1u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t Mtc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
/// COP1 formats (the rs field of arithmetic words).
constexpr uint32_t kFmtS = 16, kFmtD = 17, kFmtW = 20, kFmtL = 21;
constexpr uint32_t Cop1(uint32_t rs, uint32_t rt, uint32_t fs, uint32_t fd, uint32_t funct)
{
  return (17u << 26) | (rs << 21) | (rt << 16) | (fs << 11) | (fd << 6) | funct;
}
/// Arithmetic and conversions: fd = op(fs, ft).
constexpr uint32_t FpOp(uint32_t fmt, uint32_t funct, uint32_t fd, uint32_t fs, uint32_t ft = 0)
{
  return Cop1(fmt, ft, fs, fd, funct);
}
/// c.cond.fmt: `cond` is the low four bits of the funct (48 + cond), `cc` the condition code.
constexpr uint32_t FpCompare(uint32_t fmt, uint32_t cond, uint32_t cc, uint32_t fs, uint32_t ft)
{
  return Cop1(fmt, ft, fs, cc << 2, 48 + cond);
}
constexpr uint32_t Mfc1(uint32_t rt, uint32_t fs)
{
  return Cop1(0, rt, fs, 0, 0);
}
constexpr uint32_t Dmfc1(uint32_t rt, uint32_t fs)
{
  return Cop1(1, rt, fs, 0, 0);
}
constexpr uint32_t Cfc1(uint32_t rt, uint32_t fs)
{
  return Cop1(2, rt, fs, 0, 0);
}
constexpr uint32_t Mtc1(uint32_t rt, uint32_t fs)
{
  return Cop1(4, rt, fs, 0, 0);
}
constexpr uint32_t Dmtc1(uint32_t rt, uint32_t fs)
{
  return Cop1(5, rt, fs, 0, 0);
}
constexpr uint32_t Ctc1(uint32_t rt, uint32_t fs)
{
  return Cop1(6, rt, fs, 0, 0);
}
/// bc1f (true_ 0) / bc1t (1), likely forms with `likely`, on condition code `cc`.
constexpr uint32_t Bc1(uint32_t cc, bool true_, bool likely, uint32_t from, uint32_t to)
{
  return (17u << 26) | (8u << 21) | (cc << 18) | ((likely ? 2u : 0u) << 16) | ((true_ ? 1u : 0u) << 16) |
         (((to - from - 4) >> 2) & 0xFFFF);
}
constexpr uint32_t Lwc1(uint32_t ft, uint32_t base, int32_t off)
{
  return I(49, base, ft, static_cast<uint32_t>(off));
}
constexpr uint32_t Swc1(uint32_t ft, uint32_t base, int32_t off)
{
  return I(57, base, ft, static_cast<uint32_t>(off));
}
constexpr uint32_t kEret = (16u << 26) | (1u << 25) | 24;
constexpr uint32_t kTlbwi = (16u << 26) | (1u << 25) | 2;
constexpr uint32_t kSyscall = 12;
} // namespace enc
