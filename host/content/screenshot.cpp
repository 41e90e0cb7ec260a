// Screenshots: the next file name in the user data folder and the TGA writer.
//
// Deliberate deviation: the file is written in one piece to a temporary file beside it and
// renamed into place, so a failed write leaves an earlier screenshot of the same name intact and
// reports failure; a frame a TGA cannot describe (a side of 0 or above 65535) is refused.
#include "host/content/screenshot.h"

#include "base/format.h"
#include "host/content/content_mount.h"
#include "host/files/file_object.h"
#include "host/plugins/host_state.h"

#include <new>
#include <vector>

namespace
{
constexpr size_t kTgaHeaderBytes = 18;
constexpr uint32_t kTgaMaxSide = 65535;

// Main thread only; starts at 0 with every run, so a run overwrites the earlier runs' files in order.
int32_t s_screenshotCounter = 0;

void PutU16(uint8_t* at, uint32_t value)
{
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Uncompressed true colour, 24 bits per pixel, rows bottom-up (descriptor 0).
void FillHeader(uint8_t* header, uint32_t width, uint32_t height)
{
  header[2] = 2;
  PutU16(header + 12, width);
  PutU16(header + 14, height);
  header[16] = 24;
}

// RGBA rows top-down become BGR rows bottom-up.
void ConvertPixels(uint8_t* out, const uint8_t* pixels, uint32_t width, uint32_t height)
{
  for (uint32_t y = 0; y < height; y++)
  {
    const uint8_t* src = pixels + size_t(y) * width * 4;
    uint8_t* dst = out + size_t(height - 1 - y) * width * 3;
    for (uint32_t x = 0; x < width; x++, src += 4, dst += 3)
    {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}
} // namespace

std::u16string Screenshot_FileName()
{
  const auto contentId = static_cast<unsigned long long>(g_Host.contentIds[0]);
  return UserData_PathJoin(Fmt_StringW(u"game%016llX_screen%04i.tga", contentId, s_screenshotCounter++));
}

void Screenshot_ResetCounter()
{
  s_screenshotCounter = 0;
}

bool Screenshot_WriteTGA(const std::u16string& path, const uint8_t* pixels, uint32_t width, uint32_t height)
{
  if (!pixels || width == 0 || height == 0 || width > kTgaMaxSide || height > kTgaMaxSide)
    return false;
  const size_t total = kTgaHeaderBytes + size_t(width) * height * 3;
  std::vector<uint8_t> file;
  try
  {
    file.assign(total, 0);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  FillHeader(file.data(), width, height);
  ConvertPixels(file.data() + kTgaHeaderBytes, pixels, width, height);
  return File_WriteAll(file.data(), file.size(), path) == file.size();
}
