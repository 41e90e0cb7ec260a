// The start-up trace: the named steps of start-up, device opening, the frame step and shut-down,
// in the order they happen, for a sink that tests install. It sits in the lowest library that
// records a step, so every layer above can record its own.
#pragma once

/// Records one named start-up or shut-down step (tests compare the sequence). Null sink: off.
using HostTraceSink = void (*)(const char* step);
void Host_SetTraceSink(HostTraceSink sink);
void Host_Trace(const char* step);
