// CKISoundBoard: the board between the MIPS side, the sound DSP and the sound sample ROM: the
// command and reply latches with IRQ2 as the doorbell, the reset line, the 4 KB window into the
// 4 MB ROM, the DSP's control registers at DM 0x3FE0-0x3FFF and the SPORT1 autobuffer drained into
// a ring of 4,096 samples.
//
// Deliberate deviations from the board:
// - The sample timer runs only for a transmit step from 1 to 0x1FFF and a buffer of at least two
//   steps; any other setting (step 0, a negative modifier, a buffer too short for one word per
//   event) would fire events at no or almost no interval, so the timer stays stopped and the
//   board warns once. A timer restored from a state is checked the same way at each event.
// - Within one event the transmit address advances by plain addition; addresses past 0x3FFF are
//   read through their low 14 bits and the index written back is cut to 14 bits.
// - A window past the end of the ROM reads byte 0 there (DM 0xFF00), and a boot page reads at most
//   2,048 words with the bytes outside the ROM as 0.
// - A full ring drops the event's words, but the DSP still sees its buffer consumed.
#pragma once

#include "machine_ki/sound/ki_sound_dsp.h"
#include "machine_ki/sound/ki_sound_patch.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint32_t kKISoundRomBytes = 0x400000;
inline constexpr uint32_t kKISoundRingSamples = 4096;
inline constexpr uint32_t kKISoundStatusReset = 0x00000C00;
inline constexpr uint32_t kKISoundStatusCommandTaken = 1u << 11;
inline constexpr uint32_t kKISoundStatusNoReply = 1u << 10;
inline constexpr uint32_t kKISoundDefaultRate = 31250;

/// The board's saved state: 120 bytes copied verbatim by states and DSP instance snapshots.
struct SKISoundBoardBlock
{
  uint32_t status;          ///< bit 11 command taken, bit 10 no unread reply
  uint16_t commandLatch;    ///< last word the MIPS side sent
  uint16_t replyLatch;      ///< last word the DSP wrote to DM 0x3400-0x37FF
  uint32_t bankRegister;    ///< low 11 bits of the last DM 0x3000-0x33FF write
  uint32_t windowOffset;    ///< byte offset of the 4 KB ROM window
  uint32_t txRegister;      ///< I register (0-7) SPORT1 autobuffering uses
  uint32_t txBase;          ///< that register's circular base (a copy)
  uint32_t txLength;        ///< its L (a copy)
  uint32_t txStep;          ///< the M value used as the step, unsigned (a copy)
  uint16_t control[32];     ///< DM 0x3FE0 + k
  double wordPeriod;        ///< microseconds per serial word; 0 until the first timer update
  double eventInterval;     ///< microseconds between two sample events
  uint8_t resetHeld;        ///< 1 after a reset through the reset line, until a release
  uint8_t padding[7];
};
static_assert(sizeof(SKISoundBoardBlock) == 120);
static_assert(offsetof(SKISoundBoardBlock, status) == 0);
static_assert(offsetof(SKISoundBoardBlock, commandLatch) == 4);
static_assert(offsetof(SKISoundBoardBlock, replyLatch) == 6);
static_assert(offsetof(SKISoundBoardBlock, bankRegister) == 8);
static_assert(offsetof(SKISoundBoardBlock, windowOffset) == 12);
static_assert(offsetof(SKISoundBoardBlock, txRegister) == 16);
static_assert(offsetof(SKISoundBoardBlock, txBase) == 20);
static_assert(offsetof(SKISoundBoardBlock, txLength) == 24);
static_assert(offsetof(SKISoundBoardBlock, txStep) == 28);
static_assert(offsetof(SKISoundBoardBlock, control) == 32);
static_assert(offsetof(SKISoundBoardBlock, wordPeriod) == 96);
static_assert(offsetof(SKISoundBoardBlock, eventInterval) == 104);
static_assert(offsetof(SKISoundBoardBlock, resetHeld) == 112);
static_assert(offsetof(SKISoundBoardBlock, padding) == 113);

class CKISoundBoard
{
public:
  CKISoundBoard() = default;
  CKISoundBoard(const CKISoundBoard&) = delete;
  CKISoundBoard& operator=(const CKISoundBoard&) = delete;

  /// Keeps the port, the DSP and the ROM (`romSize` bytes, may be null), registers the sample and
  /// interrupt-line clear events, then resets. All three outlive the board.
  void Init(const SKISoundSchedulerPort& port, CKISoundDSP* dsp, const uint8_t* rom, size_t romSize);
  /// Latches, window, transmit fields, control registers and timing to their reset values; the
  /// board's pending events go; the ring empties. The DSP is not touched.
  void Reset();
  /// Makes the board the DSP's owner and fills its data-memory handlers.
  void InstallDSPHandlers();
  /// Who runs the DSP's escape words (null: they do nothing); outlives the board.
  void SetEscapeHost(const SKISoundEscapeHost* host) { m_escapeHost = host; }
  /// Makes this the board of a DSP instance: sample events keep in step with the main board's
  /// event `mainSampleEventId`, and a halted DSP (run flags bit 1) gets zeros.
  void SetInstanceMode(uint32_t mainSampleEventId);
  /// Set when a sample event copied DSP output (instances only); the mix clears it.
  bool Produced() const { return m_produced; }
  void ClearProduced() { m_produced = false; }
  /// An instance's start: the sample event follows the restored timer when it is on.
  void StartRestoredTimer();

  // MIPS side.
  void WriteCommandLatch(uint16_t value);
  /// `level` is bit 0 of the written value; a falling edge resets and reboots the DSP once.
  void WriteResetLine(uint32_t level);
  /// True when the DSP has taken the last command (the MIPS handshake bit).
  bool CommandTaken() const { return (m_block.status & kKISoundStatusCommandTaken) != 0; }
  /// 1,000,000 / word period, truncated; 31,250 while the period is not above 0.
  uint32_t GetAudioSampleRate() const;

  /// Loads the boot page the window shows into program memory and schedules the patch event.
  void BootDSP();
  /// The DSP's TX1 write: recomputes the sample timing and restarts the sample event.
  void UpdateSampleTimer();
  void OnSampleEvent(double time);

  CKISoundDSP* Dsp() { return m_dsp; }
  SKISoundBoardBlock& Block() { return m_block; }
  const SKISoundBoardBlock& Block() const { return m_block; }
  /// After the block was copied in from outside: the DSP's ROM window follows it again.
  void ApplyBlock();
  /// True when a block from outside (a state) holds only values the board can produce: a ROM
  /// window the bank register can select and a transmit register 0-7.
  static bool IsBlockValid(const SKISoundBoardBlock& block);
  std::span<const int16_t> Ring() const { return {m_ring, m_ringCount}; }
  uint32_t RingCount() const { return m_ringCount; }
  void ClearRing() { m_ringCount = 0; }
  uint32_t SampleEventId() const { return m_sampleEventId; }
  uint32_t IrqClearEventId() const { return m_irqClearEventId; }
  uint32_t TimerWarnings() const { return m_timerWarnings; }

  // DSP data-memory handlers; the context is the board.
  static uint16_t ReadCommandLatch(void* board, uint32_t address);
  static void WriteBankRegister(void* board, uint32_t address, uint16_t value);
  static void WriteReplyLatch(void* board, uint32_t address, uint16_t value);
  static void WriteControlRegister(void* board, uint32_t address, uint16_t value);

private:
  bool TimerSettingsValid() const;
  /// The instance's sample event time: the main board's pending one, else `fallback`.
  double AlignedTime(double fallback) const;
  void StopSampleTimer();
  void Reschedule(double time);
  void PulseTransmitInterrupt();
  double Now() const { return m_port.now(m_port.user); }

  SKISoundBoardBlock m_block{}; // first: the saved part
  SKISoundSchedulerPort m_port{};
  CKISoundDSP* m_dsp = nullptr;
  const SKISoundEscapeHost* m_escapeHost = nullptr;
  const uint8_t* m_rom = nullptr;
  size_t m_romSize = 0;
  int16_t m_ring[kKISoundRingSamples] = {};
  uint32_t m_ringCount = 0;
  uint32_t m_sampleEventId = 0;
  uint32_t m_irqClearEventId = 0;
  uint32_t m_timerWarnings = 0;
  bool m_instance = false;
  bool m_produced = false;
  uint32_t m_mainSampleEventId = 0;
};
