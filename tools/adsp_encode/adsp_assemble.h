// Assembler-text front end of the instruction encoder: one line of ADSP-2100 family syntax in,
// one instruction word out, for the classes the encoder implements. Tests write programs as the
// published mnemonics read, and bad text comes back as an error message instead of a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace adspenc
{
/// Longest line accepted; a longer one is rejected before it is scanned.
inline constexpr size_t kMaxAssemblerLine = 256;

/// Assembles one instruction. On success stores the word and returns true; otherwise stores a
/// message in `error` (when not null) and leaves `word` alone.
bool Assemble(std::string_view line, uint32_t* word, std::string* error);
} // namespace adspenc
