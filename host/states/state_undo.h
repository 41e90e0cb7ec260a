// The save and load actions of the current slot with their notices, and the undo stack that can
// take a save or a load back. Main thread (menu actions, dialog answers, hot keys), under the
// runner's machine lock the menu holds; the stack has no lock of its own.
//
// Deliberate deviation: with SaveAutoIncr on, a save's undo entry holds the slot the save is
// about to overwrite (the next slot), not the slot that was current before; otherwise taking the
// save back would restore the wrong file and the overwritten state would be lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Kinds of undo entries.
inline constexpr int32_t kStateUndoSave = 0; ///< holds the slot file's previous bytes
inline constexpr int32_t kStateUndoLoad = 1; ///< holds the machine state captured before the load

/// One entry of the undo stack.
struct SStateUndoEntry
{
  int32_t kind = kStateUndoSave;
  std::shared_ptr<const std::vector<uint8_t>> image;
  uint64_t size = 0;
  uint64_t gameId = 0;  ///< from the held bytes' header, 0 when they have none
  std::u16string path;  ///< a save's slot file, empty for a load
  int32_t slot = -1;    ///< a save's slot, -1 for a load
};

/// Moves `entry` onto the stack, then drops the oldest entries beyond StateUndoCount.
void State_UndoPush(SStateUndoEntry entry);
void State_UndoDropOldest();
void State_UndoPopNewest();
/// The newest entry, or null.
const SStateUndoEntry* State_UndoNewest();
size_t State_UndoSize();
void State_UndoClear();

/// Reads the state file of the slot the next save writes, when it exists and has a valid header.
bool State_ReadSlotForUndo(std::vector<uint8_t>& bytes, uint64_t& size, std::u16string& path, int32_t& slot);

/// The LoadState action with undo (the entry is pushed only when StateUndoCount > 0).
bool State_LoadSlotWithUndo();
/// The SaveState action: asks first when the slot holds other content's state; then saves
/// (with an undo entry when StateUndoCount > 0).
void State_ConfirmSaveWithUndo();
/// The save itself, with an undo entry.
bool State_SaveSlotWithUndo();
/// The save without an undo entry.
bool State_SaveSlot();
/// Input of the save confirmation: 0 unless accept (0x10), back (0x20) or escape (0x40) was
/// pressed; on accept the save runs (with undo when `withUndo`). Returns 1 when consumed.
int32_t State_ConfirmSaveDialogInput(uint32_t held, uint32_t pressed, bool withUndo);
/// Takes the newest entry back when it belongs to the running content: a save's bytes go back to
/// their file and StateSlot to their slot, a load's state is applied. Closes the menu on success.
bool State_UndoLast();
