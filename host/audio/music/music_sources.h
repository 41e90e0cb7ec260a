// The host audio sources that play music: MIDI files through the FM synthesiser.
#pragma once

#include "host/audio/audio_mixer.h"
#include "host/audio/music/midi_context.h"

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
