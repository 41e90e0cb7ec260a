// The .mrq companion readers and the information panel's text.
#include "host/menu/menu_content_info.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/image_codec.h"
#include "host/menu/menu_services.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <iterator>

namespace
{
// Gathers what the menu shows about a content file and formats it as text. Menu_FileInfoJob
// identifies the file, tries a picture beside it, then reads the companion, whose two layouts
// differ only in the offsets held here. Menu_FormatContentInfo turns the finished block into panel
// or plain text. The job writes `ready` last, so a reader must check it before using the other
// fields.
struct SMrqLayout
{
  size_t title, titleLength, developer, publisher, year, picture;
};
constexpr SMrqLayout kLayoutA = {4, 42, 46, 70, 94, 108};
constexpr SMrqLayout kLayoutB = {4, 48, 52, 76, 100, 114};
// 88 x 124 pixels of 2 bytes make 21824 bytes, so layout A needs at least 21932 bytes and layout B
// 21938.
constexpr size_t kPictureBytes = size_t(kMrqPictureWidth) * kMrqPictureHeight * 2;

// A NUL-padded UTF-8 field, up to its first NUL; broken text keeps what came before the fault.
std::u16string Field(const uint8_t* data, size_t offset, size_t length)
{
  const char* text = reinterpret_cast<const char*>(data + offset);
  const size_t n = std::find(text, text + length, '\0') - text;
  return Str_Utf8PrefixToUtf16(std::string_view(text, n));
}

void Read(SMenuContentInfo& info, const uint8_t* data, size_t length, const SMrqLayout& layout)
{
  // The picture lies after all the text fields, so this one check covers every read below.
  if (data == nullptr || length < layout.picture + kPictureBytes)
    return;
  info.title = Field(data, layout.title, layout.titleLength);
  info.developer = Field(data, layout.developer, 24);
  info.publisher = Field(data, layout.publisher, 24);
  info.releaseYear = Field(data, layout.year, 4);
  info.hasMrqInfo = 1;
  // Keeps a picture already loaded, which is how the ".png" wins over the companion's.
  if (info.image)
    return;
  const size_t pixels = size_t(kMrqPictureWidth) * kMrqPictureHeight;
  info.image = std::make_unique<uint8_t[]>(pixels * 4);
  const uint8_t* in = data + layout.picture;
  for (size_t i = 0; i < pixels; ++i)
    Menu_DecodeMrqPixel(uint16_t(in[2 * i] << 8 | in[2 * i + 1]), info.image.get() + 4 * i);
  info.imageWidth = kMrqPictureWidth;
  info.imageHeight = kMrqPictureHeight;
}

// Works on its own copy, so the block keeps the text as read for the plain form.
std::u16string Inert(std::u16string text)
{
  TextSys_NeutraliseMarkup(text.data());
  return text;
}

// Falls back to the key itself, so a row is never without a label.
const char16_t* Label(CZorvaneTextSystem* textSystem, const char16_t* key)
{
  const char16_t* text = textSystem ? TextSys_GetString(textSystem, key, true) : nullptr;
  return text ? text : key;
}
} // namespace

void Menu_DecodeMrqPixel(uint16_t pixel, uint8_t out[4])
{
  // Widens each channel to 8 bits by repeating its top bits below, so full scale stays full: red
  // 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
  const uint32_t r = pixel >> 11 & 0x1F, b = pixel >> 6 & 0x1F, g = pixel & 0x3F;
  out[0] = uint8_t(r << 3 | r >> 2);
  out[1] = uint8_t(g << 2 | g >> 4);
  out[2] = uint8_t(b << 3 | b >> 2);
  out[3] = 255;
}

void Menu_ReadMrqInfoA(SMenuContentInfo& info, const uint8_t* data, size_t length)
{
  Read(info, data, length, kLayoutA);
}

void Menu_ReadMrqInfoB(SMenuContentInfo& info, const uint8_t* data, size_t length)
{
  Read(info, data, length, kLayoutB);
}

void Menu_ReadMrqInfo(SMenuContentInfo& info, const uint8_t* data, size_t length)
{
  if (length == kMrqLayoutALength)
    Menu_ReadMrqInfoA(info, data, length);
  else
    Menu_ReadMrqInfoB(info, data, length);
}

std::u16string Menu_FormatContentInfo(const SMenuContentInfo& info, CZorvaneTextSystem* textSystem, bool plain)
{
  const char16_t* kLine = plain ? u"%ls: %ls\n" : u"%ls: ***(color=[1.0,1.0,0.0])*%ls***(color=default)*\n";
  auto shown = [plain](const std::u16string& text) { return plain ? text : Inert(text); };
  std::u16string lines;
  // The four texts count only while hasMrqInfo is set; the job clears that flag but not the texts.
  if (info.hasMrqInfo)
  {
    const std::pair<const char16_t*, const std::u16string*> rows[] = {
      {u"STR_TITLE", &info.title},
      {u"STR_DEVELOPER", &info.developer},
      {u"STR_PUBLISHER", &info.publisher},
      {u"STR_RELYEAR", &info.releaseYear},
    };
    char16_t line[512];
    for (const auto& [key, value] : rows)
    {
      Fmt_FormatW(line, std::size(line), kLine, Label(textSystem, key), shown(*value).c_str());
      lines += line;
    }
  }
  // The buffer is static, so two calls must not run at once. The return copies it into a string.
  static char16_t text[4096];
  Fmt_FormatW(text, std::size(text),
              plain ? u"%ls\n%ls%ls (FNV-1a): %016llX\n%ls: %.02f MB"
                    : u"%ls\n%ls%ls (FNV-1a): ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*\n%ls: "
                      u"***(color=[1.0,1.0,0.0])*%.02f MB***(color=default)*",
              shown(info.fileName).c_str(), lines.c_str(), Label(textSystem, u"STR_HASH"),
              static_cast<unsigned long long>(info.contentId), Label(textSystem, u"STR_SIZE"),
              double(info.size) / 1024.0 / 1024.0);
  return text;
}

void Menu_FileInfoJob(SMenuContentInfo& info)
{
  {
    // The inner scope closes the file again before identifyContent gets its path.
    CZorvaneFile file;
    if (!file.Open(info.path, CZorvaneFile::kModeRead))
      return;
  }
  const SMenuServices& services = Menu_GetServices();
  uint64_t id = 0, size = 0;
  if (!services.identifyContent(info.path.c_str(), &id, &size))
    return;
  info.contentId = id;
  // Sizes that don't fit 32 bits are held at the maximum, which the panel shows as 4096.00 MB.
  info.size = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
  info.image.reset();
  info.imageWidth = info.imageHeight = 0;
  info.hasMrqInfo = 0;

  // A picture beside the content wins over the companion's.
  const std::u16string png = File_StripExtension(info.path) + u".png";
  std::vector<uint8_t> bytes;
  uint64_t pngSize = 0;
  if (File_Exists(png) && File_ReadAll(bytes, pngSize, png, kContentInfoMaxPreviewBytes))
  {
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    if (Png_DecodeToRGBA(&pixels, bytes.data(), int32_t(bytes.size()), 4, &width, &height))
    {
      const size_t n = size_t(width) * height * 4;
      // The pixels are copied because the decoder's block is released with std::free, while the
      // unique_ptr uses delete[].
      info.image = std::make_unique<uint8_t[]>(n);
      std::memcpy(info.image.get(), pixels, n);
      info.imageWidth = int32_t(width);
      info.imageHeight = int32_t(height);
    }
    std::free(pixels);
  }
  // Reuses the buffer that held the PNG. It runs after the preview, so Read can see whether a
  // picture is still needed.
  if (services.loadMrqCompanion(bytes, info.path.c_str()))
    Menu_ReadMrqInfo(info, bytes.data(), bytes.size());
  info.fileName = File_GetFileName(info.path);
  // The release store makes all the writes above visible to a thread that reads `ready` with
  // acquire order.
  info.ready.store(1, std::memory_order_release);
}
