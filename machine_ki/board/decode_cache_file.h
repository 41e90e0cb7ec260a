// Reading the decode-cache file's runs (the machine applies them; fuzz targets parse them).
#pragma once

#include "machine_ki/board/ki_cpu_port.h"

#include <cstdint>
#include <span>
#include <vector>

/// The file's layout: a 16-byte header, then runs of a u16 count, a u32 first word index and
/// 12-byte words.
namespace kicache
{
inline constexpr uint64_t kCacheMagic = 0xFA57A55BC6969696ull;
inline constexpr uint32_t kCacheVersion = 3;
inline constexpr uint32_t kCacheEntries = 0x240000;
inline constexpr uint32_t kMaxRun = 65535;
inline constexpr uint32_t kFirstRomWord = 0x880000 / 4; // the boot ROM's first word in the memory image
inline constexpr uint32_t kDecodedFlag = 0x001;
inline constexpr uint32_t kBlockFlag = 0x080;
inline constexpr uint32_t kBreakpointFlags = 0x600;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kWordBytes = 12;

} // namespace kicache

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
