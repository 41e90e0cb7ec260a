// The synthesiser's register writes and its step. Writes only record state and mark operators
// dirty; the step applies key changes, recomputes the envelope rates of dirty operators, runs
// every envelope and phase, and mixes the nine channels. A step uses integer arithmetic and table
// lookups only.
#include "host/audio/music/ym3812.h"

#include "host/audio/music/ym3812_tables.h"

#include <algorithm>

namespace
{

using PYM3812Write = void (*)(CZorYM3812& chip, uint8_t address, uint8_t value);

// Indexed by the low five address bits, with -1 for gaps. Offset 0 gives operator 0 and offset 3
// gives operator 1, so channel 0's modulator and carrier sit side by side as 2n and 2n + 1.
constexpr int8_t kOperatorAt[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                    12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr uint8_t kModulatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

struct SWriteTable
{
  PYM3812Write entries[256];
};

SWriteTable BuildWriteTable()
{
  SWriteTable t{};
  // Every entry gets a callable handler first, because WriteRegister calls through the table
  // without a check. Addresses such as 0x01 and 0x08 keep this one: their values are just stored
  // and read later.
  for (auto& e : t.entries)
    e = CZorYM3812::WriteNothing;
  t.entries[0x04] = CZorYM3812::WriteTimerControl;
  for (int a = 0x20; a < 0xA0; a++)
    t.entries[a] = CZorYM3812::WriteOperatorByte;
  for (int c = 0; c < 9; c++)
  {
    t.entries[0xA0 + c] = CZorYM3812::WriteFrequencyLow;
    t.entries[0xB0 + c] = CZorYM3812::WriteFrequencyHigh;
    t.entries[0xC0 + c] = CZorYM3812::WriteConnection;
  }
  t.entries[0xBD] = CZorYM3812::WriteRhythm;
  for (int a = 0xE0; a < 0x100; a++)
    t.entries[a] = CZorYM3812::WriteWaveform;
  return t;
}

// The write dispatch table, shared by every chip and built once per process.
const SWriteTable& YM3812_WriteTable()
{
  static const SWriteTable s_table = BuildWriteTable();
  return s_table;
}

// Attenuations are added as logarithms and turned into an amplitude once at the end. With w = 0
// and a total level of 0, exp[255] + 1024 = 2042 gives 8168; a level of 32 adds 256 to x, which
// shifts once more and gives 4084, half as much (6 dB).
int16_t OperatorOutput(const SYM3812Operator& op, uint32_t w, uint32_t tremolo)
{
  if (op.level >= 496)
    return 0;
  const SYM3812Tables& t = YM3812_Tables();
  const uint32_t block = (op.frequency >> 10) & 7;
  const uint32_t fnum = op.frequency & 0x3FF;
  const uint32_t tl = (op.registers >> 8) & 0x3F;
  const uint32_t ksl = (op.registers >> 14) & 3;
  int32_t level = static_cast<int16_t>(op.level + t.level[block][fnum >> 6][tl][ksl] + tremolo);
  level = std::min(level, 511);
  // The magnitude is at most 4095 + 8 * 511 = 8183, so the sum never carries into the sign in bit
  // 15 and the shift below stays within 31.
  const uint32_t x = (w + 8u * static_cast<uint32_t>(level)) & 0xFFFF;
  int32_t y = (t.exp[255 - (x & 255)] + 1024) >> ((x >> 8) & 0x1F);
  if (x & 0x8000)
    y = ~y;
  return static_cast<int16_t>(y * 4);
}

} // namespace

int32_t YM3812_OperatorAt(uint32_t lowBits)
{
  return lowBits < 32 ? kOperatorAt[lowBits] : -1;
}

uint32_t YM3812_ModulatorOffset(uint32_t channel)
{
  return channel < 9 ? kModulatorOffset[channel] : 0;
}

CZorYM3812::CZorYM3812()
{
  for (SYM3812Operator& op : m_ops)
  {
    op.phase = kYM3812Release;
    op.level = 511;
  }
  // Touching both tables here gets them built before the first write or step needs them.
  YM3812_WriteTable();
  YM3812_Tables();
}

void CZorYM3812::WriteRegister(uint8_t address, uint8_t value)
{
  // The store comes first because handlers work on the stored registers: the timer handler clears
  // bit 7 of the value just written.
  m_regs[address] = value;
  YM3812_WriteTable().entries[address](*this, address, value);
}

void CZorYM3812::WriteNothing(CZorYM3812&, uint8_t, uint8_t) {}

void CZorYM3812::WriteTimerControl(CZorYM3812& chip, uint8_t, uint8_t value)
{
  // Bit 7 overrides the rest of the byte: the timers keep their values. Otherwise a set bit 6 or 5
  // leaves timer 1 or 2 as it is.
  if (value & 0x80)
  {
    chip.m_status = 0;
    chip.m_regs[0x04] &= 0x7F;
    return;
  }
  if (!(value & 0x40))
    chip.m_timer1 = (value & 1) ? chip.m_regs[0x02] * 4u : 0;
  if (!(value & 0x20))
    chip.m_timer2 = (value & 2) ? chip.m_regs[0x03] * 16u : 0;
}

void CZorYM3812::WriteOperatorByte(CZorYM3812& chip, uint8_t address, uint8_t value)
{
  const int32_t k = kOperatorAt[address & 0x1F];
  if (k < 0)
    return;
  const uint32_t shift = ((address >> 5) - 1) * 8; // 0x20 -> bits 0-7 ... 0x80 -> bits 24-31
  SYM3812Operator& op = chip.m_ops[k];
  op.registers = (op.registers & ~(0xFFu << shift)) | (uint32_t(value) << shift);
  op.dirty |= 1;
}

void CZorYM3812::WriteFrequencyLow(CZorYM3812& chip, uint8_t address, uint8_t value)
{
  const uint32_t channel = address - 0xA0u;
  for (uint32_t k = 2 * channel; k < 2 * channel + 2; k++)
  {
    SYM3812Operator& op = chip.m_ops[k];
    op.frequency = static_cast<uint16_t>((op.frequency & 0xFF00) | value);
    op.dirty |= 1;
  }
}

void CZorYM3812::WriteFrequencyHigh(CZorYM3812& chip, uint8_t address, uint8_t value)
{
  const uint32_t channel = address - 0xB0u;
  const uint16_t key = (value >> 5) & 1;
  for (uint32_t k = 2 * channel; k < 2 * channel + 2; k++)
  {
    SYM3812Operator& op = chip.m_ops[k];
    op.frequency = static_cast<uint16_t>((op.frequency & 0x00FF) | (value << 8));
    op.dirty |= 1;
    // Only a change of the key bit queues a key event, so new pitch bytes written while a note is
    // held do not restart its envelope.
    if (key != op.keyState)
    {
      op.keyState = key;
      chip.m_keyChanges |= 1u << k;
    }
  }
}

void CZorYM3812::WriteRhythm(CZorYM3812& chip, uint8_t, uint8_t)
{
  // One bit for each of the 18 operators. The written value is not needed here, since its depth
  // bits are read from the stored register while stepping.
  chip.m_keyChanges = 0x3FFFF;
}

void CZorYM3812::WriteConnection(CZorYM3812& chip, uint8_t address, uint8_t value)
{
  const uint32_t channel = address - 0xC0u;
  chip.m_ops[2 * channel].feedback = (value >> 1) & 7;
  chip.m_connection = (chip.m_connection & ~(1u << channel)) | (uint32_t(value & 1) << channel);
}

void CZorYM3812::WriteWaveform(CZorYM3812& chip, uint8_t address, uint8_t value)
{
  const int32_t k = kOperatorAt[address & 0x1F];
  if (k < 0)
    return;
  // The enable bit in register 0x01 counts at the moment of this write; setting it later does not
  // bring back a waveform that was stored as 0.
  chip.m_ops[k].waveform = (chip.m_regs[0x01] & 0x20) ? (value & 3) : 0;
}

uint32_t CZorYM3812::KeyScale(const SYM3812Operator& op) const
{
  const uint32_t noteSelect = (m_regs[0x08] >> 6) & 1;
  const uint32_t n = ((op.frequency >> 10) & 7) * 4 + ((op.frequency >> 8) & 3);
  return YM3812_Tables().keyScale[noteSelect][n][(op.registers >> 4) & 1];
}

void CZorYM3812::ApplyKeyChanges()
{
  for (uint32_t k = 0; k < 18; k++)
  {
    if (!(m_keyChanges & (1u << k)))
      continue;
    SYM3812Operator& op = m_ops[k];
    if (op.frequency & 0x2000)
    {
      const uint32_t ar = (op.registers >> 20) & 15;
      // An effective rate of 15 skips the attack and starts the decay at full loudness.
      // StepEnvelope relies on this, as its attack branch does not move the level at rate 15.
      if (ar + KeyScale(op) / 4 < 15)
        op.phase = kYM3812Attack;
      else
      {
        op.phase = kYM3812Decay;
        op.level = 0;
      }
    }
    else
      op.phase = kYM3812Release;
    op.phaseAcc = 0;
    // The phase has changed, so the rate must be recomputed; Step does so right after this call,
    // within the same step.
    op.dirty |= 1;
  }
  m_keyChanges = 0;
}

// Turns the phase's 4-bit rate and the key scale into a step size and an interval. A rate of 5
// with key scale 6 gives g = 6, row 2 and shift 6, so the envelope moves once every 64 steps. A
// rate of 0 freezes the level, as does sustain with the hold bit set.
void CZorYM3812::ComputeRate(SYM3812Operator& op) const
{
  const uint32_t egt = (op.registers >> 5) & 1;
  uint32_t r = 0;
  switch (op.phase)
  {
  case kYM3812Attack: r = (op.registers >> 20) & 15; break;
  case kYM3812Decay: r = (op.registers >> 16) & 15; break;
  case kYM3812Sustain: r = egt ? 0 : (op.registers >> 24) & 15; break;
  default: r = (op.registers >> 24) & 15; break;
  }
  if (r == 0)
  {
    op.rateRow = 0;
    op.rate = 0;
    op.rateShift = 0;
    return;
  }
  const uint32_t ks = KeyScale(op);
  const uint32_t g = r + ks / 4;
  op.rateRow = static_cast<uint16_t>(ks & 3);
  op.rate = static_cast<uint16_t>(g > 14 ? 15 : g);
  op.rateShift = g > 11 ? 0 : 12 - g;
}

void CZorYM3812::StepEnvelope(SYM3812Operator& op) const
{
  const SYM3812Tables& t = YM3812_Tables();
  if (op.rate != 0 && (m_envelopeClock & ((1u << op.rateShift) - 1)) == 0)
  {
    // The three clock bits above the interval pick the place in an eight-step increment pattern.
    const uint32_t s = (m_envelopeClock >> op.rateShift) & 7;
    uint32_t d = 4;
    if (op.rate <= 12)
      d = t.inc12[op.rateRow][s];
    else if (op.rate == 13)
      d = t.inc13[op.rateRow][s];
    else if (op.rate == 14)
      d = 2u * t.inc13[op.rateRow][s];
    if (op.phase == kYM3812Attack)
    {
      if (op.level > 0 && op.rate != 15)
      {
        // The fall is proportional to the level, so the attack slows as it gets louder: from 511
        // with d = 1 it is 519 / 8 = 64, leaving 447. With d = 0 it is 0.
        const int32_t fall = static_cast<int32_t>(((op.level + 1) * d + 7) / 8);
        op.level = static_cast<int16_t>(std::max(0, op.level - fall));
      }
    }
    else
      op.level = static_cast<int16_t>(std::min<int32_t>(op.level + d, 511));
  }
  const uint32_t sl = (op.registers >> 28) & 15;
  if (op.phase == kYM3812Attack && op.level == 0)
  {
    op.phase = kYM3812Decay;
    op.dirty |= 1;
  }
  else if (op.phase == kYM3812Decay && sl != 15 && sl == uint32_t(op.level >> 4))
  {
    op.phase = kYM3812Sustain;
    op.dirty |= 1;
  }
}

void CZorYM3812::StepPhase(SYM3812Operator& op) const
{
  const SYM3812Tables& t = YM3812_Tables();
  const int32_t fnum = op.frequency & 0x3FF;
  const uint32_t block = (op.frequency >> 10) & 7;
  int32_t v = 0;
  if (op.registers & 0x40)
  {
    v = t.vibrato[fnum >> 7][m_vibratoAcc >> 19];
    if (!(m_regs[0xBD] & 0x40))
      v >>= 1;
  }
  // The multiples are stored doubled, hence the final halving. F-number 580, block 4 and multiple
  // 1 give (2 * 580 << 4) >> 1 = 9280, which is 9280 / 2^20 * 48000, or about 425 Hz.
  const uint32_t inc = (static_cast<uint32_t>(t.mult[op.registers & 15] * (fnum + v)) << block) >> 1;
  op.phaseAcc = (op.phaseAcc + inc) & 0xFFFFF;
  op.phaseIndex = op.phaseAcc >> 10;
}

int16_t CZorYM3812::ChannelOutput(uint32_t channel)
{
  const SYM3812Tables& t = YM3812_Tables();
  SYM3812Operator& m = m_ops[2 * channel];
  SYM3812Operator& c = m_ops[2 * channel + 1];
  int32_t s = 0;
  if (m.feedback)
    s = (m.out[0] + m.out[1]) >> (9 - m.feedback);
  m.out[1] = m.out[0];
  m.out[0] = OperatorOutput(m, t.wave[m.waveform][(m.phaseIndex + s) & 1023], (m.registers & 0x80) ? m_tremolo : 0);
  c.out[1] = c.out[0];
  const uint32_t ctrem = (c.registers & 0x80) ? m_tremolo : 0;
  if (m_connection & (1u << channel))
  {
    c.out[0] = OperatorOutput(c, t.wave[c.waveform][c.phaseIndex], ctrem);
    return static_cast<int16_t>(m.out[0] + c.out[0]);
  }
  // The modulator's output shifts the carrier's phase, so it has to be computed first. The masks
  // wrap the result into the 1024-entry wave.
  c.out[0] = OperatorOutput(c, t.wave[c.waveform][(c.phaseIndex + (m.out[0] & 0x3FE)) & 1023], ctrem);
  return c.out[0];
}

void CZorYM3812::Step()
{
  const SYM3812Tables& t = YM3812_Tables();
  m_tremoloCounter++;
  // The top three of the 22 bits select the vibrato step: each lasts 1024 frames and a cycle 8192.
  m_vibratoAcc = (m_vibratoAcc + 512) & 0x3FFFFF;
  m_envelopeClock++;
  // Each of the 210 entries lasts 64 frames, so a cycle takes 13440 frames, or 0.28 seconds at 48
  // kHz.
  m_tremolo = t.tremolo[(m_tremoloCounter >> 6) % 210];
  if (!(m_regs[0xBD] & 0x80))
    m_tremolo >>= 2;
  // Key changes go before the loop so that the new phases get their rates before the envelopes
  // move.
  if (m_keyChanges)
    ApplyKeyChanges();
  for (SYM3812Operator& op : m_ops)
  {
    if (op.dirty)
    {
      if (op.dirty & 1)
        ComputeRate(op);
      op.dirty = 0;
    }
    StepEnvelope(op);
    StepPhase(op);
  }
  int32_t sum = 0;
  for (uint32_t n = 0; n < 9; n++)
    sum += (-ChannelOutput(n)) >> 1;
  // Nine channels of up to about 8168 each can add up to over 73000, so the sum is clamped rather
  // than left to wrap.
  m_left = m_right = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
}
