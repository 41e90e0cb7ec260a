// The main loop's frame step: pending requests, keyboard and hot keys, the main-thread frame,
// taking, uploading and presenting a produced frame, and pacing. Main thread.
#pragma once

struct SPlatWindow;
struct SMachineApi;
class CZorvaneEmuRunner;

/// One pass of the host's heartbeat (see frame_step.cpp for the order).
void Host_FrameStep(SPlatWindow* mainWindow);

/// Takes a script's pending pause request (`g_FrameStep.scriptPauseRequest`) and applies it under
/// the machine lock when the runner's machine has content; without content it is dropped.
void FrameStep_ApplyScriptPause(CZorvaneEmuRunner* runner);

/// The pacing period in ms: 1000 / the machine interface's refresh rate; 1000 / 60 without a
/// machine interface or with a rate that is not a positive number.
double Host_GetPacingPeriodMs(const SMachineApi* api);
/// Sleeps until `deadlineMs` on the platform clock: a plain sleep to just before it, then a
/// short yield, so the wake-up is punctual without spinning for the period.
void Host_SleepUntilDeadline(double deadlineMs);
/// True while no emulated frame runs: no runner, no content, or the runner paused. The loop then
/// waits for messages until the next deadline instead of sleeping in the step.
bool Host_IsFrameLoopIdle();
