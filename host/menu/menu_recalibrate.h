// Input recalibration: a three-second countdown dialog, then the input plug-in is asked to take
// the controllers' current positions as their centres.
#pragma once

#include <cstdint>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;

/// Starts the countdown and opens its dialog (cancel button only).
void Trigger_InputRecalibrate(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// The dialog's text each frame; at the end of the countdown it recentres once and closes.
void Input_RecalibrateStep(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// The dialog's input: back or escape cancel.
bool Input_RecalibrateCancel(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// The clock the countdown reads, in ms, and the recentre request (true when an input plug-in took
/// it); null: the host clock and the loaded input plug-in. Tests give their own.
void Input_SetRecalibrateHooks(double (*now)(), bool (*recentre)());
