// The layers above the runner, as the frame loop reaches them.
#include "host/run/frame_hooks.h"

SFrameHooks g_FrameHooks;
