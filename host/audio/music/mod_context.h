// A tracker module player for the 31-sample family: 64-row patterns over 4 to 28 channels, 8-bit
// signed samples pitched by Amiga periods, speed and tempo ticks and the usual effect commands,
// mixed straight to 16-bit stereo with optional linear interpolation and a fixed stereo spread.
//
// Behaviour kept on purpose although other players differ:
// - Bxx sets the pattern, not the order position; Dxy on row 63 moves the order on twice.
// - 3xx on a row without a note slides towards period 0 (a silent, held channel).
// - Cxx and sample volumes above 64 play louder; slides and tremolo limit to 0-64.
// Checks for modules from scripts (nothing is read outside the module bytes):
// - Pattern data running past the module refuses the module; sample data is cut to what the
//   module holds.
// - Sample numbers above 31 mean no sample; a break row above 63 becomes row 0.
// - An order position past the 129-entry list ends the song; a seek stops once the song has
//   ended and never runs further than kMODMaxSeek.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SMODSample
{
  const uint8_t* data = nullptr; ///< into the module bytes; null when the length is 0
  uint32_t length = 0;           ///< bytes
  int16_t finetune = 0;          ///< -8..7
  int16_t volume = 0;            ///< the stored byte, 0-255
  uint32_t repeatStart = 0;      ///< bytes
  uint32_t repeatLength = 0;     ///< bytes; 0 = no loop
};

struct SMODNote
{
  int32_t period = 0;     ///< 0 = no note
  int32_t sample = 0;     ///< 0 = none
  uint32_t effect = 0;    ///< command in bits 8-11, parameter in bits 0-7
  int32_t channel = 0;
  int32_t noteIndex = -1; ///< 0-59 in the period table; -1 without a period
  int32_t finetuneRow = 0; ///< -8..7
};

struct SMODChannel
{
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t repeatStart = 0;
  uint32_t repeatLength = 0;
  int32_t finetune = 0;
  int32_t volume = 0;
  int32_t lastNote = -1; ///< index of the last note record with a period
  double arpeggio[3] = {};
  uint32_t arpeggioCounter = 0;
  int32_t period = 0;
  int32_t noteTableIndex = -1;
  int32_t vibratoOffset = 0;
  int32_t portaTarget = 0;
  int32_t portaSpeed = 0;
  int32_t slide = 0;
  int32_t volumeSlide = 0;
  int32_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPosition = 0;
  int32_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPosition = 0, tremoloBase = 0;
  int32_t retriggerCounter = 0, retriggerInterval = 0;
  int32_t cutCountdown = 0, delayCountdown = 0;
  int32_t pan = 0; ///< 0-128
  uint32_t effects = 0;
  double position = 0.0; ///< bytes into the sample
  double step = 0.0;     ///< bytes per output frame
  uint8_t active = 0;
  uint8_t portaUp = 0; ///< tone portamento direction: 1 = period rising
  uint8_t surround = 0;
  uint8_t panSet = 0;
  uint8_t stepDirty = 0;
};

// Effect flags of a channel.
inline constexpr uint32_t kMODArpeggio = 1;
inline constexpr uint32_t kMODTonePorta = 2;
inline constexpr uint32_t kMODVibrato = 4;
inline constexpr uint32_t kMODTremolo = 8;
inline constexpr uint32_t kMODPorta = 0x10;
inline constexpr uint32_t kMODVolumeSlide = 0x20;

// Context flags.
inline constexpr uint32_t kMODLoop = 1;
inline constexpr uint32_t kMODSpread = 2;
inline constexpr uint32_t kMODInterpolate = 4;

/// Seeks further than this (microseconds, one hour) stop there: a song that loops by its own
/// jumps never ends, and the seek runs its ticks under the audio lock.
inline constexpr double kMODMaxSeek = 3600.0 * 1e6;

/// A module signature and the channel count it stands for.
struct SMODSignature
{
  char tag[4];
  uint32_t channels;
};
/// The signature entry for the 4 bytes at offset 1080 of a module of `size` bytes, or null.
const SMODSignature* MOD_FindSignature(const uint8_t* bytes, uint64_t size);

/// The period table: 16 finetune rows (0..7, then -8..-1) of 60 periods.
extern const int16_t kMODPeriods[960];
/// The vibrato and tremolo sine: 32 entries.
extern const uint8_t kMODSine[32];

class CZorvaneMODContext
{
public:
  CZorvaneMODContext(std::shared_ptr<const uint8_t[]> bytes, uint32_t size);

  /// Decodes the module for the signature's channel count; false (nothing loaded) for null or a
  /// module whose pattern data runs past its bytes.
  bool Load(const SMODSignature* signature);
  /// Back to the song start; a non-zero target is reached by the next render.
  void Reset(double seekTarget);
  /// Fills `frames` stereo frames at the output rate.
  void Render(int16_t* out, uint32_t frames);
  void ProcessRow();
  void ProcessTick();
  /// One tick: a row when the countdown runs out, then the tick's effects.
  void RunTick();

  bool SongEnded() const { return m_songPosition >= m_songLength; }
  uint32_t ChannelCount() const { return uint32_t(m_channels.size()); }
  const SMODChannel& Channel(uint32_t j) const { return m_channels[j]; }
  const SMODSample& Sample(uint32_t k) const { return m_samples[k]; }
  const SMODNote& Note(uint32_t index) const { return m_notes[index]; }
  uint32_t Order(uint32_t i) const { return m_order[i]; }
  /// Bytes per output frame for period `period` at the output rate.
  double StepOf(int32_t period) const;

  uint32_t m_outputRate = 48000;
  uint32_t m_flags = 0;
  uint32_t m_loaded = 0; ///< the signature bytes as read; 0 = nothing loaded
  uint32_t m_patternCount = 0;
  uint32_t m_speed = 6;
  int32_t m_tickCountdown = 0;
  uint32_t m_songPosition = 0;
  uint32_t m_songLength = 0;
  uint32_t m_pattern = 0;
  uint32_t m_row = 0; ///< the next row to play
  double m_tickLength = 20000.0;
  double m_playTime = 0.0;
  double m_toNextTick = 0.0;
  double m_seekTarget = 0.0;

private:
  void StartNote(SMODChannel& ch, const SMODNote& note, uint32_t index);
  void RowEffect(SMODChannel& ch, const SMODNote& note, uint32_t row);
  void ExtendedEffect(SMODChannel& ch, const SMODNote& note, uint32_t x, uint32_t y);
  void TickChannel(SMODChannel& ch);
  int32_t PeriodThroughFinetune(const SMODNote& note, int32_t finetune) const;
  void MixFrame(int16_t* out);
  uint32_t OrderAt(uint32_t position) const { return position < 129 ? m_order[position] : 0; }

  std::shared_ptr<const uint8_t[]> m_bytes;
  uint32_t m_size;
  SMODSample m_samples[31];
  std::vector<SMODNote> m_notes;
  std::vector<SMODChannel> m_channels;
  uint32_t m_order[129] = {};
  // Row-wide commands found while processing a row.
  int32_t m_breakRow = -1;
  int32_t m_jumpPattern = -1;
};
