// Finding and extracting the cartridge inside a ZIP archive held in memory. The archive comes from
// outside: every offset, size and count in it is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// Most bytes a cartridge image may have (the cap on a file read and on an extracted entry).
inline constexpr uint64_t kCartMaxBytes = uint64_t(256) << 20;

enum class ECartZipResult
{
  NotZip,    ///< no local header at the start or no end-of-central-directory record: a plain image
  Extracted, ///< the first suitable entry is in the output
  NoEntry,   ///< an archive without a usable entry
};

/// Walks the archive's central directory and extracts the first entry that is stored or deflated,
/// at least 129 compressed bytes long, lies inside the file, is not itself a ZIP and whose
/// extension `isCartExtension` accepts (null accepts none). Entries larger than `maxBytes`
/// uncompressed, or whose data does not inflate, are passed over. `out` is replaced only on
/// Extracted.
ECartZipResult Cart_ExtractZipEntry(std::vector<uint8_t>& out, std::span<const uint8_t> file,
                                    bool (*isCartExtension)(const char16_t* extension),
                                    uint64_t maxBytes = kCartMaxBytes);
