// The layers above the window shell, as its procedure reaches them.
#include "host/shell/window_hooks.h"

namespace
{
SWindowHooks s_hooks;
} // namespace

void Host_SetWindowHooks(const SWindowHooks& hooks)
{
  s_hooks = hooks;
}

const SWindowHooks& Host_GetWindowHooks()
{
  return s_hooks;
}
