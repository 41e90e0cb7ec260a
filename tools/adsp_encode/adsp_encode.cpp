#include "tools/adsp_encode/adsp_encode.h"

namespace adspenc
{
namespace
{
constexpr uint32_t kAddressMask = 0x3FFF;

uint32_t WithAddress(uint32_t topByte, uint32_t address, ECondition cond)
{
  return (topByte << 16) | ((address & kAddressMask) << 4) | (cond & 15);
}

// Operation fields shared by every class that carries an ALU or MAC function.
uint32_t Operation(uint32_t amf, uint32_t x, uint32_t y, bool secondResult)
{
  return (secondResult ? 1u << 18 : 0) | ((amf & 31) << 13) | ((y & 3) << 11) | ((x & 7) << 8);
}

// Bit of the value half of each mode control pair, by MSTAT bit; the change bit sits just above.
constexpr uint32_t kModeValueBits[7] = {4, 6, 8, 10, 12, 14, 2};
} // namespace

uint32_t Nop()
{
  return 0;
}

uint32_t Escape(uint32_t argument)
{
  return 0x010000 | (argument & 0xFFFF);
}

uint32_t Jump(uint32_t target, ECondition cond)
{
  return WithAddress(0x18, target, cond);
}

uint32_t Call(uint32_t target, ECondition cond)
{
  return WithAddress(0x1C, target, cond);
}

uint32_t JumpIndirect(uint32_t n, ECondition cond)
{
  return 0x0B0000 | ((n & 3) << 6) | (cond & 15);
}

uint32_t CallIndirect(uint32_t n, ECondition cond)
{
  return JumpIndirect(n, cond) | 0x10;
}

uint32_t Return(ECondition cond)
{
  return 0x0A0000 | (cond & 15);
}

uint32_t ReturnFromInterrupt(ECondition cond)
{
  return Return(cond) | 0x10;
}

uint32_t DoUntil(uint32_t loopEnd, ECondition cond)
{
  return WithAddress(0x14, loopEnd, cond);
}

uint32_t ModeControl(uint32_t setBits, uint32_t clearBits)
{
  uint32_t word = 0x0C0000;
  for (uint32_t bit = 0; bit < 7; ++bit)
  {
    const uint32_t value = kModeValueBits[bit];
    if (setBits & (1u << bit))
      word |= 3u << value;
    else if (clearBits & (1u << bit))
      word |= 2u << value;
  }
  return word;
}
uint32_t Alu(EAluFunction function, uint32_t x, uint32_t y, bool toAF, ECondition cond)
{
  return 0x200000 | Operation(function, x, y, toAF) | (cond & 15);
}

uint32_t Mac(EMacFunction function, uint32_t x, uint32_t y, bool toMF, ECondition cond)
{
  return 0x200000 | Operation(function, x, y, toMF) | (cond & 15);
}

uint32_t SatMR()
{
  return 0x050000;
}

uint32_t Divs(uint32_t y, uint32_t x)
{
  return 0x060000 | ((y & 3) << 11) | ((x & 7) << 8);
}

uint32_t Divq(uint32_t x)
{
  return 0x070000 | ((x & 7) << 8);
}
} // namespace adspenc
