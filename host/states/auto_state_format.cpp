// The automatic state file's bytes: building them and taking them apart with every check. Nothing
// here reads files or touches the machine, so the reader can run (and be fuzzed) on its own.
#include "host/states/auto_state.h"

#include <cstring>

namespace
{
uint32_t PathBytes(const std::u16string& path)
{
  return path.empty() ? 0 : uint32_t((path.size() + 1) * sizeof(char16_t));
}

void AppendPath(std::vector<uint8_t>& out, const std::u16string& path)
{
  if (path.empty())
    return;
  const size_t at = out.size();
  out.resize(at + PathBytes(path), 0);
  std::memcpy(out.data() + at, path.data(), path.size() * sizeof(char16_t));
}

bool Inside(uint64_t offset, uint64_t length, size_t size)
{
  return offset <= size && length <= size - offset;
}

// A stored path: inside the file, whole units, a zero unit at its end and none before, at most
// kAutoStateMaxPathUnits units. A size of 0 is no path.
bool ReadPath(const uint8_t* bytes, size_t size, uint32_t offset, uint32_t length, std::u16string& out)
{
  out.clear();
  if (length == 0)
    return true;
  if (!Inside(offset, length, size) || length % 2 != 0)
    return false;
  const size_t units = length / 2;
  if (units - 1 > kAutoStateMaxPathUnits)
    return false;
  out.resize(units);
  std::memcpy(out.data(), bytes + offset, length);
  if (out.back() != u'\0')
    return false;
  out.pop_back();
  return out.find(u'\0') == std::u16string::npos;
}
} // namespace

std::vector<uint8_t> State_BuildAutoState(const std::vector<uint8_t>& image, const std::u16string& cartPath,
                                          const std::u16string& discPath)
{
  SAutoStateHeader header;
  header.imageSize = uint32_t(image.size());
  header.cartPathSize = PathBytes(cartPath);
  header.cartPathOffset = kAutoStateHeaderBytes + header.imageSize;
  header.discPathSize = PathBytes(discPath);
  header.discPathOffset = header.cartPathOffset + header.cartPathSize;
  std::vector<uint8_t> out(size_t(header.discPathOffset) + header.discPathSize, 0);
  std::memcpy(out.data(), &header, kAutoStateHeaderBytes);
  if (!image.empty())
    std::memcpy(out.data() + kAutoStateHeaderBytes, image.data(), image.size());
  out.resize(header.cartPathOffset);
  AppendPath(out, cartPath);
  AppendPath(out, discPath);
  return out;
}

bool State_ParseAutoState(const uint8_t* bytes, size_t size, SAutoStateContents& out)
{
  out = SAutoStateContents{};
  if (bytes == nullptr || size < kAutoStateMinBytes || size > kAutoStateMaxBytes)
    return false;
  SAutoStateHeader header;
  std::memcpy(&header, bytes, kAutoStateHeaderBytes);
  if (header.magic != kAutoStateMagic || header.version != kAutoStateVersion ||
      !Inside(header.imageOffset, header.imageSize, size))
    return false;
  if (!ReadPath(bytes, size, header.cartPathOffset, header.cartPathSize, out.cartPath) ||
      !ReadPath(bytes, size, header.discPathOffset, header.discPathSize, out.discPath))
    return false;
  out.image.assign(bytes + header.imageOffset, bytes + header.imageOffset + header.imageSize);
  return true;
}
