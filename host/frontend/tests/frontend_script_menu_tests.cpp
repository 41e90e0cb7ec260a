// Leaving a script menu over a stand-in menu and a fake VM.
#include "frontend_test_fixture.h"

#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script.h"
#include "host/frontend/frontend_script_vm.h"
#include "testing/stub_machine.h"

#include <array>

#include <vector>

namespace
{
// One instance plays two parts: it is the menu object that `create` returns and the pointer handed
// over as the VM. The tests read it to learn what FrontEnd_CloseScriptMenu did.
struct SScriptMenuSpy
{
  bool open = false;
  std::vector<int32_t> leftTo; ///< rows passed when leaving
  struct SCall
  {
    uint32_t function;
    std::vector<uint32_t> args;
  };
  std::vector<SCall> calls;
};
SScriptMenuSpy s_spy;

// The lambdas capture nothing and reach s_spy directly. Leaving clears `open`, so a later
// isScriptMenu query answers false, and the row is appended rather than overwritten, so a second
// leaving would show up in leftTo.
SFrontEndMenuOps ScriptMenuOps()
{
  SFrontEndMenuOps ops;
  ops.create = [](CZorvaneFrontEnd&, CZorvaneTextSystem*) -> void* { return &s_spy; };
  ops.isScriptMenu = [](void*) { return s_spy.open; };
  ops.leaveScriptMenu = [](void*, int32_t row) {
    s_spy.open = false;
    s_spy.leftTo.push_back(row);
  };
  return ops;
}

// Records the call instead of running anything. The length arrives in bytes, so 4 bytes holding
// 0xCAFEF00D become one recorded word.
uint32_t FakeCall(void* vm, uint32_t function, const void* args, uint32_t argBytes)
{
  EXPECT_EQ(vm, &s_spy);
  const auto* words = static_cast<const uint32_t*>(args);
  s_spy.calls.push_back({function, std::vector<uint32_t>(words, words + argBytes / 4)});
  return 7;
}

class ScriptMenuTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    // The base SetUp resets the menu ops to null, so the fake ops must be installed after it. The
    // front end is made last, with the ops and the VM already in place.
    FrontEndTest::SetUp();
    s_spy = SScriptMenuSpy{};
    const SFrontEndMenuOps ops = ScriptMenuOps();
    FrontEnd_SetMenuOps(&ops);
    SFrontEndScriptVM vm;
    vm.vm = &s_spy;
    vm.call = FakeCall;
    FrontEnd_SetScriptVM(&vm);
    m_fe = Make();
  }
  void TearDown() override
  {
    // The base TearDown resets the host hooks and the menu ops but not the script VM, so the fake
    // VM has to be removed here or it would stay installed for later tests.
    FrontEnd_SetScriptVM(nullptr);
    FrontEndTest::TearDown();
  }
  // The state a script's opening leaves: menu shown, script menu flagged, return row stored.
  void OpenScriptMenu(bool menuWasShown, uint32_t callback, uint32_t user, int32_t returnRow)
  {
    // This value decides what closing does: 0 makes FrontEnd_CloseScriptMenu start closing the
    // front end, 1 leaves the menu standing as the script found it.
    m_fe->m_shownBeforeScriptMenu = menuWasShown ? 1 : 0;
    FrontEnd_OpenMenu(*m_fe);
    m_fe->m_scriptMenuCallback = callback;
    m_fe->m_scriptMenuUser = user;
    m_fe->m_scriptMenuReturnRow = returnRow;
    s_spy.open = true;
  }
};
} // namespace

TEST_F(ScriptMenuTest, ClosingRestoresTheMenuTheScriptFoundAndCallsBackWithTheUserValue)
{
  struct SCase
  {
    bool menuWasShown;
    bool closingAfter;
  };
  for (const SCase c : {SCase{false, true}, SCase{true, false}})
  {
    SCOPED_TRACE(c.menuWasShown);
    s_spy.leftTo.clear();
    s_spy.calls.clear();
    // The first case ends with the closing flag set. Without clearing both flags the second case
    // would inherit it and fail its check that no closing began.
    m_fe->m_flags &= ~(kUIFlag_MenuShown | kUIFlag_MenuClosing);
    OpenScriptMenu(c.menuWasShown, 0x1234, 0xCAFEF00D, 5);
    // 99.0 is a marker value. Starting to close resets the time to 0.0, while a menu that stays
    // keeps 99.0, so the check also catches a needless reset.
    m_fe->m_closeTime = 99.0;
    FrontEnd_CloseScriptMenu(*m_fe);
    EXPECT_FALSE(s_spy.open);
    EXPECT_EQ(s_spy.leftTo, std::vector<int32_t>{5});
    EXPECT_TRUE(FrontEnd_IsMenuShown(*m_fe));
    EXPECT_EQ((m_fe->m_flags & kUIFlag_MenuClosing) != 0, c.closingAfter);
    EXPECT_EQ(m_fe->m_closeTime, c.closingAfter ? 0.0 : 99.0);
    ASSERT_EQ(s_spy.calls.size(), 1u);
    EXPECT_EQ(s_spy.calls[0].function, 0x1234u);
    EXPECT_EQ(s_spy.calls[0].args, std::vector<uint32_t>{0xCAFEF00Du});
    // The callback stays stored for the next opening.
    EXPECT_EQ(m_fe->m_scriptMenuCallback, 0x1234u);
  }
}

TEST_F(ScriptMenuTest, ClosingWithoutAnOpenScriptMenuOrCallbackDoesNoMore)
{
  OpenScriptMenu(false, 0x1234, 1, 5);
  // The callback and the return row remain stored, but isScriptMenu now answers false. That answer
  // alone must stop the leaving, the callback and the closing.
  s_spy.open = false;
  FrontEnd_CloseScriptMenu(*m_fe);
  EXPECT_TRUE(s_spy.leftTo.empty());
  EXPECT_TRUE(s_spy.calls.empty());
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_MenuClosing);

  // No callback: the menu is still left and closed, but nothing runs in the VM.
  OpenScriptMenu(false, 0, 1, 5);
  FrontEnd_CloseScriptMenu(*m_fe);
  // The spy is not cleared between the parts of this test, so the counts add up: none from the
  // first part, one here and two after the last part.
  EXPECT_EQ(s_spy.leftTo.size(), 1u);
  EXPECT_TRUE(s_spy.calls.empty());
  EXPECT_TRUE(m_fe->m_flags & kUIFlag_MenuClosing);

  // Without a VM installed the menu is left all the same.
  FrontEnd_SetScriptVM(nullptr);
  // The previous part left the closing flag set, so both flags are cleared before the menu is
  // opened again.
  m_fe->m_flags &= ~(kUIFlag_MenuShown | kUIFlag_MenuClosing);
  OpenScriptMenu(true, 0x1234, 1, 5);
  FrontEnd_CloseScriptMenu(*m_fe);
  EXPECT_EQ(s_spy.leftTo.size(), 2u);
  EXPECT_TRUE(s_spy.calls.empty());
}

namespace
{
// Reports loaded content, which is the condition under which Escape hands the closing over to the
// script.
class CLoadedMachine : public CStubMachine
{
public:
  bool IsContentLoaded() override { return true; }
};
} // namespace

TEST_F(ScriptMenuTest, BackingOutWithContentLoadedLeavesTheClosingToTheScript)
{
  constexpr uint8_t kVkEscape = 0x1B;
  for (const bool shownBefore : {true, false})
  {
    SCOPED_TRACE(shownBefore);
    // Each pass needs a new front end, because the previous one ends in the closing state and has
    // already seen Escape held down.
    m_fe = Make();
    OpenScriptMenu(shownBefore, 0, 0, 5);
    CLoadedMachine machine;
    std::array<uint8_t, 256> keys{};
    m_fe->m_frameDelta = 16.0;
    FrontEnd_GatherMenuInput(*m_fe, keys.data(), nullptr, &machine, nullptr);
    // The first gathering saw every key up, so Escape is a fresh press in the second. The high bit
    // marks a key as down, as in a Windows keyboard state array.
    keys[kVkEscape] = 0x80;
    FrontEnd_GatherMenuInput(*m_fe, keys.data(), nullptr, &machine, nullptr);
    // Both passes must end at 0. With shownBefore true this shows the stored 1 being overwritten,
    // which is why the later close also closes the front end.
    EXPECT_EQ(m_fe->m_shownBeforeScriptMenu, 0) << "the user wants back to the game";
    EXPECT_FALSE(m_fe->m_flags & kUIFlag_MenuClosing) << "the script menu stays until its script closes it";
    FrontEnd_CloseScriptMenu(*m_fe);
    EXPECT_TRUE(m_fe->m_flags & kUIFlag_MenuClosing) << "leaving the script menu now closes the front end";
  }
}

TEST_F(ScriptMenuTest, ACallbackFromAnEarlierGenerationIsNotCalled)
{
  // Static storage lets the captureless lambda below return it.
  static uint64_t s_generation = 3;
  SFrontEndScriptVM vm;
  vm.vm = &s_spy;
  vm.call = FakeCall;
  vm.generation = [](void*) { return s_generation; };
  FrontEnd_SetScriptVM(&vm);
  struct SCase
  {
    uint64_t stored;
    size_t calls;
  };
  // The VM reports generation 3, so a callback stored under 3 runs once and one stored under 2 is
  // dropped.
  for (const SCase c : {SCase{3, 1}, SCase{2, 0}})
  {
    SCOPED_TRACE(c.stored);
    s_spy.calls.clear();
    s_spy.leftTo.clear();
    m_fe->m_flags &= ~(kUIFlag_MenuShown | kUIFlag_MenuClosing);
    OpenScriptMenu(false, 0x1234, 1, 5);
    // OpenScriptMenu does not set the generation, so it is stored separately before closing.
    m_fe->m_scriptMenuGeneration = c.stored;
    FrontEnd_CloseScriptMenu(*m_fe);
    EXPECT_EQ(s_spy.calls.size(), c.calls);
    EXPECT_EQ(s_spy.leftTo.size(), 1u) << "the menu is left either way";
    EXPECT_TRUE(m_fe->m_flags & kUIFlag_MenuClosing);
  }
}
