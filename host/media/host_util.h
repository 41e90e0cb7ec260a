// Small host services that keep no state: hashing, picture fitting, text filters, number and
// address parsing, the edition name and the disc-image extension list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr uint64_t kFnv1a64OffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001B3ull;

/// FNV-1a 64 of len bytes continued from hash (host entries 28 and 29). Null data with len 0 is fine.
uint64_t Host_HashFNV1a64Continue(const void* data, uint64_t len, uint64_t hash);
/// FNV-1a 64 from the offset basis.
inline uint64_t Host_HashFNV1a64(const void* data, uint64_t len)
{
  return Host_HashFNV1a64Continue(data, len, kFnv1a64OffsetBasis);
}

/// Host entry 33: size of a srcW x srcH picture in a dstW x dstH area by scale mode (0 integer,
/// 1 unscaled, 2-4 times 2-4, 5 aspect fit, 6 stretch); other modes leave the outputs unchanged.
void Host_FitScaledSize(float* outW, float* outH, uint32_t mode, float srcW, float srcH, float dstW, float dstH);
/// Host entry 34: position of a w x h picture in an area by alignment mode (0 centre, 1-4 corners,
/// 5-8 edge centres); other modes give 0, 0.
void Host_AlignInRect(float* outX, float* outY, uint32_t mode, float w, float h, float areaW, float areaH,
                      float marginX, float marginY);

/// Host entry 47: four groups of 1-3 digits separated by '.' (or ':'), then the end or ':' and a
/// port. Group values are not range-checked.
bool Host_IsIPv4Address(const char* text);

/// Hexadecimal after "0x"/"0X" or "$" (at most 8 digits), else unsigned decimal; 0 for null,
/// empty text or text that does not start with a number. Decimal wraps modulo 2^32.
uint32_t Host_ParseNumberW(const char16_t* text);
/// The same for UTF-8 text, converted up to its first invalid sequence.
uint32_t Host_ParseNumber(const char* text);

/// Like the C library's wide-text to-int conversion: leading whitespace (space, tab, LF, CR),
/// an optional sign, decimal digits; 0 without digits. Saturates at the int32 range instead of
/// overflowing.
int32_t Host_ParseDecimalW(std::u16string_view text);

/// The edition's display name.
const char* Host_GetEditionName();
const char16_t* Host_GetEditionNameW();
/// The scheme of join links: the edition name in lower case ("<scheme>://joinmaster=<id>").
const std::string& Host_GetJoinLinkScheme();

/// The disc-image extensions (".cue", ".cdi", ".zorvimg"); built once, safe from any thread.
const std::vector<std::u16string>& Host_GetDiscImageExts();

inline constexpr size_t kHostTextBufferSize = 4096;

/// Copies src, replacing at each position the first pair whose non-empty find text starts there
/// and continuing after the found text. The result holds at most 4095 units; a replacement that
/// would pass 4094 units is dropped (its find text still skipped).
std::u16string Host_ReplaceTokens(std::u16string_view src,
                                  const std::vector<std::pair<std::u16string, std::u16string>>& pairs);

/// In every "***(" the '(' becomes '[', so user text cannot open on-screen markup.
void Host_EscapeMarkup(std::u16string& text);
void Host_EscapeMarkup(std::string& text);

/// The recent-files list, oldest first.
inline constexpr size_t kRecentFilesMax = 50;
/// Moves (or appends) path to the end; the oldest entries beyond the newest 50 go, all at once.
void RecentFiles_Add(std::vector<std::u16string>& list, std::u16string_view path);
