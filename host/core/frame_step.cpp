// The frame step.
#include "host/core/frame_step.h"

void Host_FrameStep(SPlatWindow*)
{
}
