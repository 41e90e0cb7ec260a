// A software model of a two-operator FM synthesiser with the YM3812 register map: nine channels
// of two operators, programmed by register writes and advanced one step per output frame.
//
// Deliberate deviations from the chip:
// - One step is one output frame; the chip's own clock is not modelled, so pitch and envelope
//   speed follow the output rate.
// - Rhythm mode, the timers, the status register and composite sine mode are not modelled. The
//   timer bytes are stored and never count.
// - Any write to 0xBD re-keys every operator at the next step (attack from the current level for
//   keyed operators, release for the others).
// - Both outputs carry the same mono mix.
#pragma once

#include <cstdint>

/// One operator's state. Operators 2n and 2n + 1 are channel n's modulator and carrier.
struct SYM3812Operator
{
  uint32_t registers;  ///< bits 0-7: 0x20 byte, 8-15: 0x40, 16-23: 0x60, 24-31: 0x80
  uint16_t frequency;  ///< the channel's 0xA0 byte in bits 0-7, its 0xB0 byte in bits 8-15
  uint16_t keyState;   ///< the key-on bit last seen (0 or 1)
  uint8_t feedback;    ///< 0-7, used on a channel's modulator
  uint8_t waveform;    ///< 0-3
  uint32_t phase;      ///< envelope phase: kYM3812Attack..kYM3812Release
  uint16_t rateRow;    ///< 0-3
  uint16_t rate;       ///< effective rate 0-15
  uint32_t rateShift;
  int16_t level;       ///< 0 loudest .. 511 silent, 3/16 dB steps
  uint32_t phaseAcc;   ///< 20 bits
  uint32_t phaseIndex; ///< top 10 bits of the accumulator
  int16_t out[2];      ///< last two outputs, newest first
  uint32_t dirty;      ///< bit 0: recompute the envelope rate before the next step
};

inline constexpr uint32_t kYM3812Attack = 0;
inline constexpr uint32_t kYM3812Decay = 1;
inline constexpr uint32_t kYM3812Sustain = 2;
inline constexpr uint32_t kYM3812Release = 3;

class CZorYM3812
{
public:
  /// A silent chip: every operator in release at level 511.
  CZorYM3812();

  /// Stores the value and runs the address's handler.
  void WriteRegister(uint8_t address, uint8_t value);
  /// Advances one output frame; the result is left in Left() and Right().
  void Step();

  int16_t Left() const { return m_left; }
  int16_t Right() const { return m_right; }
  uint8_t Register(uint8_t address) const { return m_regs[address]; }
  const SYM3812Operator& Operator(uint32_t index) const { return m_ops[index]; }
  uint32_t Timer1() const { return m_timer1; }
  uint32_t Timer2() const { return m_timer2; }

  // Register handlers, one per address family; the shared dispatch table points at these.
  static void WriteNothing(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteTimerControl(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteOperatorByte(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteFrequencyLow(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteFrequencyHigh(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteRhythm(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteConnection(CZorYM3812& chip, uint8_t address, uint8_t value);
  static void WriteWaveform(CZorYM3812& chip, uint8_t address, uint8_t value);

private:
  void ApplyKeyChanges();
  void ComputeRate(SYM3812Operator& op) const;
  void StepEnvelope(SYM3812Operator& op) const;
  void StepPhase(SYM3812Operator& op) const;
  int16_t ChannelOutput(uint32_t channel);
  uint32_t KeyScale(const SYM3812Operator& op) const;

  uint8_t m_regs[256] = {};
  SYM3812Operator m_ops[18] = {};
  uint32_t m_timer1 = 0;
  uint32_t m_timer2 = 0;
  uint8_t m_status = 0;
  uint32_t m_connection = 0; ///< bit n: channel n adds its operators
  uint32_t m_tremoloCounter = 0;
  uint32_t m_vibratoAcc = 0; ///< 22 bits
  uint32_t m_envelopeClock = 0;
  uint32_t m_tremolo = 0; ///< current tremolo attenuation
  uint32_t m_keyChanges = 0;
  int16_t m_left = 0;
  int16_t m_right = 0;
};

/// Operator addressed by the low five bits of an 0x20/0x40/0x60/0x80/0xE0 address; -1 for none.
int32_t YM3812_OperatorAt(uint32_t lowBits);
/// Channel n's modulator offset in the operator register groups (carrier: that plus 3).
uint32_t YM3812_ModulatorOffset(uint32_t channel);
