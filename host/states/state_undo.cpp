// Slot actions with their notices, and the undo stack.
#include "host/states/state_undo.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/files/file_object.h"
#include "host/plugins/host_state.h"
#include "host/run/host_runner.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"

#include <algorithm>
#include <deque>

namespace
{
constexpr uint32_t kInputAccept = 0x10;
// Any of these bits answers the dialog, but only kInputAccept among them agrees.
constexpr uint32_t kInputAnswer = 0x10 | 0x20 | 0x40;

// Newest last; process-wide and not tied to content.
std::deque<SStateUndoEntry> s_stack;

uint64_t GameIdOf(const std::vector<uint8_t>& bytes)
{
  SSaveStateHeader header;
  return State_ReadHeader(bytes.data(), bytes.size(), header) ? header.gameId : 0;
}

bool UndoEnabled()
{
  return g_Settings.System.StateUndoCount > 0;
}

std::u16string FailureText(const char16_t* key, EStateRefusal reason)
{
  return Fmt_StringW(u"%ls (%s)", State_Text(key).c_str(), State_RefusalText(reason));
}

// Pushes what the coming save will overwrite; whether an entry was pushed.
bool PushSaveEntry()
{
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  SStateUndoEntry entry;
  // A slot without a readable state leaves nothing to bring back, so saving into it adds no entry.
  if (!State_ReadSlotForUndo(bytes, size, entry.path, entry.slot))
    return false;
  entry.kind = kStateUndoSave;
  // The id must be read while `bytes` still holds the image, before it is moved into the entry.
  entry.gameId = GameIdOf(bytes);
  entry.size = size;
  entry.image = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  State_UndoPush(std::move(entry));
  return true;
}

// Captures the running machine before a load replaces it. The entry's path and slot are not set,
// because State_UndoLast applies this image directly and uses them only for save entries.
bool PushLoadEntry()
{
  if (!Host_HasContent())
    return false;
  std::vector<uint8_t> image;
  if (State_CaptureImage(image) == 0)
    return false;
  SStateUndoEntry entry;
  entry.kind = kStateUndoLoad;
  entry.gameId = GameIdOf(image);
  entry.size = image.size();
  entry.image = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  State_UndoPush(std::move(entry));
  return true;
}

bool SaveAndReport(bool pushed)
{
  EStateRefusal reason = EStateRefusal::None;
  if (!State_WriteSlotFile(false, &reason))
  {
    // The entry was pushed ahead of the write; with the write failed there is nothing to undo, so
    // it is taken off again.
    if (pushed)
      State_UndoPopNewest();
    State_Message(FailureText(u"STR_SAVESTATE_FAILED", reason));
    return false;
  }
  State_Notify(State_TextWithNumber(u"STR_SAVESTATE_NOTIFY", State_CurrentSlot()));
  if (!State_ScriptMenuOpen())
    State_CloseMenu(true);
  return true;
}

// State_Confirm takes a plain function pointer, which cannot carry the undo choice, so there is
// one callback for each case.
void OnSaveAnswerWithUndo(bool accepted)
{
  if (accepted)
    State_SaveSlotWithUndo();
}

void OnSaveAnswerPlain(bool accepted)
{
  if (accepted)
    State_SaveSlot();
}
} // namespace

void State_UndoPush(SStateUndoEntry entry)
{
  s_stack.push_back(std::move(entry));
  // A negative count becomes 0 before the cast; as a size_t it would be a huge limit and the stack
  // would not be trimmed. With a limit of 3, a fourth push drops the oldest entry; with 0 the new
  // entry itself goes.
  const size_t limit = size_t(std::max(g_Settings.System.StateUndoCount, 0));
  while (s_stack.size() > limit)
    State_UndoDropOldest();
}

void State_UndoDropOldest()
{
  if (!s_stack.empty())
    s_stack.pop_front();
}

void State_UndoPopNewest()
{
  if (!s_stack.empty())
    s_stack.pop_back();
}

// The pointer leads into the stack and is no longer valid once that entry is popped, dropped or
// cleared.
const SStateUndoEntry* State_UndoNewest()
{
  return s_stack.empty() ? nullptr : &s_stack.back();
}

size_t State_UndoSize()
{
  return s_stack.size();
}

void State_UndoClear()
{
  s_stack.clear();
}

// Must run before State_WriteSlotFile, which advances the slot: with slot 4 current and
// SaveAutoIncr on, both then arrive at slot 5. `path` and `slot` are set even when false is
// returned.
bool State_ReadSlotForUndo(std::vector<uint8_t>& bytes, uint64_t& size, std::u16string& path, int32_t& slot)
{
  slot = State_NextSaveSlot();
  path = State_SlotPath(u"state", u"zorvstate", slot);
  SSaveStateHeader header;
  if (!File_ReadAll(bytes, size, path, kStateSlotFileMaxBytes) || !State_ReadHeader(bytes.data(), bytes.size(), header))
  {
    bytes.clear();
    size = 0;
    return false;
  }
  return true;
}

bool State_LoadSlotWithUndo()
{
  // With undo off the capture is skipped. A failed capture does not stop the load, which then goes
  // ahead without an entry.
  const bool pushed = UndoEnabled() && PushLoadEntry();
  EStateRefusal reason = EStateRefusal::None;
  if (!State_ReadSlotFile(nullptr, nullptr, &reason))
  {
    if (pushed)
      State_UndoPopNewest();
    State_Message(FailureText(u"STR_LOADSTATE_FAILED", reason));
    return false;
  }
  State_Notify(State_TextWithNumber(u"STR_LOADSTATE_NOTIFY", State_CurrentSlot()));
  if (!State_ScriptMenuOpen())
    State_CloseMenu(false);
  return true;
}

void State_ConfirmSaveWithUndo()
{
  const bool withUndo = UndoEnabled();
  uint64_t gameId = 0;
  if (State_ReadSlotGameId(gameId) && gameId != g_Host.contentIds[0])
  {
    // The save runs from the callback, so this call ends here either way; without a dialog nothing
    // is saved.
    State_Confirm(State_Text(u"STR_SAVESTATE_VERIFY"), withUndo ? OnSaveAnswerWithUndo : OnSaveAnswerPlain);
    return;
  }
  if (withUndo)
    State_SaveSlotWithUndo();
  else
    State_SaveSlot();
}

bool State_SaveSlotWithUndo()
{
  // The argument is evaluated first, so the old file is in memory before the save overwrites it.
  return SaveAndReport(PushSaveEntry());
}

bool State_SaveSlot()
{
  return SaveAndReport(false);
}

// Returns 1 once the dialog is answered and 0 while it waits. A press of 0x20 alone declines; 0x30
// also holds the accept bit, so it saves.
int32_t State_ConfirmSaveDialogInput(uint32_t, uint32_t pressed, bool withUndo)
{
  if ((pressed & kInputAnswer) == 0)
    return 0;
  if (pressed & kInputAccept)
    (withUndo ? OnSaveAnswerWithUndo : OnSaveAnswerPlain)(true);
  return 1;
}

bool State_UndoLast()
{
  const SStateUndoEntry* entry = State_UndoNewest();
  if (entry == nullptr || entry->image == nullptr || entry->gameId != g_Host.contentIds[0])
    return false;
  const std::vector<uint8_t>& bytes = *entry->image;
  bool undone = false;
  if (entry->kind == kStateUndoSave)
  {
    undone = File_WriteAll(bytes.data(), bytes.size(), entry->path) == bytes.size();
    if (undone)
      g_Settings.System.StateSlot = entry->slot;
  }
  else
    undone = State_ApplyImage(bytes.data(), bytes.size(), nullptr, nullptr);
  if (!undone)
    return false;
  // Popped last, because `bytes` refers to the image the entry owns, and so that a failed undo
  // keeps its entry for another try.
  State_UndoPopNewest();
  State_CloseMenu(false);
  return true;
}
