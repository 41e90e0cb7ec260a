// The main loop's frame step: pending requests, keyboard and hot keys, the main-thread frame,
// taking, uploading and presenting a produced frame, and pacing. Main thread.
#pragma once

struct SPlatWindow;

void Host_FrameStep(SPlatWindow* mainWindow);
