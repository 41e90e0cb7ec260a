// Save-state images: the 88-byte header, the main block (the machine's state with the host's own
// section behind it, deflated when that helps) and an optional trailing block (a movie's input
// stream). The same layout heads slot files, movie files, the automatic state and the images
// held in memory. Main thread, or the thread that runs a state transfer.
//
// Deliberate deviations:
// - A machine state larger than the machine's stated maximum is saved again into a buffer of
//   the size it asked for (up to kStateMaxRawBytes); compression reads only the bytes written.
// - Sizes read from an image are checked before any buffer is made: a raw main block above
//   kStateMaxRawBytes is refused, a raw trailing block above it is dropped.
// - Every check (ids, sizes, the inflated main block) passes before anything is handed on or
//   applied, so a refused image leaves the machine and any recording untouched.
#pragma once

#include "host/run/emu_runner.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint64_t kStateMagic = 0x8198008C057D00D5ull;
inline constexpr uint32_t kStateVersion = 66668;
inline constexpr uint32_t kStateHeaderBytes = 88;
/// Largest raw main or trailing block accepted from an image (256 MiB).
inline constexpr uint32_t kStateMaxRawBytes = 256u << 20;

/// The header at the start of every state image, slot file and movie file; little-endian.
struct SSaveStateHeader
{
  uint64_t magic = kStateMagic;
  uint32_t version = kStateVersion;
  uint32_t reserved0 = 0;
  uint64_t gameId = 0;
  uint64_t machineId = 0;
  uint32_t mainStoredSize = 0;
  uint32_t mainRawSize = 0; ///< equal to the stored size: the block is stored raw
  uint32_t trailingStoredSize = 0; ///< 0: unknown (a raw stream running to the end)
  uint32_t trailingRawSize = 0;
  char versionText[16] = {}; ///< zero-padded; byte 15 is read as a terminator
  uint8_t reserved1[24] = {};
};
static_assert(sizeof(SSaveStateHeader) == 88);
static_assert(offsetof(SSaveStateHeader, version) == 8 && offsetof(SSaveStateHeader, gameId) == 16);
static_assert(offsetof(SSaveStateHeader, machineId) == 24 && offsetof(SSaveStateHeader, mainStoredSize) == 32);
static_assert(offsetof(SSaveStateHeader, mainRawSize) == 36 && offsetof(SSaveStateHeader, trailingStoredSize) == 40);
static_assert(offsetof(SSaveStateHeader, trailingRawSize) == 44 && offsetof(SSaveStateHeader, versionText) == 48);
static_assert(offsetof(SSaveStateHeader, reserved1) == 64);

/// Why an image was refused.
enum class EStateRefusal : int32_t
{
  None = 0,
  NoContent,    ///< no runner or no content loaded
  NotAState,    ///< shorter than a header, or another magic or version
  OtherContent, ///< another content's or another machine's state
  Damaged,      ///< the main block is cut short or does not inflate to its size
  TooLarge,     ///< the raw main block is above kStateMaxRawBytes, or the capture did not fit
  Refused,      ///< the machine did not take the state
  Missing,      ///< the file does not exist
  WriteFailed,  ///< the file could not be written whole
};

/// A short English phrase for `reason` ("not a state", "damaged", ...).
const char* State_RefusalText(EStateRefusal reason);

/// An image checked and unpacked, ready to apply.
struct SDecodedState
{
  std::vector<uint8_t> mainBlock; ///< the raw main block
  std::vector<uint8_t> trailing;  ///< the raw trailing block; empty when none or unreadable
  char versionText[16] = {};
};

/// Captures the machine behind `header` (game id, machine id, version text, main sizes filled).
/// Returns the stored block (`compressed` when deflating made it smaller, else `raw`), or null
/// when there is no machine or the state is larger than kStateMaxRawBytes. Both buffers are
/// replaced.
const std::vector<uint8_t>* State_CompressMachineState(std::vector<uint8_t>& raw, std::vector<uint8_t>& compressed,
                                                       SSaveStateHeader& header, CZorvaneEmuRunner& runner);
/// Captures the running content into `image` (header and stored main block). Returns the size,
/// 0 (image empty) without a runner or content or when the capture failed.
size_t State_CaptureImage(std::vector<uint8_t>& image);
/// The header of an image of `size` bytes, when it has a full one with the right magic and
/// version.
bool State_ReadHeader(const uint8_t* image, size_t size, SSaveStateHeader& header);
/// Checks an image against the given ids and unpacks it; with `wantTrailing` the trailing block too.
EStateRefusal State_DecodeImageFor(const uint8_t* image, size_t size, bool wantTrailing, uint64_t gameId,
                                   uint64_t machineId, SDecodedState& out);
/// Checks an image against the running content and unpacks it; with `wantTrailing` the trailing
/// block too. Nothing is changed anywhere.
EStateRefusal State_DecodeImage(const uint8_t* image, size_t size, bool wantTrailing, SDecodedState& out);
/// Applies a decoded image: stops a recording movie, loads the machine under its lock, and
/// restarts the audio output. Without `forMovie` the machine hears that its script hooks may
/// have changed.
EStateRefusal State_ApplyDecoded(const SDecodedState& state, bool forMovie);
/// Decodes and applies an image. `trailing` and `versionText` (16 bytes) may be null; when
/// `trailing` is given it receives the trailing block (empty when none could be read).
bool State_ApplyImage(const uint8_t* image, size_t size, std::vector<uint8_t>* trailing, char* versionText,
                      EStateRefusal* reason = nullptr);
