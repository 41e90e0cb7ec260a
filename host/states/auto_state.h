// The automatic state: at shut-down the running content's paths and a state image go into one
// file in the user data folder, so the next start can offer to resume there. Main thread.
//
// Deliberate deviations:
// - The file is written through a temporary file and renamed into place; the write succeeds
//   only when every byte landed, so a failure keeps the previous session's file.
// - Each stored path must lie inside the file, end in a zero unit and hold at most 4,095 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint64_t kAutoStateMagic = 0x819F47C47FACE666ull;
inline constexpr uint32_t kAutoStateVersion = 1;
inline constexpr uint32_t kAutoStateHeaderBytes = 48;
/// Accepted file sizes: more than the header, less than 300 MiB.
inline constexpr uint64_t kAutoStateMinBytes = 49;
inline constexpr uint64_t kAutoStateMaxBytes = 314572799;
/// Longest stored path in UTF-16 units, terminator excluded.
inline constexpr size_t kAutoStateMaxPathUnits = 4095;

struct SAutoStateHeader
{
  uint64_t magic = kAutoStateMagic;
  uint32_t version = kAutoStateVersion;
  uint32_t imageSize = 0;
  uint32_t imageOffset = kAutoStateHeaderBytes;
  uint32_t cartPathSize = 0; ///< bytes, terminator included; 0 when none
  uint32_t cartPathOffset = 0;
  uint32_t discPathSize = 0;
  uint32_t discPathOffset = 0;
  uint32_t reserved0 = 0;
  uint64_t reserved1 = 0;
};
static_assert(sizeof(SAutoStateHeader) == 48);

/// What a valid file holds.
struct SAutoStateContents
{
  std::vector<uint8_t> image;
  std::u16string cartPath;
  std::u16string discPath;
};

/// The file's path in the user data folder.
std::u16string State_AutoStatePath();
/// Builds the file's bytes.
std::vector<uint8_t> State_BuildAutoState(const std::vector<uint8_t>& image, const std::u16string& cartPath,
                                          const std::u16string& discPath);
/// Checks and takes apart the file's bytes; false when anything is out of place.
bool State_ParseAutoState(const uint8_t* bytes, size_t size, SAutoStateContents& out);

/// PreserveState is on and the file exists.
bool State_HasAutoState();
/// Writes the running content's automatic state (PreserveState on). True when written whole.
bool State_WriteAutoState();
/// Loads the stored content and applies the stored state.
bool State_LoadAutoState();
