// A small cursor-ring sound device over SDL2 audio: looping byte rings (buffers) that the device
// mixes into its output, each with a play cursor and a write cursor, the way the audio plug-in
// expects a hardware mixing device to behave.
#pragma once

#include "platform/export.h"

#include <cstdint>

struct SPlatAudioDevice;
struct SPlatAudioBuffer;

/// Opens the default output (SDL's dummy driver where no sound device exists) for interleaved
/// signed 16-bit samples. Null when the audio system cannot start or `bits` is not 16. The output
/// runs from open to close and plays silence while no buffer plays. Any thread.
ZORV_PLAT_API SPlatAudioDevice* Plat_AudioOpen(int32_t rate, int32_t channels, int32_t bits);

/// Stops the output and frees the device; every buffer made on it must be destroyed first. Null is
/// ignored.
ZORV_PLAT_API void Plat_AudioClose(SPlatAudioDevice* device);

/// A looping ring of `bytes` bytes (a multiple of the frame size), zeroed and stopped, cursors at 0.
/// Null when the size is 0 or not a whole number of frames.
ZORV_PLAT_API SPlatAudioBuffer* Plat_AudioCreateBuffer(SPlatAudioDevice* device, uint32_t bytes);

/// Stops and frees a buffer. Null is ignored.
ZORV_PLAT_API void Plat_AudioDestroyBuffer(SPlatAudioBuffer* buffer);

/// Starts (looping) or stops mixing the buffer; the cursors keep their places.
ZORV_PLAT_API void Plat_AudioSetPlaying(SPlatAudioBuffer* buffer, bool playing);

/// True while the buffer is being mixed.
ZORV_PLAT_API bool Plat_AudioIsPlaying(const SPlatAudioBuffer* buffer);

/// The play cursor (the first byte not yet handed to the output) and the write cursor (the first
/// byte that is safe to write: everything between the two has already been taken by the output).
ZORV_PLAT_API void Plat_AudioGetCursors(const SPlatAudioBuffer* buffer, uint32_t* play, uint32_t* write);

/// Moves both cursors to `offset` (taken modulo the size, rounded down to a frame).
ZORV_PLAT_API void Plat_AudioSetPosition(SPlatAudioBuffer* buffer, uint32_t offset);

/// Copies `bytes` bytes into the ring from `offset` on, wrapping at the end. False (nothing
/// written) when `offset` or `bytes` lies outside the ring.
ZORV_PLAT_API bool Plat_AudioWriteRing(SPlatAudioBuffer* buffer, uint32_t offset, const void* data, uint32_t bytes);

/// Sets the gain in hundredths of a decibel (0 full, negative quieter, -10000 silent).
ZORV_PLAT_API void Plat_AudioSetVolume(SPlatAudioBuffer* buffer, int32_t hundredthsDb);
