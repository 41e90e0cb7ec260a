// Screenshots of the emulated picture: the next file name and the TGA writer.
#pragma once

#include <cstdint>
#include <string>

/// The next screenshot path: "game<content id>_screen<counter>.tga" in the user data folder, the
/// counter counting from 0 in each run. Main thread.
std::u16string Screenshot_FileName();
/// The next name takes counter 0 again, as in a new run. Main thread.
void Screenshot_ResetCounter();
/// Writes RGBA8 `pixels` (rows top-down) as an uncompressed 24-bit TGA to `path` (through a
/// temporary file renamed into place). False when it could not be written, for null pixels and
/// for a side of 0 or above 65535; the file at `path` is then unchanged.
bool Screenshot_WriteTGA(const std::u16string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
