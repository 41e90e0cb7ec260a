// Slot files: the current slot's state file and movie file in the user data folder, written
// whole through a temporary file and read back with every check before the machine is touched.
// Main thread.
//
// Deliberate deviations:
// - A slot file is written through a temporary file and renamed into place; the write succeeds
//   only when every byte was written, and a failed one leaves the old file as it was.
// - A refused file is logged with its path and the reason, which the failure notice also shows.
#pragma once

#include "host/states/state_image.h"

#include <cstdint>
#include <string>
#include <vector>

/// Largest slot or movie file read: a header and two blocks at the raw limit, with deflate's slack.
inline constexpr uint64_t kStateSlotFileMaxBytes = uint64_t(kStateHeaderBytes) + 2ull * (kStateMaxRawBytes + 4096);
/// Number of slots; StateSlot runs from 0 to kStateSlotCount - 1.
inline constexpr int32_t kStateSlotCount = 100;

/// The file of `slot` for `kind` and `extension`: "game<id>_<kind><slot>.<ext>" with PerGameSlots
/// on, else "<kind><slot>.<ext>", in the user data folder.
std::u16string State_SlotPath(const char16_t* kind, const char16_t* extension, int32_t slot);
/// The configured slot (0..99).
int32_t State_CurrentSlot();
/// The slot the next save writes: the next one with SaveAutoIncr on, else the current one.
int32_t State_NextSaveSlot();
/// The current slot's state file.
std::u16string State_FileName();

/// Captures the running content into the current slot's state file, or with `forMovie` into the
/// head of its movie file. With SaveAutoIncr (not for a movie) the slot advances first and the
/// configuration is saved, whether the write succeeded or not. True only when every byte landed.
bool State_WriteSlotFile(bool forMovie, EStateRefusal* reason = nullptr);
/// Reads and applies the current slot's state file, or its movie file when `trailing` is given
/// (which then receives the input stream). `versionText` (16 bytes) may be null.
bool State_ReadSlotFile(std::vector<uint8_t>* trailing, char* versionText, EStateRefusal* reason = nullptr);
/// The game id in the header of the current slot's state file.
bool State_ReadSlotGameId(uint64_t& gameId);
