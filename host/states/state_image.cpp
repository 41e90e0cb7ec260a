// Save-state images: capture, checks and apply.
#include "host/states/state_image.h"

#include "host/content/content_capture.h"
#include "host/content/content_load.h"
#include "host/media/zlib_codec.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/host_runner.h"
#include "host/states/movie.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

static_assert(std::endian::native == std::endian::little, "state files are little-endian");

namespace
{
// Deflate level 1: saving is on the player's time, so speed matters more than size.
constexpr int kStateDeflateLevel = 1;
constexpr size_t kDeflateSlack = 256;

uint64_t CurrentMachineHash()
{
  const SMachineApi* api = Host_GetMachineApi();
  return (api != nullptr && api->MachineApi_GetMachineHash != nullptr) ? api->MachineApi_GetMachineHash() : 0;
}

bool HasRunningContent()
{
  return Host_GetRunner() != nullptr && Host_HasContent();
}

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

void ResetRewindRing()
{
  // Stand-in: the state ring is emptied here, under its own lock, once it exists.
}

void TellNetplayStateLoaded()
{
  // Stand-in: a netplay session resets its sync state and hears of the load here once it exists.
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

const std::vector<uint8_t>* State_CompressMachineState(std::vector<uint8_t>& raw, std::vector<uint8_t>& compressed,
                                                       SSaveStateHeader& header, CZorvaneEmuRunner& runner)
{
  compressed.clear();
  std::memcpy(header.versionText, g_Host.versionText, sizeof(header.versionText));
  header.versionText[sizeof(header.versionText) - 1] = '\0';
  header.gameId = g_Host.contentIds[0];
  header.machineId = CurrentMachineHash();
  if (!Host_CaptureMachineStateGrowing(runner, Host_GetMachineApi(), raw, kStateMaxRawBytes))
    return nullptr;
  const uint32_t rawSize = uint32_t(raw.size());
  header.mainRawSize = rawSize;
  compressed.resize(raw.size() + kDeflateSlack);
  const int64_t packed =
      Zlib_Deflate(compressed.data(), raw.data(), raw.size(), kStateDeflateLevel, kZlibWindowBits, compressed.size());
  // A failed deflate (-1) compares as huge, so the block stays raw.
  if (uint64_t(packed) < rawSize)
  {
    compressed.resize(size_t(packed));
    header.mainStoredSize = uint32_t(packed);
    return &compressed;
  }
  compressed.clear();
  header.mainStoredSize = rawSize;
  return &raw;
}

size_t State_CaptureImage(std::vector<uint8_t>& image)
{
  image.clear();
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr || !Host_HasContent())
    return 0;
  SSaveStateHeader header;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> compressed;
  const std::vector<uint8_t>* stored = State_CompressMachineState(raw, compressed, header, *runner);
  if (stored == nullptr)
    return 0;
  image.resize(kStateHeaderBytes + stored->size());
  std::memcpy(image.data(), &header, kStateHeaderBytes);
  std::memcpy(image.data() + kStateHeaderBytes, stored->data(), stored->size());
  return image.size();
}

bool State_ReadHeader(const uint8_t* image, size_t size, SSaveStateHeader& header)
{
  if (image == nullptr || size < kStateHeaderBytes)
    return false;
  std::memcpy(&header, image, kStateHeaderBytes);
  header.versionText[sizeof(header.versionText) - 1] = '\0';
  return header.magic == kStateMagic && header.version == kStateVersion;
}

EStateRefusal State_DecodeImage(const uint8_t* image, size_t size, bool wantTrailing, SDecodedState& out)
{
  out = SDecodedState{};
  if (!HasRunningContent())
    return EStateRefusal::NoContent;
  SSaveStateHeader header;
  if (!State_ReadHeader(image, size, header))
    return EStateRefusal::NotAState;
  if (header.gameId != g_Host.contentIds[0] || header.machineId != CurrentMachineHash())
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

EStateRefusal State_ApplyDecoded(const SDecodedState& state, bool forMovie)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr || !Host_HasContent())
    return EStateRefusal::NoContent;
  Movie_StopRecording();
  std::lock_guard lock(runner->MachineLock());
  // The machine reads through a writable pointer; it gets its own copy.
  std::vector<uint8_t> block = state.mainBlock;
  SMachineStateBuffer buffer{block.data(), uint32_t(block.size()), 0, 0};
  if (!runner->LoadState(&buffer))
    return EStateRefusal::Refused;
  ResetRewindRing();
  TellNetplayStateLoaded();
  if (!forMovie)
  {
    if (CZorvaneMachineBase* machine = runner->GetMachine())
      machine->OnScriptHooksChanged();
  }
  Host_RestartAudioOutput();
  return EStateRefusal::None;
}

bool State_ApplyImage(const uint8_t* image, size_t size, std::vector<uint8_t>* trailing, char* versionText,
                      EStateRefusal* reason)
{
  SDecodedState state;
  EStateRefusal result = State_DecodeImage(image, size, trailing != nullptr, state);
  if (result == EStateRefusal::None)
    result = State_ApplyDecoded(state, trailing != nullptr);
  if (reason != nullptr)
    *reason = result;
  if (result != EStateRefusal::None)
    return false;
  if (versionText != nullptr)
    std::memcpy(versionText, state.versionText, sizeof(state.versionText));
  if (trailing != nullptr)
    *trailing = std::move(state.trailing);
  return true;
}
