// The MOD source: a module context at 48 kHz with the stereo spread and interpolation on.
#include "host/audio/music/music_sources.h"

#include <limits>

// Plays a module through a context that the constructor loads and sets to 48 kHz. The context's
// loaded flag steers the rest: when loading fails, Render yields no frames and IsFinished reports
// true at once. The factory builds the source and applies its spatial parameters, and the play
// function also hands it to the mixer.
CZorvaneMODSource::CZorvaneMODSource(std::shared_ptr<const uint8_t[]> bytes, uint32_t size, bool loop,
                                     uint32_t flags)
    : CZorvaneAudioSource(flags)
{
  // The signature has to be looked up first, because the next statement moves the bytes away.
  const SMODSignature* signature = MOD_FindSignature(bytes.get(), bytes ? size : 0);
  m_context = std::make_shared<CZorvaneMODContext>(std::move(bytes), size);
  m_context->m_outputRate = 48000;
  if (m_context->Load(signature))
    m_context->Reset(0.0);
  else
    m_context->m_loaded = 0;
  m_context->m_flags = kMODSpread | kMODInterpolate | (loop ? kMODLoop : 0);
}

uint32_t CZorvaneMODSource::Render(int16_t* out, uint32_t frames)
{
  if (m_context->m_loaded == 0)
    return 0;
  m_context->Render(out, frames);
  return frames;
}

bool CZorvaneMODSource::IsFinished()
{
  if (m_context->m_loaded == 0)
    return true;
  // With the loop flag set the source never finishes by itself, whatever the song's state.
  return !(m_context->m_flags & kMODLoop) && m_context->SongEnded();
}

void CZorvaneMODSource::SetOption(uint32_t option, uint64_t value)
{
  if (option == 1)
    Seek(double(value));
  else if (option == 2)
  {
    // The option is inverted: a nonzero value turns the spread off and 0 turns it on.
    if (value != 0)
      m_context->m_flags &= ~kMODSpread;
    else
      m_context->m_flags |= kMODSpread;
  }
}

bool CZorvaneMODSource::IsSeekable()
{
  return true;
}

void CZorvaneMODSource::Seek(double position)
{
  m_context->Reset(position);
}

double CZorvaneMODSource::GetPosition()
{
  // A nonzero seek target takes precedence over the play time; 0 counts as no target.
  return m_context->m_seekTarget != 0.0 ? m_context->m_seekTarget : m_context->m_playTime;
}

std::unique_ptr<CZorvaneMODSource> Audio_CreateMODSource(std::shared_ptr<const uint8_t[]> bytes, uint64_t size,
                                                         bool loop, const SAudioSpatialParam* params, uint32_t flags)
{
  Audio_RefreshSpatialSwitch();
  AudioMixer_StartThread();
  // A size beyond 32 bits cannot be a module the context addresses; it loads nothing.
  const bool fits = size <= std::numeric_limits<uint32_t>::max();
  auto source = std::make_unique<CZorvaneMODSource>(fits ? std::move(bytes) : nullptr, fits ? uint32_t(size) : 0,
                                                    loop, flags);
  source->ApplyParams(params);
  return source;
}

uint64_t Audio_PlayMOD(std::shared_ptr<const uint8_t[]> bytes, uint64_t size, bool loop,
                       const SAudioSpatialParam* params, uint32_t flags)
{
  return Audio_AddSource(Audio_CreateMODSource(std::move(bytes), size, loop, params, flags));
}
