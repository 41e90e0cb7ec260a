// The MIDI source: drives its context frame by frame, one synthesiser step per 48 kHz frame.
#include "host/audio/music/music_sources.h"

// Plays a MIDI context as 48 kHz stereo: each frame sets the context's clock, processes events,
// then steps the synthesiser once and copies its outputs. The clock lives in the context, so each
// Render continues where the last one stopped. A pending restart is taken up at the start of
// Render.
CZorvaneMidiSource::CZorvaneMidiSource(std::shared_ptr<CZorvaneMidiContext> context, uint32_t flags)
    : CZorvaneAudioSource(flags), m_context(std::move(context))
{
}

uint32_t CZorvaneMidiSource::Render(int16_t* out, uint32_t frames)
{
  CZorvaneMidiContext& ctx = *m_context;
  if (!ctx.m_valid)
    return 0;
  if (ctx.m_restartPending)
  {
    ctx.m_clock = double(ctx.m_restartTime);
    ctx.ProcessEvents();
    ctx.m_restartPending = 0;
  }
  const double step = (1.0 / 48000.0) * 1000.0 * 1000.0;
  const double start = ctx.m_clock;
  CZorYM3812& chip = *ctx.Synth();
  for (uint32_t i = 0; i < frames; i++)
  {
    // Computed from the block's start, not by repeated addition, so rounding errors do not build
    // up over the block.
    ctx.m_clock = start + double(i) * step;
    ctx.ProcessEvents();
    chip.Step();
    out[2 * i] = chip.Left();
    out[2 * i + 1] = chip.Right();
  }
  // The next block starts here: 480 frames advance the clock by 10000 microseconds.
  ctx.m_clock = start + double(frames) * step;
  return frames;
}

bool CZorvaneMidiSource::IsFinished()
{
  const CZorvaneMidiContext& ctx = *m_context;
  if (!ctx.m_valid)
    return true;
  // A held context stays unfinished even when its tracks are done.
  if (ctx.m_hold)
    return false;
  return ctx.AllTracksDone();
}

void CZorvaneMidiSource::SetOption(uint32_t option, uint64_t value)
{
  if (option == 0)
    m_context->m_muteMask = uint32_t(value);
  else if (option == 1)
    m_context->Restart(value);
}

std::unique_ptr<CZorvaneMidiSource> Audio_CreateMidiSource(std::shared_ptr<const uint8_t[]> bytes, uint32_t size)
{
  Audio_RefreshSpatialSwitch();
  AudioMixer_StartThread();
  auto context = std::make_shared<CZorvaneMidiContext>(std::move(bytes), size);
  context->m_hold = 0;
  return std::make_unique<CZorvaneMidiSource>(std::move(context), 0);
}
