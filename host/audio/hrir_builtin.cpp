// The built-in impulse-response set: packed into the program at build time, unpacked on first use.
#include "host/audio/spatial_private.h"

#include "host/media/zlib_codec.h"

#include "kBuiltInHrirPack.h"

#include <vector>

namespace
{
std::vector<uint8_t> Unpack()
{
  const SEmbeddedFile& file = kBuiltInHrirPack_builtin_hrir;
  std::vector<uint8_t> blob(file.inflatedSize);
  size_t written = 0;
  if (Zlib_Inflate(blob.data(), file.data, file.storedSize, blob.size(), 15, written) != 0 || written != blob.size())
    blob.clear();
  return blob;
}
} // namespace

void Spatial_BuiltInSet(const void** data, uint32_t* size)
{
  static const std::vector<uint8_t> s_blob = Unpack();
  *data = s_blob.empty() ? nullptr : s_blob.data();
  *size = uint32_t(s_blob.size());
}
