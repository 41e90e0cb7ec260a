// Writing a disc image as a .zorvimg file: the sector survey for repeated sectors, the write pass
// and the final table rewrite. Runs on whichever thread calls it (the rip thread, a tool).
#pragma once

#include "plugin_api/disc_image.h"

#include <atomic>
#include <cstdint>
#include <string>

struct SDiscRipOptions
{
  bool keepSubchannel = true; ///< store 2448-byte sectors with their subchannel
  bool compPrePass = false;   ///< survey the disc first and store frequent sectors once
};

/// Progress, read by other threads while the writer runs.
struct SDiscRipProgress
{
  std::atomic<uint64_t> processed{0};
  std::atomic<uint64_t> total{0};
};

enum class EDiscRipResult
{
  kDone,        ///< the file is complete at the output path
  kStopped,     ///< the stop request was seen; nothing is left behind
  kWriteFailed, ///< the partial file could not be created or written; nothing is left behind
  kExists,      ///< something is at the output path already; it was not touched
};

/// Writes `source` (with disc id `id`) to `outPath`. The file is written as "<outPath>.part" and
/// moved to `outPath` only when complete, never over an existing file; a stop, a failed write or
/// a failed move removes the partial file. `stop` is tested after every sector.
EDiscRipResult DiscRip_WriteImage(CZorvaneCDImageBase& source, uint64_t id, const std::u16string& outPath,
                                  const SDiscRipOptions& options, SDiscRipProgress& progress,
                                  const std::atomic<bool>& stop);
