// Cartridge images: the built-in boot stub, plain files up to 256 MiB, and the first suitable
// entry of a ZIP archive.
#include "host/content/cart_zip.h"
#include "host/content/content_mount.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/plugins/plugin_choice.h"
#include "host/media/zlib_codec.h"

#include <span>
#include <string_view>

namespace
{
constexpr std::u16string_view kBootStubName = u"*VirtualCart_BootStub";
constexpr size_t kBootStubBytes = 16384;

// The boot stub as a zlib stream (made by gen_boot_stub.py beside this file). Inflated: bytes 0-1023
// 0xFF; 1024-1027 0x04; 1028-1035 00 80 20 00 00 00 00 00; 1036-8191 0xFF; 8192-8195 4E 71 60 FC;
// from 8196 to the end the pair 4E 71 (a header, then a no-operation loop that branches to itself).
constexpr uint8_t kBootStubStream[] = {
    0x78, 0xDA, 0xED, 0xD0, 0x49, 0x0D, 0x00, 0x20, 0x0C, 0x00, 0x41, 0x1E, 0x08, 0x41, 0x11, 0x1A, 0xB0,
    0x50, 0x07, 0x08, 0x27, 0xE1, 0x90, 0xD1, 0x30, 0xB3, 0x0E, 0x76, 0x6F, 0xE0, 0x57, 0xF5, 0x2A, 0xB3,
    0x95, 0xC7, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xAD, 0xC7, 0x58, 0x3D, 0x24, 0x49, 0x92,
    0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x52, 0xE6, 0x0E, 0xB4, 0x48, 0xC7, 0xDF,
};
static_assert(sizeof(kBootStubStream) == 66);

bool LoadBootStub(std::vector<uint8_t>& image)
{
  image.assign(kBootStubBytes, 0);
  size_t written = 0;
  if (Zlib_Inflate(image.data(), kBootStubStream, sizeof(kBootStubStream), image.size(), kZlibWindowBits, written) !=
          0 ||
      written != kBootStubBytes)
  {
    image.clear();
    return false;
  }
  return true;
}

bool IsCartExtension(const char16_t* extension)
{
  const SMachineApi* api = Host_GetMachineApi();
  return api != nullptr && api->MachineApi_IsCartExtension != nullptr && api->MachineApi_IsCartExtension(extension);
}

} // namespace

namespace
{
bool Refuse(const char** reason, const char* why)
{
  if (reason != nullptr)
    *reason = why;
  return false;
}
} // namespace

bool Cart_LoadImage(std::vector<uint8_t>& image, const char16_t* path, const char** reason)
{
  if (path != nullptr && path == kBootStubName)
    return LoadBootStub(image) || Refuse(reason, "the built-in cartridge does not unpack");
  image.clear();
  std::vector<uint8_t> file;
  uint64_t size = 0;
  if (path == nullptr)
    return Refuse(reason, "no file named");
  if (!File_ReadAll(file, size, path, kCartMaxBytes))
    return Refuse(reason, size > kCartMaxBytes ? "larger than the 256 MiB a cartridge may hold"
                                               : "the file does not exist or cannot be read");
  switch (Cart_ExtractZipEntry(image, std::span<const uint8_t>(file), IsCartExtension))
  {
  case ECartZipResult::NotZip: image = std::move(file); return true;
  case ECartZipResult::Extracted: return true;
  case ECartZipResult::NoEntry: break;
  }
  return Refuse(reason, "a ZIP archive without an entry the machine takes");
}

bool Cart_LoadMrqCompanion(std::vector<uint8_t>& out, const char16_t* contentPath)
{
  // A companion of 107 bytes or less holds nothing the readers take.
  constexpr size_t kMrqMinBytes = 108;
  out.clear();
  if (contentPath == nullptr || contentPath[0] == 0)
    return false;
  uint64_t size = 0;
  if (!File_ReadAll(out, size, File_StripExtension(contentPath) + u".mrq", kMrqMaxBytes) || out.size() < kMrqMinBytes)
  {
    out.clear();
    return false;
  }
  return true;
}
