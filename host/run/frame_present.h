// Frame presentation: uploading a produced frame to the video plug-in, the displayed frame (the
// emulated picture, the UI pass, the present) and the screenshot of the next shown frame.
// Main thread.
#pragma once

#include "host/run/emu_runner.h"

#include <vector>

struct SZorvanePluginRecord;

/// Uploads one produced frame (and writes the requested screenshot of it first). Nothing happens
/// for an entry without a picture; without an open video device only the screenshot is taken.
/// Slot 101 is called only when the multisample count of "MSAAPref" changed.
void Host_SubmitFrameVideo(const SEmuFrameOutput& entry);
/// Draws and presents one displayed frame with the frame's script callbacks. Nothing without an
/// open video device.
void Host_PresentFrame(std::vector<SEmuScriptFrameCallback>& callbacks);
/// The UI pass inside Host_PresentFrame: only with a text system and video slots 12, 13, 17, 19.
/// `video` may be null (nothing happens).
void Host_DrawFrameUI(const SZorvanePluginRecord* video, std::vector<SEmuScriptFrameCallback>& callbacks, double nowMs);
/// Asks for a screenshot of the next frame that has a picture; with `exitAfter` the program is
/// asked to close once it is taken (written or not). Any thread.
void Host_RequestScreenshot(bool exitAfter = false);
/// Asks the main window to close: the first request of the run posts PlatMsg_Close, later ones
/// post nothing. Returns whether this call posted. Any thread.
bool Host_RequestClose();
/// Movie playback's notice for the next UI pass: 1 aborted, 2 playing, 3 finished. Any thread.
void Host_SetPlaybackNotice(int32_t code);
/// Forgets pending screenshot, close and notice requests and restarts the screenshot counter, as
/// at the start of a run. Main thread.
void Host_ResetPresentation();
