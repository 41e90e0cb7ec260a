// The program's one emulation runner: made by Host_Init, stopped and destroyed by shut-down.
#pragma once

#include "host/run/emu_runner.h"

#include <memory>

/// The runner, or null before initialisation and after shut-down. Main thread owns it.
CZorvaneEmuRunner* Host_GetRunner();
/// Makes the runner (a queue of 2) over the machine interface and installs the host's input
/// callback, frame hooks and audio path. Replaces an existing one.
void Host_CreateRunner();
/// Counts the runners made so far: a runner made later at the same address tells apart by it.
uint64_t Host_GetRunnerSerial();
/// Stops and destroys the runner.
void Host_DestroyRunner();
/// True when a runner exists and its machine has content loaded.
bool Host_HasContent();
/// Host service 73: the thread that runs the machine; null without a runner. Any thread.
ZorvThreadHandle Host_GetEmuThread();

/// Brings what the audio path reads on the frame's thread (devices, settings, fast forward,
/// frames per step) up to date, under the machine lock. Main thread, once per frame step and
/// before the audio device changes.
void Host_RefreshRunnerAudio();
/// Hands a frame's machine audio that reached the main thread to the audio path (entries carry
/// audio only while no audio path is installed). Main thread.
void Host_SubmitRunnerAudio(const int16_t* samples, uint32_t count, uint32_t rate);
/// Takes the audio device away from the audio path (before the device plug-ins are torn down);
/// the next Host_RefreshRunnerAudio gives it back.
void Host_DetachRunnerAudio();
/// Stops the audio output (the runner is paused); the next submission restarts it.
void Host_StopRunnerAudio();
/// Marks that a content start stopped the audio stream. Any thread.
void Host_RequestAudioRestart();
/// True once after a content start stopped the audio stream: the machine-audio path then starts
/// afresh (rebuilds its converter). Any thread.
bool Host_TakeAudioRestart();
