// System audio capture: the sound server's sources (inputs, and monitors of outputs, which
// capture what is played) and a blocking capture stream from one of them.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SPlatCaptureSource
{
  std::string name;        ///< the server's source name, UTF-8
  std::string description; ///< its human-readable description, UTF-8
  bool monitor = false;    ///< a monitor of an output: capturing it is loopback
};

/// Lists the sources and names the default one (empty when the server has none). False when the
/// sound server cannot be reached.
ZORV_PLAT_API bool Plat_ListCaptureSources(std::vector<SPlatCaptureSource>* sources, std::string* defaultSource);

/// Sample formats a capture stream may carry.
enum class EPlatCaptureSample : uint32_t
{
  Float32,
  Int16,
};

struct SPlatCaptureFormat
{
  EPlatCaptureSample sample = EPlatCaptureSample::Float32;
  uint32_t channels = 2;
  uint32_t rate = 48000;
};

struct SPlatCaptureStream;

/// Opens a capture stream from the named source in the asked format, with reads of about 10 ms.
/// When the server refuses float samples, 16-bit samples are tried and `format` says which.
/// Null on failure.
ZORV_PLAT_API SPlatCaptureStream* Plat_OpenCaptureStream(const char* source, SPlatCaptureFormat* format);
/// Blocks until `bytes` bytes have been captured into `data`; false when the stream failed.
ZORV_PLAT_API bool Plat_ReadCaptureStream(SPlatCaptureStream* stream, void* data, size_t bytes);
/// Closes the stream. Null is ignored.
ZORV_PLAT_API void Plat_CloseCaptureStream(SPlatCaptureStream* stream);
