// Reading state images: the header, the checks and the unpacked blocks. Nothing here touches the
// machine, so the checks can run (and be fuzzed) on their own.
#include "host/states/state_image.h"

#include "host/media/zlib_codec.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "state files are little-endian");

namespace
{
// Inflates exactly `rawSize` bytes from `stored`; false when the stream is damaged or of
// another size.
bool InflateExact(std::vector<uint8_t>& out, const uint8_t* stored, size_t storedSize, uint32_t rawSize)
{
  out.assign(rawSize, 0);
  size_t written = 0;
  if (Zlib_Inflate(out.data(), stored, storedSize, rawSize, kZlibWindowBits, written) != 0 || written != rawSize)
  {
    out.clear();
    return false;
  }
  return true;
}

// Unpacks a block of `stored` bytes: raw when the sizes are equal, else a zlib stream.
bool UnpackBlock(std::vector<uint8_t>& out, const uint8_t* stored, uint32_t storedSize, uint32_t rawSize)
{
  if (storedSize == rawSize)
  {
    out.assign(stored, stored + storedSize);
    return true;
  }
  return InflateExact(out, stored, storedSize, rawSize);
}

// The trailing block behind the main block; sizes of 0 mean a raw stream to the end.
void DecodeTrailing(const uint8_t* image, size_t size, const SSaveStateHeader& header, std::vector<uint8_t>& out)
{
  out.clear();
  const size_t start = size_t(kStateHeaderBytes) + header.mainStoredSize;
  if (start >= size)
    return;
  const size_t behind = size - start;
  size_t stored = header.trailingStoredSize;
  size_t raw = header.trailingRawSize;
  if (stored == 0)
    stored = raw = behind;
  if (stored > behind || raw > kStateMaxRawBytes)
    return;
  if (!UnpackBlock(out, image + start, uint32_t(stored), uint32_t(raw)))
    out.clear();
}
} // namespace

const char* State_RefusalText(EStateRefusal reason)
{
  switch (reason)
  {
  case EStateRefusal::None: return "accepted";
  case EStateRefusal::NoContent: return "no content is running";
  case EStateRefusal::NotAState: return "not a state";
  case EStateRefusal::OtherContent: return "other content or machine";
  case EStateRefusal::Damaged: return "damaged";
  case EStateRefusal::TooLarge: return "too large";
  case EStateRefusal::Refused: return "the machine refused it";
  case EStateRefusal::Missing: return "no such file";
  case EStateRefusal::WriteFailed: return "could not be written";
  }
  return "refused";
}

bool State_ReadHeader(const uint8_t* image, size_t size, SSaveStateHeader& header)
{
  if (image == nullptr || size < kStateHeaderBytes)
    return false;
  std::memcpy(&header, image, kStateHeaderBytes);
  header.versionText[sizeof(header.versionText) - 1] = '\0';
  return header.magic == kStateMagic && header.version == kStateVersion;
}

EStateRefusal State_DecodeImageFor(const uint8_t* image, size_t size, bool wantTrailing, uint64_t gameId,
                                   uint64_t machineId, SDecodedState& out)
{
  out = SDecodedState{};
  SSaveStateHeader header;
  if (!State_ReadHeader(image, size, header))
    return EStateRefusal::NotAState;
  if (header.gameId != gameId || header.machineId != machineId)
    return EStateRefusal::OtherContent;
  if (size_t(kStateHeaderBytes) + header.mainStoredSize > size)
    return EStateRefusal::Damaged;
  if (header.mainRawSize > kStateMaxRawBytes)
    return EStateRefusal::TooLarge;
  std::memcpy(out.versionText, header.versionText, sizeof(out.versionText));
  if (!UnpackBlock(out.mainBlock, image + kStateHeaderBytes, header.mainStoredSize, header.mainRawSize))
    return EStateRefusal::Damaged;
  if (wantTrailing)
    DecodeTrailing(image, size, header, out.trailing);
  return EStateRefusal::None;
}

