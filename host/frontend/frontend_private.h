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
/// Forgets the row whose description the input help shows.
void FrontEnd_ClearDescriptionItem(CZorvaneFrontEnd& frontEnd);
