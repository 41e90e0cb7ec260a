// The slot actions with their notices and the undo stack: sequences of saves, loads and undos
// (with and without auto-increment), the confirmation for another content's slot, and failures
// that leave the stack as it was.
#include "host/states/tests/state_test_support.h"

#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"
#include "host/states/state_undo.h"
#include "host/states/states_install.h"
#include "host/text/text_system.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
using StateUndoTest = CStateTest;

// Drives the slot and undo actions on the fake machine and checks the machine counter, the size of
// the undo stack, the slot files and what the front end was told. The counter rises by one per
// frame, so its value tells which state is live. InstallUiRecorder routes the UI hooks into the
// shared log s_ui and empties it each time, so the place where a test installs it decides what the
// log covers.
struct SUiLog
{
  std::vector<std::u16string> notices;
  std::vector<std::u16string> messages;
  std::vector<bool> closes; // animated or not
  void (*pendingAnswer)(bool) = nullptr;
};
// At namespace scope because the hooks are lambdas without captures.
SUiLog s_ui;

void InstallUiRecorder()
{
  s_ui = {};
  SStateUiHooks hooks;
  hooks.notify = [](const std::u16string& text) { s_ui.notices.push_back(text); };
  hooks.message = [](const std::u16string& text) { s_ui.messages.push_back(text); };
  hooks.confirm = [](const std::u16string&, void (*onAnswer)(bool)) {
    s_ui.pendingAnswer = onAnswer;
    // True reports the question as taken over; the callback is only kept, so the save waits until
    // dialog input answers.
    return true;
  };
  hooks.closeMenu = [](bool animated) { s_ui.closes.push_back(animated); };
  State_SetUiHooks(hooks);
}

// One step of a sequence and what must hold after it.
enum class EStep
{
  Save,
  Load,
  Undo,
  Run, // two machine frames
};

struct SStep
{
  EStep step;
  bool ok;            // the action's result
  uint64_t counter;   // machine counter afterwards
  size_t stackSize;   // undo entries afterwards
  int32_t slot;       // StateSlot afterwards
};

// An undoCount of 0 also makes the test save through State_SaveSlot instead of the variant with
// undo.
struct SSequence
{
  const char* name;
  int32_t undoCount;
  int32_t autoIncr;
  std::vector<SStep> steps;
};

// In the first sequence the save stores counter 2, two frames lead to 4, the load pushes the state
// at 4 and returns to 2, and the undo brings back 4; a second undo finds nothing and fails.
// Undoing a save leaves the counter alone and restores the file, which the closing load shows by
// giving 2, not the 4 saved last. With a limit of one, the third save pushes out the older entry,
// so the size stays at 1.
TEST_F(StateUndoTest, SequencesOfSavesLoadsAndUndos)
{
  // The machine starts at counter 2 (two frames run after the mount) in slot 0.
  const SSequence kSequences[] = {
      {"undo a load", 5, 0,
       {{EStep::Save, true, 2, 0, 0}, // no file before: nothing to hold
        {EStep::Run, true, 4, 0, 0},
        {EStep::Load, true, 2, 1, 0},
        {EStep::Undo, true, 4, 0, 0},
        {EStep::Undo, false, 4, 0, 0}}},
      {"undo a save restores the slot file", 5, 0,
       {{EStep::Save, true, 2, 0, 0},
        {EStep::Run, true, 4, 0, 0},
        {EStep::Save, true, 4, 1, 0},
        {EStep::Undo, true, 4, 0, 0},
        {EStep::Load, true, 2, 1, 0}}},
      {"a limit of one keeps the newest", 1, 0,
       {{EStep::Save, true, 2, 0, 0},
        {EStep::Save, true, 2, 1, 0},
        {EStep::Run, true, 4, 1, 0},
        {EStep::Save, true, 4, 1, 0},
        {EStep::Undo, true, 4, 0, 0},
        {EStep::Load, true, 2, 1, 0}}},
      {"no undo at all", 0, 0,
       {{EStep::Save, true, 2, 0, 0},
        {EStep::Save, true, 2, 0, 0},
        {EStep::Load, true, 2, 0, 0},
        {EStep::Undo, false, 2, 0, 0}}},
      {"auto-increment holds the slot it overwrites", 5, 1,
       {{EStep::Save, true, 2, 0, 1},  // writes slot 1
        {EStep::Run, true, 4, 0, 1},
        {EStep::Save, true, 4, 0, 2},  // slot 2 was empty: nothing held
        {EStep::Run, true, 6, 0, 2},
        {EStep::Save, true, 6, 0, 3},
        {EStep::Load, true, 6, 1, 3},  // loads slot 3 (counter 6) with an entry
        {EStep::Undo, true, 6, 0, 3}}},
  };
  for (const SSequence& seq : kSequences)
  {
    SCOPED_TRACE(seq.name);
    // Files left by the previous sequence would turn a first save into an overwrite, which pushes
    // an entry. Auto-increment gets as far as slot 3.
    for (const char* name : {"state000.zorvstate", "state001.zorvstate", "state002.zorvstate", "state003.zorvstate"})
      std::filesystem::remove(m_data / name);
    State_UndoClear();
    InstallUiRecorder();
    g_Settings.System.StateSlot = 0;
    g_Settings.System.StateUndoCount = seq.undoCount;
    g_Settings.System.SaveAutoIncr = seq.autoIncr;
    MountAndRun("game.fcart", 2);
    for (size_t i = 0; i < seq.steps.size(); i++)
    {
      const SStep& s = seq.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      bool ok = true;
      switch (s.step)
      {
      // A load goes through the undo variant even at a limit of 0, where it must succeed and push
      // nothing.
      case EStep::Save: ok = seq.undoCount > 0 ? State_SaveSlotWithUndo() : State_SaveSlot(); break;
      case EStep::Load: ok = State_LoadSlotWithUndo(); break;
      case EStep::Undo: ok = State_UndoLast(); break;
      // Running frames has no result to check, so ok stays true.
      case EStep::Run: RunFrames(2); break;
      }
      EXPECT_EQ(ok, s.ok);
      EXPECT_EQ(MachineCounter(), s.counter);
      EXPECT_EQ(State_UndoSize(), s.stackSize);
      EXPECT_EQ(g_Settings.System.StateSlot, s.slot);
    }
  }
}

// The increment comes before the write: from slot 3 the save lands in slot 4, so the entry has to
// name slot 4 and hold that slot's old file, with counter 2.
TEST_F(StateUndoTest, AutoIncrementSaveOverAnOldSlotCanBeTakenBack)
{
  g_Settings.System.StateUndoCount = 5;
  MountAndRun("game.fcart", 2);
  g_Settings.System.StateSlot = 4;
  ASSERT_TRUE(State_SaveSlot()); // slot 4 holds counter 2
  RunFrames(3);
  g_Settings.System.StateSlot = 3;
  g_Settings.System.SaveAutoIncr = 1;
  ASSERT_TRUE(State_SaveSlotWithUndo()); // overwrites slot 4 with counter 5
  const SStateUndoEntry* entry = State_UndoNewest();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->slot, 4);
  EXPECT_EQ(entry->kind, kStateUndoSave);
  EXPECT_EQ(entry->gameId, g_Host.contentIds[0]);
  ASSERT_TRUE(State_UndoLast());
  g_Settings.System.SaveAutoIncr = 0;
  EXPECT_EQ(g_Settings.System.StateSlot, 4);
  // The undo changed the file and not the machine, which still stands at 5, so reading back 2
  // proves what the file holds.
  ASSERT_TRUE(State_ReadSlotFile(nullptr, nullptr));
  EXPECT_EQ(MachineCounter(), 2u) << "the overwritten state came back";
}

TEST_F(StateUndoTest, NoticesAndMenuClosingFollowTheAction)
{
  InstallUiRecorder();
  g_Settings.System.StateUndoCount = 3;
  // A slot other than 0 shows that the notice takes its number from the setting.
  g_Settings.System.StateSlot = 7;
  MountAndRun("game.fcart", 1);
  ASSERT_TRUE(State_SaveSlotWithUndo());
  ASSERT_TRUE(State_LoadSlotWithUndo());
  EXPECT_EQ(s_ui.notices, (std::vector<std::u16string>{u"STR_SAVESTATE_NOTIFY 7", u"STR_LOADSTATE_NOTIFY 7"}));
  EXPECT_EQ(s_ui.closes, (std::vector<bool>{true, false})) << "a save closes with the animation, a load at once";
  EXPECT_TRUE(s_ui.messages.empty());
}

// Slot 0 holds a state of other.fcart while game.fcart runs, so the load is refused. The machine
// has to stay at counter 3, and the reason comes as a message, not as a notice.
TEST_F(StateUndoTest, FailedLoadShowsTheReasonAndLeavesTheStack)
{
  g_Settings.System.StateUndoCount = 3;
  MountAndRun("other.fcart", 1);
  ASSERT_TRUE(State_SaveSlot());
  MountAndRun("game.fcart", 3);
  InstallUiRecorder();
  EXPECT_FALSE(State_LoadSlotWithUndo());
  EXPECT_EQ(State_UndoSize(), 0u) << "the entry pushed for the load is taken off again";
  EXPECT_EQ(MachineCounter(), 3u);
  ASSERT_EQ(s_ui.messages.size(), 1u);
  EXPECT_EQ(s_ui.messages[0], u"STR_LOADSTATE_FAILED (other content or machine)");
  EXPECT_TRUE(s_ui.closes.empty());
  EXPECT_TRUE(s_ui.notices.empty());
}

TEST_F(StateUndoTest, SavingOverAnotherContentsSlotAsksFirst)
{
  g_Settings.System.StateUndoCount = 3;
  MountAndRun("other.fcart", 1);
  ASSERT_TRUE(State_SaveSlot());
  const std::vector<uint8_t> theirs = ReadData(State_FileName());
  MountAndRun("game.fcart", 4);
  struct Case
  {
    const char* name;
    uint32_t pressed;
    // 1 when the input answered the question, 0 when it did not.
    int32_t consumed;
    bool written;
  };
  // The order matters: the first three cases leave the other content's file in place, so the
  // question comes up again, while accepting replaces the file and has to come last.
  static constexpr Case kCases[] = {
      {"other input is not an answer", 0x1, 0, false},
      {"back declines", 0x20, 1, false},
      {"escape declines", 0x40, 1, false},
      {"accept saves", 0x10, 1, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    InstallUiRecorder();
    State_ConfirmSaveWithUndo();
    ASSERT_NE(s_ui.pendingAnswer, nullptr) << "the question is asked";
    EXPECT_EQ(State_ConfirmSaveDialogInput(0, c.pressed, true), c.consumed);
    EXPECT_EQ(ReadData(State_FileName()) != theirs, c.written);
    // Accepting pushes one entry, since the slot already held a file to overwrite.
    EXPECT_EQ(State_UndoSize(), c.written ? 1u : 0u);
  }
  // Now the slot is ours: no question.
  InstallUiRecorder();
  State_ConfirmSaveWithUndo();
  EXPECT_EQ(s_ui.pendingAnswer, nullptr);
  // The one notice shows that the save went through at once.
  EXPECT_EQ(s_ui.notices.size(), 1u);
}

// The entry was pushed under game.fcart, so with other.fcart mounted the undo returns false and
// keeps it instead of dropping it.
TEST_F(StateUndoTest, UndoRefusesEntriesOfOtherContent)
{
  g_Settings.System.StateUndoCount = 3;
  MountAndRun("game.fcart", 2);
  ASSERT_TRUE(State_SaveSlot());
  ASSERT_TRUE(State_LoadSlotWithUndo());
  ASSERT_EQ(State_UndoSize(), 1u);
  MountAndRun("other.fcart", 1);
  EXPECT_FALSE(State_UndoLast());
  EXPECT_EQ(State_UndoSize(), 1u) << "the stack is not tied to content";
}

// No recorder is installed here; SetUp left the hooks empty.
TEST_F(StateUndoTest, DeclinedWithoutAFrontEndWritesNothing)
{
  // The stand-in has no dialog: a question counts as declined.
  MountAndRun("other.fcart", 1);
  ASSERT_TRUE(State_SaveSlot());
  const std::vector<uint8_t> theirs = ReadData(State_FileName());
  MountAndRun("game.fcart", 1);
  State_ConfirmSaveWithUndo();
  EXPECT_EQ(ReadData(State_FileName()), theirs);
}

} // namespace

namespace
{
TEST_F(StateUndoTest, QuickKeysNeitherAskNorPushUndoEntries)
{
  InstallUiRecorder();
  g_Settings.System.StateUndoCount = 3;
  MountAndRun("other.fcart", 1);
  ASSERT_TRUE(State_SaveSlot()); // the slot now holds another content's state
  uint64_t otherId = 0;
  ASSERT_TRUE(State_ReadSlotGameId(otherId));
  MountAndRun("game.fcart", 2);
  // The recorder was installed before the set-up save, so the log is emptied to count only the two
  // quick keys.
  s_ui.notices.clear();
  g_Host.textSystem = std::make_unique<CZorvaneTextSystem>(); // the keys act once texts exist
  State_HotKeySave();
  EXPECT_EQ(s_ui.pendingAnswer, nullptr) << "the quick save asks nothing";
  uint64_t nowId = 0;
  ASSERT_TRUE(State_ReadSlotGameId(nowId));
  EXPECT_NE(nowId, otherId) << "the other content's state was saved over";
  EXPECT_EQ(State_UndoSize(), 0u);
  // Moves the counter from 2 to 5, so the 2 after the load can only come from the slot.
  RunFrames(3);
  State_HotKeyLoad();
  EXPECT_EQ(MachineCounter(), 2u);
  EXPECT_EQ(State_UndoSize(), 0u);
  ASSERT_EQ(s_ui.notices.size(), 2u);
  EXPECT_EQ(s_ui.notices[0], u"STR_SAVESTATE_NOTIFY 0");
  EXPECT_EQ(s_ui.notices[1], u"STR_LOADSTATE_NOTIFY 0");
  // g_Host outlives the test, so the text system must not stay behind for the next one.
  g_Host.textSystem.reset();
}
} // namespace
