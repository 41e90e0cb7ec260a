// The mixing sound device the audio plug-in plays through: a device that makes looping byte rings
// with play and write cursors. The plug-in runs over the platform's cursor ring (SDL audio); tests
// give it a fake whose cursors they move by hand.
#pragma once

#include <cstdint>
#include <memory>

/// One looping ring of the device. Methods return false when the device refuses.
class CSoundBuffer
{
public:
  virtual ~CSoundBuffer() = default;
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  /// False when the status cannot be read.
  virtual bool GetPlaying(bool* playing) = 0;
  /// False when the cursors cannot be read.
  virtual bool GetCursors(uint32_t* play, uint32_t* write) = 0;
  virtual bool SetPosition(uint32_t offset) = 0;
  /// Copies `bytes` bytes into the ring from `offset` on, wrapping at its end.
  virtual bool Write(uint32_t offset, const void* data, uint32_t bytes) = 0;
  /// Gain in hundredths of a decibel (0 full, negative quieter).
  virtual bool SetVolume(int32_t hundredthsDb) = 0;
};

/// The device; its buffers must be released before it.
class CSoundOutput
{
public:
  virtual ~CSoundOutput() = default;
  /// A stopped, zeroed ring of `bytes` bytes, or null.
  virtual std::unique_ptr<CSoundBuffer> CreateBuffer(uint32_t bytes) = 0;
};

/// Makes the device for an open; null when there is no sound output.
using SoundOutputFactory = std::unique_ptr<CSoundOutput> (*)(int32_t bits, int32_t rate, int32_t channels);

/// The platform's cursor-ring device (SDL audio).
std::unique_ptr<CSoundOutput> SoundOutput_CreatePlatform(int32_t bits, int32_t rate, int32_t channels);
