// The build-information text the update check fetches: "BUILD_INFO", the format number 1, then
// records, of which only "VERSION <text>" is read. The text is outside input and only parsed.
#pragma once

#include <cstddef>
#include <string>

/// Longest text a reply may have, in bytes.
inline constexpr size_t kBuildInfoMaxBytes = 4093;
/// Characters of a version text that count.
inline constexpr size_t kBuildInfoVersionChars = 15;

/// Reads the version named by `text` (stops at its first zero): false when "BUILD_INFO" or the
/// format number 1 is missing, or no non-empty version is named. A later VERSION replaces an
/// earlier one; `version` keeps the first 15 characters.
bool Update_ParseBuildInfo(const char* text, std::string& version);

enum class EUpdateResult
{
  kNoResult,   ///< no reply, too long, or not a build-information text
  kUpToDate,   ///< the reply names this program's version
  kAvailable,  ///< it names any other version (older ones too)
};

/// The result of a reply body of `size` bytes (1 to 4,093) against the program's version text;
/// both compare by their first 15 characters.
EUpdateResult Update_ResultOf(const void* body, size_t size, const char* programVersion);
