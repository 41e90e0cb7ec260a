// Helpers shared by the configuration's source files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "host/config/config.h"

/// printf-style message to the installed logger (own format strings only: %s %i %u).
void Config_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// UTF-16 to UTF-8; on an unpaired surrogate `out` keeps the text before it and false is returned.
bool Config_Utf16PrefixToUtf8(std::u16string_view in, std::string& out);

/// Text of a fixed buffer up to its terminator (never past `width` units).
std::u16string_view Config_FixedText(const char16_t* buffer, size_t width);
/// Copies `text` into a buffer of `width` units with its terminator, cut so that no surrogate
/// pair is split.
void Config_CopyFixed(char16_t* buffer, size_t width, std::u16string_view text);

/// Uppercase hexadecimal of bytes, and back (false on odd length or other characters).
std::string Config_HexEncode(std::string_view bytes);
bool Config_HexDecode(std::string_view hex, std::string& bytes);
