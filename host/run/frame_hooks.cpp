// The layers above the runner, as the frame loop reaches them.
#include "host/run/frame_hooks.h"

namespace
{
SFrameHooks s_hooks;
} // namespace

void Host_SetFrameHooks(const SFrameHooks& hooks)
{
  s_hooks = hooks;
}

const SFrameHooks& Host_GetFrameHooks()
{
  return s_hooks;
}
