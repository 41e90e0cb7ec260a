// Frame presentation: uploading a produced frame to the video plug-in, the displayed frame (the
// emulated picture, the UI pass, the present) and the screenshot of the next shown frame.
// Main thread.
#pragma once

#include "host/core/emu_runner.h"

#include <vector>

struct SZorvanePluginRecord;

/// Uploads one produced frame (and writes the requested screenshot of it).
void Host_SubmitFrameVideo(const SEmuFrameOutput& entry);
/// Draws and presents one displayed frame with the frame's script callbacks.
void Host_PresentFrame(std::vector<SEmuScriptFrameCallback>& callbacks);
/// The UI pass inside Host_PresentFrame.
void Host_DrawFrameUI(const SZorvanePluginRecord* video, std::vector<SEmuScriptFrameCallback>& callbacks,
                      double nowMs);
/// Asks for a screenshot of the next shown frame; with `exitAfter` the program closes once it
/// is written.
void Host_RequestScreenshot(bool exitAfter = false);
