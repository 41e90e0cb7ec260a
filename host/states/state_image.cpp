// Save-state images: capture, checks and apply.
#include "host/states/state_image.h"

#include "host/content/content_capture.h"
#include "host/content/content_load.h"
#include "host/media/zlib_codec.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/states/movie.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
// Deflate level 1: saving is on the player's time, so speed matters more than size.
constexpr int kStateDeflateLevel = 1;
// Room for a stream that comes out longer than its input; a result no smaller than the raw state
// is thrown away anyway.
constexpr size_t kDeflateSlack = 256;

// Falls back to 0, as State_CompressMachineState does when it fills machineId, so a state captured
// without a machine hash still matches when it is decoded without one.
uint64_t CurrentMachineHash()
{
  const SMachineApi* api = Host_GetMachineApi();
  return (api != nullptr && api->MachineApi_GetMachineHash != nullptr) ? api->MachineApi_GetMachineHash() : 0;
}

bool HasRunningContent()
{
  return Host_GetRunner() != nullptr && Host_HasContent();
}

void ResetRewindRing()
{
  Run_ResetFrameRing();
}

} // namespace

// The result points at one of the caller's two vectors, so both must outlive its use. Magic,
// version and the trailing sizes stay as the caller's header has them. On null the ids and version
// text are already filled, but the main sizes are not.
const std::vector<uint8_t>* State_CompressMachineState(std::vector<uint8_t>& raw, std::vector<uint8_t>& compressed,
                                                       SSaveStateHeader& header, CZorvaneEmuRunner& runner)
{
  compressed.clear();
  std::memcpy(header.versionText, g_Host.versionText, sizeof(header.versionText));
  header.versionText[sizeof(header.versionText) - 1] = '\0';
  header.gameId = g_Host.contentIds[0];
  const SMachineApi* api = runner.GetMachineApi();
  header.machineId = (api != nullptr && api->MachineApi_GetMachineHash != nullptr) ? api->MachineApi_GetMachineHash() : 0;
  if (!Host_CaptureMachineStateGrowing(runner, api, raw, kStateMaxRawBytes))
    return nullptr;
  const uint32_t rawSize = uint32_t(raw.size());
  header.mainRawSize = rawSize;
  // Deflate writes only a little of this room when the state compresses well, so it is left
  // uninitialised: zero-filling it would touch every page of a buffer as large as the state.
  const size_t room = raw.size() + kDeflateSlack;
  const std::unique_ptr<uint8_t[]> packedRoom = std::make_unique_for_overwrite<uint8_t[]>(room);
  const int64_t packed = Zlib_Deflate(packedRoom.get(), raw.data(), raw.size(), kStateDeflateLevel, kZlibWindowBits, room);
  // A failed deflate (-1) compares as huge, so the block stays raw.
  if (uint64_t(packed) < rawSize)
  {
    compressed.assign(packedRoom.get(), packedRoom.get() + packed);
    // Stored must stay strictly below raw, because UnpackBlock takes equal sizes to mean an
    // uncompressed block: 1000 raw bytes packed to 999 are kept as a stream, packed to 1000 they
    // are stored raw.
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
  // The defaults supply magic, version and trailing sizes of 0; the image ends with its main
  // block, so DecodeTrailing finds nothing behind it.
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

EStateRefusal State_DecodeImage(const uint8_t* image, size_t size, bool wantTrailing, SDecodedState& out)
{
  // Cleared before the content check, so a NoContent result leaves no earlier state behind in
  // `out`.
  out = SDecodedState{};
  if (!HasRunningContent())
    return EStateRefusal::NoContent;
  return State_DecodeImageFor(image, size, wantTrailing, g_Host.contentIds[0], CurrentMachineHash(), out);
}

EStateRefusal State_ApplyDecoded(const SDecodedState& state, bool forMovie)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr || !Host_HasContent())
    return EStateRefusal::NoContent;
  Movie_StopRecording();
  // Held until the function returns, so the ring reset, the netplay call and the audio restart
  // also run under the lock.
  std::lock_guard lock(runner->MachineLock());
  // The machine reads through a writable pointer; it gets its own copy.
  std::vector<uint8_t> block = state.mainBlock;
  SMachineStateBuffer buffer{block.data(), uint32_t(block.size()), 0, 0};
  if (!runner->LoadState(&buffer))
    return EStateRefusal::Refused;
  ResetRewindRing();
  Run_NetplayStateLoaded();
  if (!forMovie)
  {
    if (CZorvaneMachineBase* machine = runner->GetMachine())
      machine->OnScriptHooksChanged();
  }
  Host_RestartAudioOutput();
  return EStateRefusal::None;
}

// Whether `trailing` is given decides two things: whether the trailing block is unpacked, and
// whether the load counts as a movie's, which skips OnScriptHooksChanged.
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
  // Both outputs are written only on success; after a refusal the caller's buffers keep what they
  // held.
  if (versionText != nullptr)
    std::memcpy(versionText, state.versionText, sizeof(state.versionText));
  if (trailing != nullptr)
    *trailing = std::move(state.trailing);
  return true;
}
