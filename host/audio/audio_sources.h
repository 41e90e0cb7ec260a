// The kinds of host audio source built here (mono wave, sequence), the "AudSeq" sequence record
// and its parser, and the operations that play and control sources by handle.
//
// Deliberate deviations from the design this follows:
// - A wave of an odd byte size ends at its last whole sample (otherwise it would never finish).
// - A wave seek to a negative, non-finite or very large time is clamped to the start or the end.
// - A looping wave shorter than one block loops as often as the block needs; a looping wave with
//   no samples renders silence and counts as finished.
// - A sequence item shorter than one frame is stepped over; when a whole pass over the chain
//   yields no frame the block ends in silence and the sequence counts as finished. Rendering is a
//   loop, not recursion, and a seek walks at most one pass over the items.
// - A sequence record is checked before use: its size against the item count, every next index
//   in range, at least one item. A record that fails plays nothing.
// - The parser checks the kind of every JSON value before reading it; a wrong kind fails the
//   parse with a message.
#pragma once

#include "host/audio/audio_mixer.h"
#include "host/audio/spatial_param.h"

#include <cstdint>
#include <memory>

inline constexpr uint64_t kAudSeqMagic = 0xB19ACDCBABEC0969ull;
inline constexpr uint32_t kAudSeqVersion = 1;

/// One section of a sequence (32 bytes, in the record).
struct SAudioSequenceItem
{
  double start;    ///< in the inner source, microseconds
  double duration; ///< microseconds
  int32_t next;    ///< item index, -1 = end of chain
  int32_t captured;
  double capturedPosition; ///< chain position when the item was first entered from its start
};
static_assert(sizeof(SAudioSequenceItem) == 32);

/// The parsed sequence: this header, then `itemCount` items, in one block from AudSeq_Parse.
struct SAudioSequence
{
  uint64_t magic;
  uint32_t version;
  uint32_t itemCount;

  SAudioSequenceItem* Items() { return reinterpret_cast<SAudioSequenceItem*>(this + 1); }
};
static_assert(sizeof(SAudioSequence) == 16);

/// Bytes of a record with `count` items.
inline uint64_t AudSeq_RecordSize(uint64_t count)
{
  return sizeof(SAudioSequence) + count * sizeof(SAudioSequenceItem);
}

/// Parses AudSeq JSON into a new record (freed with AudSeq_Free; one already in *record is freed
/// first). False with a logged message on a bad text; a failed parse may leave a partly filled
/// record for the caller to free.
bool AudSeq_Parse(SAudioSequence** record, uint32_t* recordSize, const char* json, uint32_t length);
void AudSeq_Free(SAudioSequence* record);
/// Holds a parsed record under shared ownership (AudSeq_Free as its deleter).
std::shared_ptr<SAudioSequence> AudSeq_Share(SAudioSequence* record);

/// Immutable bytes shared between a sound resource and the sources playing it.
using TAudioBytes = std::shared_ptr<const uint8_t[]>;

/// Plays 16-bit mono 48 kHz samples from a shared buffer on both channels.
class CZorvaneMonoWaveSource final : public CZorvaneAudioSource
{
public:
  CZorvaneMonoWaveSource(TAudioBytes samples, uint64_t size, bool loop, uint32_t flags);
  uint32_t Render(int16_t* out, uint32_t frames) override;
  bool IsFinished() override;
  bool IsSeekable() override;
  void Seek(double position) override;
  double GetPosition() override;

private:
  TAudioBytes m_samples;
  uint64_t m_size;         ///< bytes, whole samples only
  uint64_t m_position = 0; ///< bytes
  uint8_t m_loop;
};

/// Plays a chain of sections of one seekable inner source.
class CZorvaneAudSeqSource final : public CZorvaneAudioSource
{
public:
  /// The record must have passed AudSeq_Check.
  CZorvaneAudSeqSource(std::shared_ptr<SAudioSequence> record, std::unique_ptr<CZorvaneAudioSource> inner, bool loop,
                       uint32_t flags);
  uint32_t Render(int16_t* out, uint32_t frames) override;
  bool IsFinished() override;
  bool IsSeekable() override;
  void Seek(double position) override;
  double GetPosition() override;

  /// Enters item `index` at `offset` microseconds into it.
  void EnterItem(int32_t index, double offset);

private:
  SAudioSequenceItem& Item(int32_t index) { return m_record->Items()[index]; }
  void SetItem(int32_t index, double offset);

  std::shared_ptr<SAudioSequence> m_record;
  std::unique_ptr<CZorvaneAudioSource> m_inner;
  int32_t m_current = 0;
  uint64_t m_framesPlayed = 0;
  uint64_t m_itemLength = 0;
  double m_chainPosition = 0.0; ///< at the start of the current item
  double m_itemStart = 0.0;     ///< in the inner source
  uint8_t m_loop;
};

/// True when a record of `size` bytes has the magic, version 1, at least one item, room for
/// them all and next indices in range.
bool AudSeq_Check(const SAudioSequence* record, uint64_t size);

/// Inner resource kinds of a sequence.
inline constexpr uint32_t kAudSeqInnerWave = 0;
inline constexpr uint32_t kAudSeqInnerMOD = 1;
inline constexpr uint32_t kAudSeqInnerMP3 = 2;

struct SAudSeqInner
{
  uint32_t kind = kAudSeqInnerWave;
  TAudioBytes bytes;
  uint64_t size = 0;
};

/// Plays a wave (16-bit mono 48 kHz, `size` bytes); returns its handle, 0 when nothing plays.
uint64_t Audio_PlayWave(TAudioBytes samples, uint64_t size, bool loop, const SAudioSpatialParam* params,
                        uint32_t flags);
/// Copies the bytes and plays them once; 0 for a null pointer or size 0.
uint64_t Audio_PlaySamples(const void* samples, uint64_t size);
/// Plays a sequence over an inner resource; 0 when the record or the resource is refused.
uint64_t Audio_PlaySequence(std::shared_ptr<SAudioSequence> record, uint32_t recordSize, const SAudSeqInner& inner,
                            bool loop, const SAudioSpatialParam* params, uint32_t flags);

/// Control by handle (the first listed source with it; nothing, true or 0.0 when absent).
void Audio_StopSource(uint64_t handle);
void Audio_SetSourceOption(uint64_t handle, uint32_t option, uint64_t value);
bool Audio_IsSourceFinished(uint64_t handle);
void Audio_SetSourceParams(uint64_t handle, const SAudioSpatialParam* params);
void Audio_EnableSourceLevel(uint64_t handle);
float Audio_GetSourceLevel(uint64_t handle);
bool Audio_GetSourcePosition(uint64_t handle, double* position);
