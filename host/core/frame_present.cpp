// Frame presentation.
#include "host/core/frame_present.h"

// All four functions have empty bodies: nothing is uploaded, drawn or saved, and callbacks stay
// untouched.
void Host_SubmitFrameVideo(const SEmuFrameOutput&)
{
}

void Host_PresentFrame(std::vector<SEmuScriptFrameCallback>&)
{
}

void Host_DrawFrameUI(const SZorvanePluginRecord*, std::vector<SEmuScriptFrameCallback>&, double)
{
}

void Host_RequestScreenshot(bool)
{
}
