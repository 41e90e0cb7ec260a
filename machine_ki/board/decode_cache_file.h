// Reading the decode-cache file's runs (the machine applies them; fuzz targets parse them).
#pragma once

#include "machine_ki/board/ki_cpu_port.h"

#include <cstdint>
#include <span>
#include <vector>

/// One stored run: consecutive decoded words from word index `first`.
struct SKICodeCacheRun
{
  uint32_t first;
  std::vector<SKICodeWord> words;
};

/// Parses a whole decode-cache file. False for a file that must not be used at all (header,
/// a run reaching the boot ROM or a run field outside the cache); a truncated last run ends the
/// file. Stored block and breakpoint flags are dropped.
bool KI_ParseCodeCache(std::span<const uint8_t> file, std::vector<SKICodeCacheRun>* runs);
