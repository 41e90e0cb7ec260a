// The calls the libraries below the start-up make upward (device opening to the window shell, the
// window to the shut-down and the frame step, the frame loop to content loading and the
// start-up) are reached through hook records those libraries own; this fills them in.
#pragma once

/// Installs the device, window and frame hooks. startup.cpp runs it before main, so every path of
/// a program that links the start-up finds them set, in the program and in a test alike.
void Host_InstallLayerHooks();
