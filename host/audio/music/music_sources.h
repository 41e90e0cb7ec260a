// The host audio sources that play music: MIDI files through the FM synthesiser, tracker modules
// and MP3 streams.
#pragma once

#include "host/audio/audio_mixer.h"
#include "host/audio/music/midi_context.h"
#include "host/audio/music/mod_context.h"
#include "host/audio/music/mp3_context.h"
#include "host/audio/spatial_param.h"

#include <cstdint>
#include <memory>

/// Renders a Standard MIDI File through a shared MIDI context (48 kHz, one synthesiser step per
/// frame). Not seekable; option 0 sets the channel mute mask, option 1 restarts at a time.
class CZorvaneMidiSource final : public CZorvaneAudioSource
{
public:
  CZorvaneMidiSource(std::shared_ptr<CZorvaneMidiContext> context, uint32_t flags);
  uint32_t Render(int16_t* out, uint32_t frames) override;
  bool IsFinished() override;
  void SetOption(uint32_t option, uint64_t value) override;

  CZorvaneMidiContext& Context() { return *m_context; }

private:
  std::shared_ptr<CZorvaneMidiContext> m_context;
};

/// A MIDI source over the bytes (shared, not copied); refused files make a source that renders
/// nothing and is finished. Asks for the mixer thread. Any thread; the caller lists it.
std::unique_ptr<CZorvaneMidiSource> Audio_CreateMidiSource(std::shared_ptr<const uint8_t[]> bytes, uint32_t size);

/// Plays a tracker module through a shared MOD context. Seekable; option 1 seeks, option 2 turns
/// the stereo spread off (value not 0) or on (0).
class CZorvaneMODSource final : public CZorvaneAudioSource
{
public:
  /// Looks up the signature and loads the module (bytes shared, not copied); a module that does
  /// not load renders nothing and is finished.
  CZorvaneMODSource(std::shared_ptr<const uint8_t[]> bytes, uint32_t size, bool loop, uint32_t flags);
  uint32_t Render(int16_t* out, uint32_t frames) override;
  bool IsFinished() override;
  void SetOption(uint32_t option, uint64_t value) override;
  bool IsSeekable() override;
  void Seek(double position) override;
  double GetPosition() override;

  CZorvaneMODContext& Context() { return *m_context; }

private:
  std::shared_ptr<CZorvaneMODContext> m_context;
};

/// A MOD source with its placement (null: none). Asks for the mixer thread; the caller lists it.
std::unique_ptr<CZorvaneMODSource> Audio_CreateMODSource(std::shared_ptr<const uint8_t[]> bytes, uint64_t size,
                                                         bool loop, const SAudioSpatialParam* params, uint32_t flags);
/// Creates and lists a MOD source; returns its handle.
uint64_t Audio_PlayMOD(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop,
                       const SAudioSpatialParam* params, uint32_t flags);

/// Decodes an MP3 stream through a shared MP3 context. Seekable; option 1 seeks.
class CZorvaneMP3Source final : public CZorvaneAudioSource
{
public:
  CZorvaneMP3Source(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop, uint32_t flags);
  uint32_t Render(int16_t* out, uint32_t frames) override;
  bool IsFinished() override;
  void SetOption(uint32_t option, uint64_t value) override;
  bool IsSeekable() override;
  void Seek(double position) override;
  double GetPosition() override;

  CZorvaneMP3Context& Context() { return *m_context; }

private:
  std::shared_ptr<CZorvaneMP3Context> m_context;
};

/// An MP3 source with its placement (null: none). Asks for the mixer thread; the caller lists it.
std::unique_ptr<CZorvaneMP3Source> Audio_CreateMP3Source(std::shared_ptr<const uint8_t[]> bytes, uint64_t size,
                                                         bool loop, const SAudioSpatialParam* params, uint32_t flags);
/// Creates and lists an MP3 source; returns its handle.
uint64_t Audio_PlayMP3(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop,
                       const SAudioSpatialParam* params, uint32_t flags);
