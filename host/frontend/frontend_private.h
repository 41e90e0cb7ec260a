// Shared between the front end's own files.
#pragma once

#include "host/frontend/frontend.h"

/// The host clock (ms), through the installed hook when there is one.
double FrontEnd_Now();
/// The open video plug-in for texture work, or null.
const SZorvanePluginRecord* FrontEnd_OpenVideo();
/// Ends a close that has run its 300 ms: hold-off, machine resume, configuration saved.
void FrontEnd_FinishClose(CZorvaneFrontEnd& frontEnd);
/// The animated background behind the menu rows, at menu visibility `v`.
void FrontEnd_DrawMenuBackground(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float v);
/// Builds and draws the open dialog at menu visibility `v`.
void FrontEnd_DrawDialog(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float v);
/// Forgets the description item and its popup (the menu closed).
void FrontEnd_ClearDescriptionItem(CZorvaneFrontEnd& frontEnd);
/// Clears this frame's description setting; the popup's identity and start time stay, so a row
/// offered again next frame keeps its popup running.
void FrontEnd_ClearFrameDescription(CZorvaneFrontEnd& frontEnd);
/// `type` when the machine supports it (or nothing was remembered yet); otherwise the next
/// supported one from `type`, forward when the user moved up from `remembered` (0 to 5 counts as a
/// step down), else backward, trying each of the six types once.
int32_t FrontEnd_SupportedControllerType(int32_t type, int32_t remembered, bool (*isSupported)(int32_t));
