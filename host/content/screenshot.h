// Screenshots of the emulated picture: the next file name and the TGA writer.
#pragma once

#include <cstdint>
#include <string>

/// The next screenshot path: "game<content id>_screen<counter>.tga" in the user data folder.
std::u16string Screenshot_FileName();
/// Writes RGBA8 `pixels` as an uncompressed 24-bit TGA to `path` (through a temporary file
/// renamed into place). False when it could not be written.
bool Screenshot_WriteTGA(const std::u16string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
