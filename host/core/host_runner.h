// The program's one emulation runner: made by Host_Init, stopped and destroyed by shut-down.
#pragma once

#include "host/core/emu_runner.h"

#include <memory>

/// The runner, or null before initialisation and after shut-down. Main thread owns it.
CZorvaneEmuRunner* Host_GetRunner();
/// Makes the runner (a queue of 2) over the machine interface and installs the host's input
/// callback, frame hooks and audio path. Replaces an existing one.
void Host_CreateRunner();
/// Stops and destroys the runner.
void Host_DestroyRunner();
/// True when a runner exists and its machine has content loaded (takes the machine lock).
bool Host_HasContent();
