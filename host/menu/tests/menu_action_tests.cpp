// The trigger rows' actions over recording services: which service each row calls, the questions
// it asks first, the messages of its failures and whether the menu closes.
#include "menu_test_fixture.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_invite_link.h"
#include "host/plugins/host_clipboard.h"
#include "host/menu/menu_triggers.h"
#include "plugin_api/extension_api.h"
#include "host/shell/window_shell.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The names of the recording services called since the last clear, in call order. The plain
// queries, such as isRecording or movieFileExists, never enter it, so an action may ask them
// freely and still count as having called nothing.
std::vector<std::string> s_calls;
// The answer of those services that return Record's value. saveState, powerOff, rebuildScripts and
// the net services return nothing, so it has no effect on them.
bool s_result = true;
bool s_recording = false;
bool s_movieExists = false;
// The kind undoNewestKind reports; -1 stands for no entry to undo.
int32_t s_undoKind = -1;
std::u16string s_cart, s_disc;
// These keep a null pointer apart from an empty text, which s_cart and s_disc both store as u"".
bool s_cartGiven = false, s_discGiven = false;
uint64_t s_joinId = 0;
// When false, writeClipboard returns false and leaves s_clipboard as it was.
bool s_clipboardTakes = true;
// No value makes readClipboard fail, which is a different case from a clipboard holding some text.
std::optional<std::u16string> s_clipboard;
std::vector<std::u16string> s_offered;

// Notes the call before answering, so a service told to fail is still seen as called.
bool Record(const char* name)
{
  s_calls.emplace_back(name);
  return s_result;
}

// The lambdas capture nothing: they work on the statics above, so a test can change an answer
// after the services have been installed.
SMenuServices RecordingServices()
{
  SMenuServices s;
  s.isGameLoaded = [] { return MenuTest::s_gameLoaded; };
  s.isRecording = [] { return s_recording; };
  s.saveState = [] { Record("saveState"); };
  s.loadState = [] { return Record("loadState"); };
  s.undoState = [] { return Record("undoState"); };
  s.playMovie = [] { return Record("playMovie"); };
  s.toggleRecording = [] { return Record("toggleRecording"); };
  s.undoNewestKind = [] { return s_undoKind; };
  s.movieFileExists = [] { return s_movieExists; };
  s.resetMachine = [] { return Record("resetMachine"); };
  s.reloadContent = [] { return Record("reloadContent"); };
  // Copies the texts, so that a test can compare them after the action has returned and its own
  // strings are gone.
  s.loadContent = [](const char16_t* cart, const char16_t* disc) {
    s_cartGiven = cart != nullptr;
    s_discGiven = disc != nullptr;
    s_cart = cart ? cart : u"";
    s_disc = disc ? disc : u"";
    return Record("loadContent");
  };
  s.powerOff = [] { Record("powerOff"); };
  s.rebuildScripts = [] { Record("rebuildScripts"); };
  s.netListen = [](CZorvaneFrontEnd&) { Record("netListen"); };
  s.netConnect = [] { Record("netConnect"); };
  s.netDisconnect = [] { Record("netDisconnect"); };
  s.ownJoinId = [] { return s_joinId; };
  s.tryJoinLink = [](std::u16string_view text) {
    s_offered.emplace_back(text);
    return Record("tryJoinLink");
  };
  // Writes the text and then its zero, which std::copy does not add, so out needs room for one
  // unit more than the text. A failed read leaves out untouched.
  s.readClipboard = [](char16_t* out) {
    if (!s_clipboard)
      return false;
    std::copy(s_clipboard->begin(), s_clipboard->end(), out);
    out[s_clipboard->size()] = 0;
    return true;
  };
  s.writeClipboard = [](std::u16string_view text) {
    if (s_clipboardTakes)
      s_clipboard = std::u16string(text);
    return s_clipboardTakes;
  };
  return s;
}

// How the menu stands after an action, as worked out by Close() from the closing flag and the
// close time.
enum class EClose
{
  Open,
  Animated,
  AtOnce,
};

class MenuActionTest : public MenuTest
{
protected:
  // The statics outlive the fixture object, so what one test left in them is put back here. s_cart
  // and s_disc need no clearing, because loadContent overwrites both on each call. Tests that loop
  // over cases also call this directly, after TearDown, to start a row afresh.
  void SetUp() override
  {
    MenuTest::SetUp();
    Menu_SetServices(RecordingServices());
    s_calls.clear();
    s_result = true;
    s_recording = false;
    s_movieExists = false;
    s_undoKind = -1;
    s_cartGiven = s_discGiven = false;
    s_joinId = 0;
    s_clipboardTakes = true;
    s_clipboard.reset();
    s_offered.clear();
    // Both switches live in the global shell and the rows toggle them: one left on would make the
    // next toggle turn it off.
    g_WindowShell.fastForward = false;
    g_WindowShell.rewind = false;
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
    m_fe->m_flags |= kUIFlag_MenuShown;
    m_menu = Build(nullptr, nullptr);
  }

  // The front end and the menu go before the base fixture takes down what it set up. The pointers
  // are null afterwards, so a test may call this itself and the framework can still call it at the
  // end.
  void TearDown() override
  {
    m_fe.reset();
    m_menu.reset();
    MenuTest::TearDown();
  }

  /// Runs the action the menu bound to `name`.
  void Accept(const char* name)
  {
    MenuTriggerFn action = Menu_TriggerSlot(*m_menu, name);
    // A failed ASSERT returns from this helper only; the test that called it carries on with its
    // next statement.
    ASSERT_NE(action, nullptr) << name;
    action(*m_fe, Strings());
  }

  /// The open dialog's text key (matched through the strings), or "" when none is open.
  std::u16string DialogText() const
  {
    // A dialog that is already closing counts as none. A test can therefore check the effect of an
    // answer at once, without running frames until the dialog is gone.
    if (!(m_fe->m_flags & kUIFlag_DialogOpen) || (m_fe->m_flags & kUIFlag_DialogClosing))
      return u"";
    // The user value is the address of the text carried as an integer, so this works only for
    // dialogs opened with their text as that value.
    return reinterpret_cast<const char16_t*>(uintptr_t(m_fe->m_dialogUser));
  }

  std::u16string Text(const char16_t* key) const { return TextSys_GetString(Strings(), key, true); }

  EClose Close() const
  {
    if (!(m_fe->m_flags & kUIFlag_MenuClosing))
      return EClose::Open;
    // A close time that already reaches the fade's length leaves nothing to animate, so the menu
    // is gone at once; a smaller one means that the fade still runs.
    return m_fe->m_closeTime >= kMenuFadeMs ? EClose::AtOnce : EClose::Animated;
  }

  /// The newest notice's text, or "".
  std::u16string LastNotice() const
  {
    return m_fe->m_notifyShown.empty() ? u"" : m_fe->m_notifyShown.back().text;
  }

  /// Answers the open question with `pressed`; the executor's result.
  bool Answer(uint32_t pressed)
  {
    // The same mask is passed for both input arguments. The result is false when the input is no
    // answer and the question stays open.
    return m_fe->m_dialogExec(*m_fe, pressed, pressed, m_fe->m_dialogUser);
  }

  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  std::unique_ptr<CZorvaneMenu> m_menu;
};

// Puts one space between names, so two calls read "a b". No calls give "", which lets an expected
// "" prove that nothing was called.
std::string Joined(const std::vector<std::string>& calls)
{
  std::string out;
  for (const std::string& call : calls)
    out += (out.empty() ? "" : " ") + call;
  return out;
}
} // namespace

TEST_F(MenuActionTest, ContentRowsCallTheirServicesAndReportFailures)
{
  struct SCase
  {
    const char* trigger;
    // The first three are what the queries report; result is what the called service answers.
    bool gameLoaded, recording, movieExists, result;
    int32_t resetMode, rewindCount;
    const char* calls;
    const char16_t* dialog; // null: none
    EClose close;
    bool question = false;
  };
  // Rows for one trigger differ in the state that decides the outcome. StartRec, for example, does
  // nothing while recording, calls toggleRecording when there is no movie file, and only asks when
  // there is one.
  const SCase cases[] = {
    // The states' own actions post their notices and close the menu themselves.
    {"LoadState", true, false, false, false, 0, 0, "loadState", nullptr, EClose::Open},
    {"SaveState", true, false, false, true, 0, 0, "saveState", nullptr, EClose::Open},
    {"PlayRec", true, false, false, true, 0, 0, "playMovie", nullptr, EClose::AtOnce},
    {"PlayRec", true, false, false, false, 0, 0, "playMovie", u"STR_PLAYRECORD_FAILED", EClose::Open},
    {"PlayRec", true, true, false, true, 0, 0, "", nullptr, EClose::Open},
    {"StartRec", true, true, false, true, 0, 0, "", nullptr, EClose::Open},
    {"StartRec", true, false, false, true, 0, 0, "toggleRecording", nullptr, EClose::Open},
    {"StartRec", true, false, false, false, 0, 0, "toggleRecording", u"STR_STARTRECORD_FAILED", EClose::Open},
    {"StartRec", true, false, true, true, 0, 0, "", u"STR_STARTRECORD_VERIFY", EClose::Open, true},
    {"StopRec", true, false, false, true, 0, 0, "", nullptr, EClose::Open},
    {"StopRec", true, true, false, true, 0, 0, "toggleRecording", nullptr, EClose::Open},
    {"ToggleRewind", true, false, false, true, 0, 0, "", u"STR_REWIND_NOTAVAIL", EClose::Open},
    {"ToggleRewind", true, false, false, true, 0, 600, "", nullptr, EClose::Animated},
    {"ToggleFastFwd", true, false, false, true, 0, 0, "", nullptr, EClose::Animated},
    {"ResetSystem", false, false, false, true, 1, 0, "", nullptr, EClose::Open},
    {"ResetSystem", true, false, false, true, 1, 0, "resetMachine", nullptr, EClose::AtOnce},
    {"ResetSystem", true, false, false, true, 0, 0, "reloadContent", nullptr, EClose::AtOnce},
    {"ResetSystem", true, false, false, false, 0, 0, "reloadContent", nullptr, EClose::Open},
    {"PowerOff", false, false, false, true, 0, 0, "", nullptr, EClose::Open},
    {"PowerOff", true, false, false, true, 0, 0, "powerOff", nullptr, EClose::Open},
    {"RebuidScripts", false, false, false, true, 0, 0, "rebuildScripts", nullptr, EClose::Open},
    {"UndoStateOp", true, false, false, true, 0, 0, "", u"STR_MENU_UNDO_CONFIRM", EClose::Open, true},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.trigger) + " case " + std::to_string(&c - cases));
    // Each row gets a new front end, since flags and dialogs of the row before would show up in
    // the checks. The row's own state must be set after SetUp, which would overwrite it.
    TearDown();
    SetUp();
    s_gameLoaded = c.gameLoaded;
    s_recording = c.recording;
    s_movieExists = c.movieExists;
    s_result = c.result;
    g_Settings.System.ResetMode = c.resetMode;
    g_Settings.System.RewindCount = c.rewindCount;
    Accept(c.trigger);
    EXPECT_EQ(Joined(s_calls), c.calls);
    EXPECT_EQ(DialogText(), c.dialog ? Text(c.dialog) : u"");
    // The mode is checked only for an open dialog; without one it says nothing about this row.
    if (c.dialog) // questions offer cancel, failure messages only accept
    {
      EXPECT_EQ(m_fe->m_dialogMode, c.question ? kDialogMode_AcceptCancel : kDialogMode_Accept);
    }
    EXPECT_EQ(int(Close()), int(c.close));
  }
}

TEST_F(MenuActionTest, FastForwardAndRewindToggleTheShell)
{
  // A count of 0 would make ToggleRewind open its "not available" message and leave the switch
  // alone.
  g_Settings.System.RewindCount = 100;
  Accept("ToggleFastFwd");
  EXPECT_TRUE(g_WindowShell.fastForward.load());
  Accept("ToggleRewind");
  EXPECT_TRUE(g_WindowShell.rewind.load());
  // The shell is global, so the switches are turned off again for whatever test runs next.
  g_WindowShell.fastForward = false;
  g_WindowShell.rewind = false;
}

// A question does nothing until answered; cancel only closes it; accepting closes it first, so a
// failure message of the action is what stays on screen.
TEST_F(MenuActionTest, QuestionsActOnlyWhenAccepted)
{
  // With a movie file present StartRec asks before it records, which gives this test its question.
  s_movieExists = true;
  Accept("StartRec");
  // Directions are no answer: the executor returns false and the question must still be there.
  EXPECT_FALSE(Answer(kUIInput_Up | kUIInput_Left));
  EXPECT_TRUE(s_calls.empty());
  EXPECT_EQ(DialogText(), Text(u"STR_STARTRECORD_VERIFY"));
  for (uint32_t cancel : {kUIInput_Back, kUIInput_Escape})
  {
    // Asks again for each cancel key, as the previous round's answer closed the question.
    Accept("StartRec");
    EXPECT_TRUE(Answer(cancel));
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(DialogText(), u"");
  }
  s_result = false;
  Accept("StartRec");
  EXPECT_TRUE(Answer(kUIInput_Accept));
  EXPECT_EQ(Joined(s_calls), "toggleRecording");
  // This also proves the order. Had the question been closed after the action ran, the failure
  // message would be the one closing, and DialogText would read as empty.
  EXPECT_EQ(DialogText(), Text(u"STR_STARTRECORD_FAILED"));
  EXPECT_EQ(m_fe->m_dialogMode, kDialogMode_Accept);
}

TEST_F(MenuActionTest, UndoSaysWhatWasTakenBackOrThatNothingCouldBe)
{
  struct SCase
  {
    // Selects the notice: 0 gives the CONFS text and 1 the CONFL text, while -1 leads to the
    // failure message without a call.
    int32_t kind;
    bool undone;
    const char* calls;
    const char16_t* notice;
    const char16_t* dialog;
  };
  const SCase cases[] = {
    {0, true, "undoState", u"STR_MENU_UNDO_STATUS_CONFS", nullptr},
    {1, true, "undoState", u"STR_MENU_UNDO_STATUS_CONFL", nullptr},
    // A failed undo (other game, unwritable file) keeps the entry and says so.
    {0, false, "undoState", nullptr, u"STR_MENU_UNDO_NOGOOD"},
    {-1, true, "", nullptr, u"STR_MENU_UNDO_NOGOOD"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    TearDown();
    SetUp();
    s_undoKind = c.kind;
    s_result = c.undone;
    Accept("UndoStateOp");
    // Choosing the row only asks. The undo itself must wait for the answer below.
    EXPECT_TRUE(s_calls.empty());
    EXPECT_TRUE(Answer(kUIInput_Accept));
    EXPECT_EQ(Joined(s_calls), c.calls);
    EXPECT_EQ(LastNotice(), c.notice ? Text(c.notice) : u"");
    EXPECT_EQ(DialogText(), c.dialog ? Text(c.dialog) : u"");
    // Only an undo that worked closes the menu, with its fade; after a failure it stays open
    // beneath the message.
    EXPECT_EQ(int(Close()), int(c.notice ? EClose::Animated : EClose::Open));
  }
}

TEST_F(MenuActionTest, RunMountStartsWhatTheMountingMenuHolds)
{
  // The process id in the name keeps test processes running side by side from sharing the file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("zorv_menu_mount_" + std::to_string(::getpid()) + ".zorvcfg");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load reads it.
  std::ofstream(file) << "{}";
  Config_LoadFile(file.u16string(), false);
  ASSERT_NE(Config_GetCurrentDocument(), nullptr);
  struct SCase
  {
    // An empty string means that nothing is mounted there.
    const char16_t *cart, *disc, *bios;
    const char16_t *expectCart, *expectDisc; // null: none given
  };
  // The BIOS entry matters only when both cart and disc are empty: it then selects the empty tray
  // as disc, and without it the boot stub is given as cart. With either of them set, the row's own
  // paths are passed and the other stays null.
  const SCase cases[] = {
    {u"", u"", u"", u"*VirtualCart_BootStub", nullptr},
    {u"", u"", u"bios.bin", nullptr, u"*VirtualDisc_EmptyTray"},
    {u"game.zrc", u"", u"", u"game.zrc", nullptr},
    {u"", u"disc.cue", u"", nullptr, u"disc.cue"},
    {u"", u"disc.cue", u"bios.bin", nullptr, u"disc.cue"},
    {u"game.zrc", u"disc.cue", u"bios.bin", u"game.zrc", u"disc.cue"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    s_calls.clear();
    // Assigned rather than or-ed, to drop the closing flag of the row before; otherwise Close()
    // could report a close that this row never made.
    m_fe->m_flags = kUIFlag_MenuShown;
    Config_SetString(Config_GetCurrentDocument(), "SetCart", c.cart);
    Config_SetString(Config_GetCurrentDocument(), "SetDisc", c.disc);
    Config_SetString(Config_GetCurrentDocument(), "CDBIOS", c.bios);
    Accept("RunMount");
    EXPECT_EQ(Joined(s_calls), "loadContent");
    EXPECT_EQ(s_cartGiven, c.expectCart != nullptr);
    EXPECT_EQ(s_discGiven, c.expectDisc != nullptr);
    // An empty text here matches both null and "", so the two given flags checked above are what
    // tells them apart.
    EXPECT_EQ(s_cart, c.expectCart ? c.expectCart : u"");
    EXPECT_EQ(s_disc, c.expectDisc ? c.expectDisc : u"");
    EXPECT_EQ(int(Close()), int(EClose::AtOnce));
  }
  // A failed start is a notice, not a dialog, and the menu stays.
  s_result = false;
  // The document still holds the last row's cart and disc, so only the service's answer differs
  // from the run that succeeded.
  m_fe->m_flags = kUIFlag_MenuShown;
  Accept("RunMount");
  EXPECT_EQ(LastNotice(), Text(u"STR_MOUNTERROR"));
  EXPECT_EQ(DialogText(), u"");
  EXPECT_EQ(int(Close()), int(EClose::Open));
  Config_Release();
  std::filesystem::remove(file);
}

TEST_F(MenuActionTest, ResetsAskFirstAndResetOnlyTheirGroup)
{
  struct SCase
  {
    const char* trigger;
    const char16_t* question;
    // The groups the reset must restore; the others must keep the changed values.
    bool system, video, audio, input, network, developer;
  };
  const SCase cases[] = {
    {"ResetSystemSettings", u"STR_DEFAULTS_CONFIRM", true, false, false, false, false, false},
    {"ResetVideoSettings", u"STR_DEFAULTS_VIDEO_CONFIRM", false, true, false, false, false, false},
    {"ResetAudioSettings", u"STR_DEFAULTS_AUDIO_CONFIRM", false, false, true, false, false, false},
    {"ResetInputSettings", u"STR_DEFAULTS_INPUT_CONFIRM", false, false, false, true, false, false},
    // The network reset asks with the developer reset's question: there is no text of its own.
    {"ResetNetSettings", u"STR_DEFAULTS_DEV_CONFIRM", false, false, false, false, true, false},
    {"ResetDevSettings", u"STR_DEFAULTS_DEV_CONFIRM", false, false, false, false, false, true},
  };
  // Moves fields in each group off their defaults, so that a restored value can be told from an
  // untouched one: StateSlot goes from 0 to 7, LoopbackMute from 1 to 0 and BufferSize from 2 to
  // 4.
  auto change = [] {
    g_Settings.System.StateSlot = 7;
    g_Settings.System.LoopbackMute = 0;
    g_Settings.System.SysAudSampleScale = 3.0f;
    g_Settings.Video.UIScale = 2.5f;
    g_Settings.Audio.BufferSize = 4;
    g_Settings.Input.TouchUI = 9;
    g_Settings.Input.InputPluginVer = 77;
    g_Settings.Network.Port = 1;
    g_Settings.Network.Password[0] = u'x';
    g_Settings.DevMode.WindowX = 300;
    g_Settings.DevMode.AppIntro = 0;
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.trigger);
    // Starts each row from the full defaults, so that nothing the previous reset left changed
    // carries over. The second copy supplies the expected values that are not written out below.
    Config_GetDefaultSettings(g_Settings);
    SZorvaneSettings defaults;
    Config_GetDefaultSettings(defaults);
    change();
    m_fe->m_flags = kUIFlag_MenuShown;
    Accept(c.trigger);
    EXPECT_EQ(DialogText(), Text(c.question));
    EXPECT_EQ(g_Settings.System.StateSlot, 7); // nothing before the answer
    EXPECT_TRUE(Answer(kUIInput_Back));
    EXPECT_EQ(g_Settings.System.StateSlot, 7);
    // The cancelled question is gone, so the row has to be chosen again before it can be accepted.
    Accept(c.trigger);
    EXPECT_TRUE(Answer(kUIInput_Accept));
    EXPECT_EQ(DialogText(), u"");
    EXPECT_EQ(int(Close()), int(EClose::Open)); // saved when the menu finishes closing
    // In the video row, for example, this stays 7 while UIScale goes back from 2.5 to its default.
    EXPECT_EQ(g_Settings.System.StateSlot, c.system ? 0 : 7);
    EXPECT_EQ(g_Settings.System.LoopbackMute, c.system ? 1 : 0);
    EXPECT_EQ(g_Settings.System.SysAudSampleScale, c.system ? 1.0f : 3.0f);
    EXPECT_EQ(g_Settings.Video.UIScale, c.video ? defaults.Video.UIScale : 2.5f);
    EXPECT_EQ(g_Settings.Audio.BufferSize, c.audio ? 2 : 4);
    EXPECT_EQ(g_Settings.Input.TouchUI, c.input ? defaults.Input.TouchUI : 9);
    // Without an input plug-in the hook value is 0.
    EXPECT_EQ(g_Settings.Input.InputPluginVer, c.input ? 0 : 77);
    EXPECT_EQ(g_Settings.Network.Port, c.network ? defaults.Network.Port : 1);
    EXPECT_EQ(g_Settings.Network.Password[0], c.network ? u'\0' : u'x');
    EXPECT_EQ(g_Settings.DevMode.WindowX, c.developer ? 0 : 300);
    EXPECT_EQ(g_Settings.DevMode.AppIntro, c.developer ? 1 : 0);
  }
}

TEST_F(MenuActionTest, SystemDefaultsAreTheDocumentedOnes)
{
  g_Settings.System = {};
  // Off its default of 2, so the check below fails if the reset leaves it alone.
  g_Settings.System.RunAhead = 3;
  Accept("ResetSystemSettings");
  EXPECT_TRUE(Answer(kUIInput_Accept));
  const SSystemSettings& s = g_Settings.System;
  EXPECT_EQ(s.FFSpeed, 0);
  EXPECT_EQ(s.ResetMode, 0);
  EXPECT_EQ(s.StateSlot, 0);
  EXPECT_EQ(s.StateUndoCount, 0);
  EXPECT_EQ(s.PerGameSlots, 1);
  EXPECT_EQ(s.SaveAutoIncr, 0);
  EXPECT_EQ(s.RewindCount, 0);
  EXPECT_EQ(s.RewindSkip, 0);
  EXPECT_EQ(s.ShowTitleInfo, 1);
  EXPECT_EQ(s.RunAhead, 2);
  EXPECT_EQ(s.RunForward, 0);
  EXPECT_EQ(s.LowEnergyMode, 0);
  EXPECT_EQ(s.FullImageCache, 0);
  EXPECT_EQ(s.LoopbackMute, 1);
  EXPECT_EQ(s.SysAudSampleScale, 1.0f);
  const SAudioSettings expectedAudio = {0, 2, 1, 0, 0, 2, 0};
  // No expected value is 5, so a field the reset skips shows up in the comparison.
  g_Settings.Audio = {5, 5, 5, 5, 5, 5, 5};
  Accept("ResetAudioSettings");
  EXPECT_TRUE(Answer(kUIInput_Accept));
  // Compares whole structs byte by byte, so the values must stand in the order the fields are
  // declared.
  EXPECT_EQ(std::memcmp(&g_Settings.Audio, &expectedAudio, sizeof expectedAudio), 0);
}

// Every trigger row of the delivered definition has its own action; none is left to a stand-in.
TEST_F(MenuActionTest, EveryTriggerRowOfTheDefinitionActs)
{
  size_t acting = 0;
  for (const auto& [name, action] : m_menu->triggers)
  {
    SCOPED_TRACE(name);
    ASSERT_NE(action, nullptr);
    acting += action != Menu_TriggerNothing;
  }
  EXPECT_EQ(acting, 31u);
}

TEST_F(MenuActionTest, NetplayModeRowsAskTheNetplayService)
{
  const std::pair<const char*, const char*> rows[] = {
    {"NetListen", "netListen"}, {"NetConnect", "netConnect"}, {"NetDisconnect", "netDisconnect"}};
  for (const auto& [row, service] : rows)
  {
    SCOPED_TRACE(row);
    s_calls.clear();
    Accept(row);
    // Compares the whole list, so a second call would fail the row as surely as a wrong one.
    EXPECT_EQ(s_calls, std::vector<std::string>{service});
    EXPECT_EQ(DialogText(), u"");
    EXPECT_EQ(Close(), EClose::Open);
  }
}

TEST_F(MenuActionTest, CopyJoinLinkPutsTheLowerCaseLinkOnTheClipboard)
{
  // No listing: the message, and the clipboard left alone.
  s_clipboard = u"before";
  Accept("NetCopySess");
  EXPECT_EQ(DialogText(), Text(u"STR_COPYJOIN_NOTVALID"));
  EXPECT_EQ(s_clipboard, u"before");
  // Takes the message away, because the rows below expect no dialog.
  FrontEnd_CloseDialog(*m_fe);

  struct SRow
  {
    uint64_t id;
    bool takes;
    std::u16string link;
    const char16_t* notice;
  };
  // The largest id must come out as its full 20 unsigned digits; formatted as a signed number it
  // would read -1. The last row is a clipboard that refuses the text.
  const SRow rows[] = {
    {1234, true, u"harrowquill://joinmaster=1234", u"STR_COPYJOINNOTICE"},
    {UINT64_MAX, true, u"harrowquill://joinmaster=18446744073709551615", u"STR_COPYJOINNOTICE"},
    {77, false, u"harrowquill://joinmaster=77", u"STR_NOCOPYJOINNOTICE"},
  };
  for (const SRow& row : rows)
  {
    SCOPED_TRACE(row.id);
    s_joinId = row.id;
    s_clipboardTakes = row.takes;
    // Emptied first, so a link found afterwards can only come from this row.
    s_clipboard.reset();
    m_fe->m_notifyShown.clear();
    Accept("NetCopySess");
    EXPECT_EQ(DialogText(), u"");
    if (row.takes)
    {
      EXPECT_EQ(s_clipboard, row.link);
    }
    else
    {
      EXPECT_FALSE(s_clipboard.has_value());
    }
    // The notice ends with the link whether or not the clipboard took it; only the text before it
    // changes.
    EXPECT_EQ(LastNotice(), Text(row.notice) + u" " + row.link);
  }
  EXPECT_EQ(Menu_FormatJoinLink(5), u"harrowquill://joinmaster=5");
}

TEST_F(MenuActionTest, PasteJoinLinkOffersTheClipboardTextAndShowsItNeutralised)
{
  struct SRow
  {
    const char* name;
    std::optional<std::u16string> clipboard;
    // What tryJoinLink answers. It is true for the empty clipboard too, to show that the failed
    // read alone opens the message there.
    bool isLink;
    bool offered;
    std::u16string notice; // "" when the message opens instead
  };
  // In the last row the round bracket after the three asterisks becomes a square one in the
  // notice. That is the only change, and the service still receives the text as pasted.
  const SRow rows[] = {
    {"empty clipboard", std::nullopt, true, false, u""},
    {"not a link", u"hello", false, true, u""},
    {"a link", u"harrowquill://joinmaster=12", true, true, u"harrowquill://joinmaster=12"},
    {"markup in a link", u"harrowquill://joinmaster=1***(color=[1,0,0])*", true, true,
     u"harrowquill://joinmaster=1***[color=[1,0,0])*"},
  };
  for (const SRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    FrontEnd_CloseDialog(*m_fe);
    // Clears both bits by hand, since no frames run here in which a closing dialog could finish.
    m_fe->m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
    m_fe->m_notifyShown.clear();
    s_offered.clear();
    s_clipboard = row.clipboard;
    s_result = row.isLink;
    Accept("NetPasteSess");
    EXPECT_EQ(s_offered.size(), row.offered ? 1u : 0u);
    if (row.offered)
    {
      EXPECT_EQ(s_offered[0], *row.clipboard) << "offered exactly as pasted";
    }
    if (row.notice.empty())
    {
      // A failed read and a text the service turns down end in the same message, without a notice.
      EXPECT_EQ(DialogText(), Text(u"STR_PASTEJOIN_NOTVALID"));
      EXPECT_EQ(LastNotice(), u"");
    }
    else
    {
      EXPECT_EQ(DialogText(), u"");
      EXPECT_EQ(LastNotice(), Text(u"STR_PASTEJOINNOTICE") + u" " + row.notice);
    }
  }
}

TEST(MenuInviteLink, KeepsUnreservedCharactersAndEncodesEveryOtherByte)
{
  struct SCase
  {
    uint32_t appId;
    const char* join;
    const char16_t* link;
  };
  // An empty join text still keeps its slashes. Encoding goes byte by byte, so the two UTF-8 bytes
  // of one accented letter become %C3%A9, and bytes above 0x7F must be handled as unsigned to give
  // two digits. The last id is the largest 32-bit one.
  const SCase cases[] = {
    {480, "", u"steam://run/480///"},
    {480, "+connect_lobby 1234", u"steam://run/480//%2Bconnect_lobby%201234/"},
    {7, "a-Z.0_~/?&=%", u"steam://run/7//a-Z.0_~%2F%3F%26%3D%25/"},
    {4294967295u, "\xC3\xA9", u"steam://run/4294967295//%C3%A9/"},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(Menu_FormatInviteLink(c.appId, c.join), c.link) << c.join;
}

namespace
{
// Null makes the join query fail; "" lets it succeed with an empty text. Neither may produce a
// link.
const char* s_joinText = nullptr;
// The lambda is run on the spot, so the table can be filled entry by entry and still be const.
// Only the two entries the test needs are set.
const SSteamApi kFakeSteam = [] {
  SSteamApi steam{};
  steam.SteamApi_GetJoinInfo = [](char* out, uint32_t capacity) {
    if (s_joinText == nullptr)
      return false;
    // The "%s" format keeps percent signs in the text literal, and snprintf cuts the text to the
    // capacity with its zero included.
    std::snprintf(out, capacity, "%s", s_joinText);
    return true;
  };
  steam.SteamApi_GetAppId = [] { return 480u; };
  return steam;
}();
} // namespace

// Only a fresh C with Ctrl held copies, and only when the table gives a join text. The join text
// is shown in the notice as written, markup and all.
TEST_F(MenuActionTest, CtrlCCopiesTheInviteLinkWithANotice)
{
  struct SCase
  {
    // The keys down in this frame and in the one before. C counts as fresh only when held has it
    // and prev does not, which is why the second case copies nothing.
    uint32_t held, prev;
    const char* join;
    bool made;
  };
  const SCase cases[] = {
    {kUIInput_Ctrl | kUIInput_C, 0, "lobby", true},
    {kUIInput_Ctrl | kUIInput_C, kUIInput_C, "lobby", false},
    {kUIInput_C, 0, "lobby", false},
    {kUIInput_Ctrl | kUIInput_C, 0, nullptr, false},
    {kUIInput_Ctrl | kUIInput_C, 0, "", false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    m_fe->m_notifyShown.clear();
    m_fe->m_inputHeld = c.held;
    m_fe->m_inputPrev = c.prev;
    s_joinText = c.join;
    EXPECT_EQ(Menu_CopyInviteLink(*m_fe, &kFakeSteam), c.made);
    EXPECT_EQ(m_fe->m_notifyShown.size(), c.made ? 1u : 0u);
  }
  // The last case left a fresh Ctrl+C in the front end, so it is the missing table that stops the
  // copy here.
  EXPECT_FALSE(Menu_CopyInviteLink(*m_fe, nullptr));
  m_fe->m_notifyShown.clear();
  m_fe->m_inputHeld = kUIInput_Ctrl | kUIInput_C;
  m_fe->m_inputPrev = 0;
  s_joinText = "***(color=[1,0,0])*x";
  ASSERT_TRUE(Menu_CopyInviteLink(*m_fe, &kFakeSteam));
  ASSERT_EQ(m_fe->m_notifyShown.size(), 1u);
  const std::u16string& notice = m_fe->m_notifyShown[0].text;
  // In the notice the round bracket after the asterisks has become a square one, while the link
  // compared below is built from the unchanged join text.
  EXPECT_NE(notice.find(u"***[color=[1,0,0])*x"), std::u16string::npos);
  // The notice says whether the clipboard took the link (the test's display may have none).
  char16_t clipboard[kHostTextBufferSize] = {};
  // True only if the clipboard can be read and holds exactly this link, so text left there by
  // something else does not count as copied.
  const bool copied = Host_GetClipboardText(clipboard) &&
                      std::u16string(clipboard) == Menu_FormatInviteLink(480, "***(color=[1,0,0])*x");
  // Position 0 means that the notice starts with the expected text.
  EXPECT_EQ(notice.find(Text(copied ? u"STR_COPYJOINNOTICE" : u"STR_NOCOPYJOINNOTICE")), 0u);
  // If the lookup merely handed back the key, the check above could pass without any real text;
  // this shows that the key resolves.
  EXPECT_NE(Text(u"STR_COPYJOINNOTICE"), u"STR_COPYJOINNOTICE");
}
