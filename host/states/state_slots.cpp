// Slot files: names, writing and reading.
#include "host/states/state_slots.h"

#include "base/format.h"
#include "base/log.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/content/content_mount.h"
#include "host/files/file_object.h"
#include "host/plugins/host_state.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"

#include <algorithm>
#include <cstring>

namespace
{
void LogRefusal(const std::u16string& path, EStateRefusal reason)
{
  Log_PrintfW(1, u"State file %ls refused: %s\n", path.c_str(), State_RefusalText(reason));
}

// A netplay host's clients get the checked state before it is applied here: its header and main
// block only (a movie's trailing data stays local).
void SendStateToPeers(const std::vector<uint8_t>& bytes)
{
  SSaveStateHeader header;
  if (!State_ReadHeader(bytes.data(), bytes.size(), header))
    return;
  // The header tells where the main block ends, and the cut falls there: a 5000-byte movie file
  // with 1000 stored main bytes sends 88 + 1000 = 1088. The min keeps the read inside the buffer.
  Run_SendStateToPeers(bytes.data(), std::min(bytes.size(), size_t(kStateHeaderBytes) + header.mainStoredSize));
}

// Returns false in every case, so a caller can store the reason and leave in one statement; a null
// `out` is allowed.
bool Fail(EStateRefusal* out, EStateRefusal reason)
{
  if (out != nullptr)
    *out = reason;
  return false;
}
} // namespace

// A slot outside 0 to 99 is pulled to the nearer end. With PerGameSlots on, id 0x1234 and slot 7,
// a state file is named "game0000000000001234_state007.zorvstate".
std::u16string State_SlotPath(const char16_t* kind, const char16_t* extension, int32_t slot)
{
  slot = std::clamp(slot, 0, kStateSlotCount - 1);
  if (g_Settings.System.PerGameSlots != 0)
  {
    const auto id = static_cast<unsigned long long>(g_Host.contentIds[0]);
    return UserData_PathJoin(Fmt_StringW(u"game%016llX_%ls%03i.%ls", id, kind, slot, extension));
  }
  return UserData_PathJoin(Fmt_StringW(u"%ls%03i.%ls", kind, slot, extension));
}

// The setting may hold a number out of range, so it is clamped on each read: 250 gives 99, -1
// gives 0.
int32_t State_CurrentSlot()
{
  return std::clamp(g_Settings.System.StateSlot, 0, kStateSlotCount - 1);
}

// Wraps from slot 99 to 0. It only computes the number and State_WriteSlotFile stores it, so
// State_ReadSlotForUndo can ask beforehand which file will be replaced.
int32_t State_NextSaveSlot()
{
  const int32_t slot = State_CurrentSlot();
  return g_Settings.System.SaveAutoIncr != 0 ? (slot + 1) % kStateSlotCount : slot;
}

std::u16string State_FileName()
{
  return State_SlotPath(u"state", u"zorvstate", State_CurrentSlot());
}

bool State_WriteSlotFile(bool forMovie, EStateRefusal* reason)
{
  if (Host_GetRunner() == nullptr || !Host_HasContent())
    return Fail(reason, EStateRefusal::NoContent);
  const bool advance = !forMovie && g_Settings.System.SaveAutoIncr != 0;
  // Must come before the path is built, since State_FileName reads the setting again and would
  // otherwise name the previous slot's file.
  if (advance)
    g_Settings.System.StateSlot = State_NextSaveSlot();
  const std::u16string path =
      forMovie ? State_SlotPath(u"recording", u"zorvmovie", State_CurrentSlot()) : State_FileName();
  std::vector<uint8_t> image;
  const bool captured = State_CaptureImage(image) != 0;
  // When the capture failed nothing is written, and the slot's file stays as it was.
  const bool written = captured && File_WriteAll(image.data(), image.size(), path) == image.size();
  if (advance)
  {
    if (CZorvaneConfig* config = Config_GetCurrent())
      Config_Save(*config);
  }
  // Missing content was ruled out at the top, so a failed capture is reported as TooLarge.
  if (!captured)
    return Fail(reason, EStateRefusal::TooLarge);
  if (!written)
    return Fail(reason, EStateRefusal::WriteFailed);
  if (reason != nullptr)
    *reason = EStateRefusal::None;
  return true;
}

bool State_ReadSlotFile(std::vector<uint8_t>* trailing, char* versionText, EStateRefusal* reason)
{
  if (Host_GetRunner() == nullptr || !Host_HasContent())
    return Fail(reason, EStateRefusal::NoContent);
  const std::u16string path =
      trailing != nullptr ? State_SlotPath(u"recording", u"zorvmovie", State_CurrentSlot()) : State_FileName();
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (!File_ReadAll(bytes, size, path, kStateSlotFileMaxBytes))
  {
    // A file that opened but was over the cap reports its size.
    const EStateRefusal why = size > kStateSlotFileMaxBytes ? EStateRefusal::TooLarge
                              : File_Exists(path)      ? EStateRefusal::NotAState
                                                       : EStateRefusal::Missing;
    LogRefusal(path, why);
    return Fail(reason, why);
  }
  SDecodedState state;
  // Decoding changes nothing outside `state`, so the image's checks are over before the peers or
  // the machine see it.
  EStateRefusal result = State_DecodeImage(bytes.data(), bytes.size(), trailing != nullptr, state);
  if (result == EStateRefusal::None)
  {
    SendStateToPeers(bytes);
    result = State_ApplyDecoded(state, trailing != nullptr);
  }
  if (result != EStateRefusal::None)
  {
    LogRefusal(path, result);
    return Fail(reason, result);
  }
  if (versionText != nullptr)
    std::memcpy(versionText, state.versionText, sizeof(state.versionText));
  if (trailing != nullptr)
    *trailing = std::move(state.trailing);
  if (reason != nullptr)
    *reason = EStateRefusal::None;
  return true;
}

// Reads only the 88 header bytes, so the blocks behind them are not checked. A file shorter than
// that fails, and `gameId` is then left unchanged.
bool State_ReadSlotGameId(uint64_t& gameId)
{
  uint8_t bytes[kStateHeaderBytes];
  SSaveStateHeader header;
  if (File_ReadToBuffer(bytes, sizeof(bytes), State_FileName()) != sizeof(bytes) ||
      !State_ReadHeader(bytes, sizeof(bytes), header))
    return false;
  gameId = header.gameId;
  return true;
}
