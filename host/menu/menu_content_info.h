// What the menu shows about the highlighted content file: its name, id and size, the texts and
// picture of its ".mrq" companion, and the panel text built from them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CZorvaneTextSystem;

struct SMenuContentInfo
{
  std::atomic<uint8_t> ready{0}; ///< set last by the job; the main thread reads the rest only then
  std::u16string path;
  uint64_t contentId = 0;
  uint32_t size = 0; ///< 0xFFFFFFFF for 4 GiB or more
  std::u16string fileName;
  std::u16string title, developer, publisher, releaseYear;
  uint8_t hasMrqInfo = 0;
  std::unique_ptr<uint8_t[]> image; ///< RGBA8
  int32_t imageWidth = 0, imageHeight = 0;
};

/// A companion of exactly this length has layout A; any other length layout B.
inline constexpr size_t kMrqLayoutALength = 31788;
/// The companion's picture.
inline constexpr int32_t kMrqPictureWidth = 88;
inline constexpr int32_t kMrqPictureHeight = 124;

/// Fill the four texts (hasMrqInfo = 1) when `length` holds the layout, and the picture when the
/// block has none yet. A shorter companion changes nothing.
void Menu_ReadMrqInfoA(SMenuContentInfo& info, const uint8_t* data, size_t length);
void Menu_ReadMrqInfoB(SMenuContentInfo& info, const uint8_t* data, size_t length);
/// The layout by length, then its reader.
void Menu_ReadMrqInfo(SMenuContentInfo& info, const uint8_t* data, size_t length);
/// One big-endian picture pixel (red 15-11, blue 10-6, green 5-0) as R, G, B, A.
void Menu_DecodeMrqPixel(uint16_t pixel, uint8_t out[4]);
/// The panel text with markup (texts from the file have theirs made inert); with `plain`, the same
/// lines without any markup and with the texts as the file holds them (what Ctrl+C copies).
std::u16string Menu_FormatContentInfo(const SMenuContentInfo& info, CZorvaneTextSystem* textSystem,
                                      bool plain = false);

/// Previews larger than this are not read (the picture is only shown in a 256 x 256 box).
inline constexpr uint64_t kContentInfoMaxPreviewBytes = 16u * 1024 * 1024;

/// The menu worker's job: fills `info` for info.path (id and size, the ".png" preview, the ".mrq"
/// companion, the file name) and sets ready last. A file that does not open or is not identified
/// leaves the block not ready.
void Menu_FileInfoJob(SMenuContentInfo& info);
