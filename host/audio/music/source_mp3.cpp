// The MP3 source: its context decodes at 48 kHz; it is finished once the stream is read through.
#include "host/audio/music/music_sources.h"

// Plays an MP3 stream by passing each request on to a shared decoding context, which holds the
// read offset and the position. The constructor only creates that context, with its initialisation
// marked as pending. The factory builds the source and applies its spatial parameters, and the
// play function also hands it to the mixer.
CZorvaneMP3Source::CZorvaneMP3Source(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop,
                                     uint32_t flags)
    : CZorvaneAudioSource(flags),
      m_context(std::make_shared<CZorvaneMP3Context>(std::move(bytes), size, kMP3InitPending | (loop ? kMP3Loop : 0)))
{
}

uint32_t CZorvaneMP3Source::Render(int16_t* out, uint32_t frames)
{
  m_context->Render(out, frames);
  // Every call reports a full block; the end of the stream shows only through IsFinished.
  return frames;
}

bool CZorvaneMP3Source::IsFinished()
{
  // This compares the read offset with the size, so a stream of size 0 is finished from the start.
  return m_context->m_offset >= m_context->m_size;
}

void CZorvaneMP3Source::SetOption(uint32_t option, uint64_t value)
{
  if (option == 1)
    Seek(double(value));
}

bool CZorvaneMP3Source::IsSeekable()
{
  return true;
}

void CZorvaneMP3Source::Seek(double position)
{
  m_context->Seek(position);
}

double CZorvaneMP3Source::GetPosition()
{
  return m_context->m_position;
}

std::unique_ptr<CZorvaneMP3Source> Audio_CreateMP3Source(std::shared_ptr<const uint8_t[]> bytes, uint64_t size,
                                                         bool loop, const SAudioSpatialParam* params, uint32_t flags)
{
  Audio_RefreshSpatialSwitch();
  AudioMixer_StartThread();
  auto source = std::make_unique<CZorvaneMP3Source>(std::move(bytes), size, loop, flags);
  source->ApplyParams(params);
  return source;
}

uint64_t Audio_PlayMP3(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop,
                       const SAudioSpatialParam* params, uint32_t flags)
{
  return Audio_AddSource(Audio_CreateMP3Source(std::move(bytes), size, loop, params, flags));
}
