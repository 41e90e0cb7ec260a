// Taking the host's scripts from the adoption box: a fake script record whose reload loads the
// enabled list (names starting "bad" fail), fake dialog hooks, and the log captured.
#include "host/netplay/net_adopt_scripts.h"

#include "base/log.h"
#include "host/config/config_settings.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/net_script_record.h"
#include "host/plugins/host_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Names = std::vector<std::u16string>;

struct SDialogCall
{
  std::string what; ///< "open" or "close"
  MasterDialogInputFn input = nullptr;
  std::u16string text;
  uint32_t mode = 0;
};

struct SWorld
{
  std::vector<SDialogCall> dialogs;
  int menuOpens = 0;
  bool dialogShows = false;
  bool frontEndExists = true;
  std::vector<Names> reloads; ///< the enabled list at each reload
  Names failed;
  std::vector<std::string> log;
};
SWorld* s_world = nullptr;

CZorvaneFrontEnd* FakeFrontEnd()
{
  alignas(16) static unsigned char frontEnd[16];
  return reinterpret_cast<CZorvaneFrontEnd*>(frontEnd);
}

const char16_t* TextOf(uint64_t user)
{
  return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(user));
}

const SLogSink kSink = {[] { return true; }, [] { return true; },
                        [](int32_t, const char* text) { s_world->log.emplace_back(text); }};

class NetAdoptScripts : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_world = &world;
    savedEnabled = g_Settings.ScriptsEnabled;
    g_Settings.ScriptsEnabled = {u"mine"};
    sNetModeRequested.store(0);
    Log_SetSink(&kSink);
    SMasterDialogHooks hooks;
    hooks.openDialog = [](CZorvaneFrontEnd&, MasterDialogTextFn, MasterDialogInputFn input, uint64_t user, uint32_t mode) {
      s_world->dialogs.push_back({"open", input, TextOf(user), mode});
      s_world->dialogShows = true;
    };
    hooks.closeDialog = [](CZorvaneFrontEnd&) {
      s_world->dialogs.push_back({"close"});
      s_world->dialogShows = false;
    };
    hooks.frontEndWithoutDialog = []() -> CZorvaneFrontEnd* {
      return s_world->frontEndExists && !s_world->dialogShows ? FakeFrontEnd() : nullptr;
    };
    hooks.openMenu = [](CZorvaneFrontEnd&) { s_world->menuOpens++; };
    Master_SetDialogHooks(hooks);
    record.vm = &world;
    record.reload = [] {
      s_world->reloads.push_back(g_Settings.ScriptsEnabled);
      s_world->failed.clear();
      for (const std::u16string& name : g_Settings.ScriptsEnabled)
        if (name.rfind(u"bad", 0) == 0)
          s_world->failed.push_back(name);
    };
    record.moduleNames = [](void*, Names&, Names& failed) { failed = s_world->failed; };
    Net_SetScriptRecord(&record);
  }
  void TearDown() override
  {
    Net_SetScriptRecord(nullptr);
    Master_SetDialogHooks(SMasterDialogHooks{});
    Log_SetSink(nullptr);
    g_Settings.ScriptsEnabled = savedEnabled;
    sNetModeRequested.store(0);
    s_world = nullptr;
  }
  /// Offers `names`, then answers the box with `pressed`.
  bool OfferAndAnswer(const Names& names, uint32_t pressed)
  {
    Net_OfferHostScripts(names);
    world.dialogs.clear();
    return Net_AdoptHostScriptsDialogInput(*FakeFrontEnd(), 0, pressed, 0);
  }
  bool Logged(std::string_view part) const
  {
    for (const std::string& line : world.log)
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }

  SWorld world;
  SNetScriptRecord record;
  Names savedEnabled;
};

// The offer keeps the list and opens the accept-or-cancel box over the menu, only when the front
// end exists and shows no other dialog.
TEST_F(NetAdoptScripts, TheOfferOpensTheBoxOnlyWhenADialogCanShow)
{
  Net_OfferHostScripts({u"alpha", u"beta"});
  EXPECT_EQ(Net_OfferedHostScripts(), (Names{u"alpha", u"beta"}));
  ASSERT_EQ(world.dialogs.size(), 1u);
  EXPECT_EQ(world.dialogs[0].what, "open");
  EXPECT_EQ(world.dialogs[0].input, &Net_AdoptHostScriptsDialogInput);
  EXPECT_EQ(world.dialogs[0].text, u"STR_NET_MATCHHOSTVM");
  EXPECT_EQ(world.dialogs[0].mode, kMasterDialog_AcceptCancel);
  EXPECT_EQ(world.menuOpens, 1);

  // Another dialog shows: no second box, but the newer list is kept.
  Net_OfferHostScripts({u"gamma"});
  EXPECT_EQ(world.dialogs.size(), 1u);
  EXPECT_EQ(Net_OfferedHostScripts(), Names{u"gamma"});
  world.dialogShows = false;
  world.frontEndExists = false;
  Net_OfferHostScripts({u"delta"});
  EXPECT_EQ(world.dialogs.size(), 1u);
  EXPECT_EQ(world.menuOpens, 1);
}

// Accept with names that all load: the enabled list becomes the host's and client mode is asked
// for when no mode was; back and escape only close; other inputs are not taken.
TEST_F(NetAdoptScripts, AnswersToTheBox)
{
  // What is pressed and the mode asked for before; the enabled list and the mode afterwards, and
  // whether the input was taken.
  struct SAnswer
  {
    const char* what;
    uint32_t pressed;
    int32_t modeBefore;
    Names enabled;
    int32_t modeAfter;
    bool taken;
  };
  const std::vector<SAnswer> cases = {
      {"accept", kMasterInput_Accept, 0, {u"alpha", u"beta"}, 2, true},
      {"accept with a mode already asked for", kMasterInput_Accept, 1, {u"alpha", u"beta"}, 1, true},
      {"back", kMasterInput_Back, 0, {u"mine"}, 0, true},
      {"escape", kMasterInput_Escape, 0, {u"mine"}, 0, true},
      {"another input", 0x01 | 0x80, 0, {u"mine"}, 0, false},
      {"nothing pressed", 0, 0, {u"mine"}, 0, false},
  };
  for (const SAnswer& c : cases)
  {
    SCOPED_TRACE(c.what);
    g_Settings.ScriptsEnabled = {u"mine"};
    world.reloads.clear();
    world.dialogShows = false;
    sNetModeRequested.store(c.modeBefore);
    EXPECT_EQ(OfferAndAnswer({u"alpha", u"beta"}, c.pressed), c.taken);
    EXPECT_EQ(g_Settings.ScriptsEnabled, c.enabled);
    EXPECT_EQ(sNetModeRequested.load(), c.modeAfter);
    const bool accepted = c.pressed == kMasterInput_Accept;
    const std::vector<Names> reloads = accepted ? std::vector<Names>{{u"alpha", u"beta"}} : std::vector<Names>{};
    EXPECT_EQ(world.reloads, reloads);
    ASSERT_EQ(world.dialogs.size(), c.taken ? 1u : 0u) << "closed, and no failure box";
    if (c.taken)
    {
      EXPECT_EQ(world.dialogs[0].what, "close");
    }
  }
}

// A host script that fails to load: the failures are logged, the own list comes back and is
// loaded again, the failure box shows and no mode is asked for.
TEST_F(NetAdoptScripts, AFailureRestoresTheOwnScripts)
{
  EXPECT_TRUE(OfferAndAnswer({u"alpha", u"badone", u"badtwo"}, kMasterInput_Accept));
  EXPECT_EQ(g_Settings.ScriptsEnabled, Names{u"mine"});
  EXPECT_EQ(world.reloads, (std::vector<Names>{{u"alpha", u"badone", u"badtwo"}, {u"mine"}}));
  EXPECT_TRUE(Logged("The following scripts (as specified by a remote host) failed to load:"));
  EXPECT_TRUE(Logged("\tbadone\n"));
  EXPECT_TRUE(Logged("\tbadtwo\n"));
  ASSERT_EQ(world.dialogs.size(), 2u);
  EXPECT_EQ(world.dialogs[0].what, "close");
  EXPECT_EQ(world.dialogs[1].what, "open");
  EXPECT_EQ(world.dialogs[1].text, u"STR_NET_MATCHHOSTVMFAIL");
  EXPECT_EQ(world.dialogs[1].mode, kMasterDialog_Accept);
  EXPECT_EQ(sNetModeRequested.load(), 0);
}

// Names from the host become paths under the scripts folder: a list with one that is not a plain
// name is refused whole, before anything is reloaded.
TEST_F(NetAdoptScripts, NamesThatAreNotPlainNamesAreRefused)
{
  const std::u16string longest(255, u'x');
  struct SCase
  {
    std::u16string name;
    bool adoptable;
  };
  const std::vector<SCase> cases = {
      {u"plain", true},
      {u"with space.and.dots", true},
      {longest, true},
      {u"\u00e9" + std::u16string(126, u'x'), true}, // 128 bytes
      {longest + u"x", false},
      {std::u16string(128, u'\u00e9'), false}, // 256 bytes of UTF-8
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"../escape", false},
      {u"sub/name", false},
      {u"sub\\name", false},
      {u"/absolute", false},
      {std::u16string(u"nul\0after", 9), false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.name.size() << " units");
    EXPECT_EQ(Net_IsAdoptableScriptName(c.name), c.adoptable);
    if (c.adoptable)
      continue;
    g_Settings.ScriptsEnabled = {u"mine"};
    world.reloads.clear();
    world.dialogShows = false;
    EXPECT_TRUE(OfferAndAnswer({u"alpha", c.name}, kMasterInput_Accept));
    EXPECT_EQ(g_Settings.ScriptsEnabled, Names{u"mine"});
    EXPECT_TRUE(world.reloads.empty());
    ASSERT_EQ(world.dialogs.size(), 2u);
    EXPECT_EQ(world.dialogs[1].text, u"STR_NET_MATCHHOSTVMFAIL");
    EXPECT_EQ(sNetModeRequested.load(), 0);
  }
}

// Without a script host (no reload) accept only closes the box.
TEST_F(NetAdoptScripts, WithoutAScriptHostAcceptOnlyCloses)
{
  Net_SetScriptRecord(nullptr);
  EXPECT_TRUE(OfferAndAnswer({u"alpha"}, kMasterInput_Accept));
  EXPECT_EQ(g_Settings.ScriptsEnabled, Names{u"mine"});
  ASSERT_EQ(world.dialogs.size(), 1u);
  EXPECT_EQ(world.dialogs[0].what, "close");
  EXPECT_EQ(sNetModeRequested.load(), 0);
}
} // namespace
