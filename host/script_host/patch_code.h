// Patch codes: a memory-patch record packed into a short printable code and read back. Every
// number takes as many bits as its size class needs; the packed bits are scrambled with a fixed
// mask and written six bits to a character, from an alphabet without quotes or the backslash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The record as scripts keep it (40 bytes in VM memory, little-endian).
struct SPatchCodeRecord
{
  int32_t kind = 0;  // 0 to 3
  int32_t width = 0; // 1, 2, 4 or 8
  uint64_t address = 0;
  uint64_t compare = 0; // the address itself for kind 2
  uint64_t third = 0;   // kinds 1 and 3
  uint64_t value = 0;
  bool operator==(const SPatchCodeRecord&) const = default;
};
static_assert(sizeof(SPatchCodeRecord) == 40);

/// Size class of v: 0 for 0, then 1-6 for at most 4, 8, 12, 16, 24 and 32 significant bits, and
/// 7 (a 64-bit field) for anything longer.
uint32_t Patch_SizeClass(uint64_t v);

/// Longest code a record makes, in characters (280 bits at most).
inline constexpr size_t kPatchCodeMaxChars = 47;
/// Longest text read as one code.
inline constexpr size_t kPatchCodeMaxRead = 85;

/// The code of a record, or nullopt for a kind other than 0-3 or a width other than 1, 2, 4, 8.
std::optional<std::string> Patch_Encode(const SPatchCodeRecord& record);
/// The record of a code, or nullopt when the code is empty, too long, holds a character outside
/// the alphabet, or its kind or markers are wrong. Letters are read without regard to case.
std::optional<SPatchCodeRecord> Patch_Decode(std::string_view code);
