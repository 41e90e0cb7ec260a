// Join links: the strict reading of a link, when one starts a lookup, and the lookup's waiting
// dialog on a manual clock against a forced list server whose datagrams are kept.
#include "host/config/config_settings.h"
#include "host/netplay/join_link.h"
#include "host/netplay/master_client.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/master_login.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/tests/fake_network.h"
#include "host/netplay/tests/master_test_reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// One recorded openDialog call. The tests play the front end by calling `text` themselves, one
// call per drawn frame.
struct SDialog
{
  MasterDialogTextFn text;
  MasterDialogInputFn input;
  std::u16string shown; // the text a copyText dialog points at
  uint32_t mode;
};

// What the hooks record and answer for one test. The hooks capture nothing, so they reach it
// through s_world.
struct SWorld
{
  // The clock in milliseconds that the list server code is given. It moves only when a test adds
  // to it.
  double now = 70000;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<SDialog> dialogs;
  int closed = 0;
  bool menuWithoutDialog = true;
  std::vector<std::u16string> notices;
  std::vector<SMasterServerEntry> joined;
};
// Set by SetUp and cleared as the last step of TearDown; the hooks use it without a null check, so
// they must not run outside that span.
SWorld* s_world = nullptr;

// Its address serves as a mark: the openDialog hook compares against it to learn that the dialog's
// user value points at a text.
void CopyText(char16_t* out, CZorvaneFrontEnd&, uint64_t) { out[0] = 0; }
bool CloseOnAnyKey(CZorvaneFrontEnd&, uint32_t, uint32_t, uint64_t) { return true; }

// Built once from a copy of the fake network's record, then given datagram slots. The slots look
// up s_world when they are called, so one record serves all the tests.
SZorvanePluginRecord& Record()
{
  static SZorvanePluginRecord record = [] {
    SZorvanePluginRecord r = *FakeNet_Record();
    r.NetworkPlugin_ResolveAddress = MasterTest_ResolveAsText;
    r.NetworkPlugin_StartReceive = [](const SNetAddress*, void*, NetPacketCallback) {};
    // A made-up, non-null handle that stands for an open socket and points at nothing.
    r.NetworkPlugin_OpenDatagram = [](uint16_t) { return reinterpret_cast<ZorvSocketHandle>(0x5000); };
    // Replaced because the fake network's own Close would follow the handle above as a pointer.
    r.NetworkPlugin_CloseSocket = [](ZorvSocketHandle) {};
    r.NetworkPlugin_SendTo = [](ZorvSocketHandle, const SNetAddress*, const void* data, uint32_t size) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      // Copies the bytes, since the sender's buffer need not outlive the call.
      s_world->sent.emplace_back(bytes, bytes + size);
    };
    return r;
  }();
  return record;
}

// Storage with an address and no object in it. It may be passed on as a reference, but nothing may
// read a member through it.
CZorvaneFrontEnd* FakeFrontEnd()
{
  alignas(16) static unsigned char frontEnd[16];
  return reinterpret_cast<CZorvaneFrontEnd*>(frontEnd);
}

// `units` is the whole size of the field. Clearing it first ends the text with a NUL, provided the
// text is shorter than the field; the length is not checked here.
void SetText(char16_t* field, size_t units, std::u16string_view text)
{
  std::memset(field, 0, units * sizeof(char16_t));
  std::copy(text.begin(), text.end(), field);
}

class JoinLinkTest : public ::testing::Test
{
protected:
  // Prepares a login that can succeed: a name, a password and a forced list server, with all
  // output going to `world`. s_world comes first because the hooks installed afterwards depend on
  // it.
  void SetUp() override
  {
    s_world = &world;
    FakeNet_Reset();
    // The fixed 0x55 is the value that Lookups expects in each join request, and the clock is the
    // test's own.
    ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &Record(); }, []() { return uint64_t(0x55); },
                        []() { return s_world->now; }, [](const SNetAddress*, const void*, uint32_t) { return false; }});
    SetText(g_Settings.Network.ZorUserName, 32, u"Hana");
    SetText(g_Settings.Network.ZorUserPass, 32, u"pw");
    SetText(g_Settings.Network.ForceZorMaster, 128, u"list.test:7000");
    SMasterDialogHooks dialogs;
    dialogs.openDialog = [](CZorvaneFrontEnd&, MasterDialogTextFn text, MasterDialogInputFn input, uint64_t user,
                            uint32_t mode) {
      // The user value is read as a text pointer only for CopyText dialogs. For others it may be a
      // plain number, so it must not be followed.
      const char16_t* shown = text == CopyText ? reinterpret_cast<const char16_t*>(uintptr_t(user)) : u"";
      s_world->dialogs.push_back({text, input, shown, mode});
    };
    dialogs.closeDialog = [](CZorvaneFrontEnd&) { ++s_world->closed; };
    dialogs.copyText = CopyText;
    dialogs.closeOnAnyKey = CloseOnAnyKey;
    // Null tells the link code that no menu is open or that a dialog covers it.
    dialogs.menuWithoutDialog = []() { return s_world->menuWithoutDialog ? FakeFrontEnd() : nullptr; };
    Master_SetDialogHooks(dialogs);
    SJoinLinkHooks hooks;
    hooks.notify = [](const char16_t* key) { s_world->notices.emplace_back(key); };
    hooks.joinListedServer = [](const SMasterServerEntry& entry) { s_world->joined.push_back(entry); };
    Master_SetJoinLinkHooks(hooks);
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
  }
  // Master_Stop runs while the hooks and s_world are still in place, in case stopping uses them.
  // The settings and modes are process-wide and would otherwise leak into the next test.
  void TearDown() override
  {
    Master_Stop();
    Master_SetJoinLinkHooks({});
    Master_SetDialogHooks({});
    ZorMaster_ResetHooks();
    FakeNet_Reset();
    SetText(g_Settings.Network.ZorUserName, 32, u"");
    SetText(g_Settings.Network.ZorUserPass, 32, u"");
    SetText(g_Settings.Network.ForceZorMaster, 128, u"");
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    s_world = nullptr;
  }

  // Runs the login's waiting dialog until it hands over to its completion.
  void FinishLogin()
  {
    // A failed ASSERT leaves only this helper, so the tests check the number of dialogs again
    // after calling it.
    ASSERT_FALSE(world.dialogs.empty());
    ASSERT_EQ(Master_WaitDialogText, world.dialogs.back().text);
    // The login hashes come from a background job. Waiting for them here means the one frame drawn
    // below finds them ready, whatever the machine's speed.
    while (!ZorMaster_PrepareLoginHashes())
      ZorMaster_WaitDigestJob();
    char16_t text[4096];
    world.dialogs.back().text(text, *FakeFrontEnd(), 0);
  }

  // The join lookups sent so far: the id each carries.
  std::vector<uint64_t> Lookups() const
  {
    std::vector<uint64_t> ids;
    // A lookup datagram is the header, an 8-byte hash and the 8-byte id. The fields are copied out
    // with memcpy because the byte buffer promises no alignment for them.
    for (const std::vector<uint8_t>& d : world.sent)
    {
      SMasterPacketHeader header;
      std::memcpy(&header, d.data(), sizeof(header));
      // The login and list traffic lands in the same record, so other kinds are passed over.
      if (header.kind != kMasterMsg_JoinLookup)
        continue;
      uint64_t hash, id;
      std::memcpy(&hash, d.data() + sizeof(header), 8);
      std::memcpy(&id, d.data() + sizeof(header) + 8, 8);
      EXPECT_EQ(0x55u, hash);
      ids.push_back(id);
    }
    return ids;
  }

  // Draws one frame of the lookup's dialog. Drawing is what drives the lookup: requests, the join
  // and the time limit all happen inside this call, so a test steps time by moving the clock and
  // drawing again.
  void StepWaitDialog()
  {
    char16_t text[4096];
    Master_JoinWaitDialogText(text, *FakeFrontEnd(), 0);
    EXPECT_EQ(std::u16string(u"STR_ZORMASTER_JOINWAIT"), text);
  }

  // Delivers `entry` as the list server's reply, handed straight to the datagram handler without a
  // socket.
  static void ReplyEntry(const SMasterServerEntry& entry)
  {
    std::vector<uint8_t> payload(sizeof(entry));
    std::memcpy(payload.data(), &entry, sizeof(entry));
    const std::vector<uint8_t> d = MasterTest_ReplyBytes(kMasterReply_Entry, 0, payload);
    SNetAddress from{};
    // The sender's address holds the same text as the ForceZorMaster setting made in SetUp.
    std::snprintf(reinterpret_cast<char*>(from.bytes), sizeof(from.bytes), "list.test:7000");
    ZorMaster_OnDatagram(nullptr, &from, d.data(), static_cast<uint32_t>(d.size()));
  }

  // The test framework builds a new fixture for each test, so no record carries over.
  SWorld world;
};
} // namespace

TEST(JoinLinkReading, OnlyTheSchemeThenJoinmasterAndDigitsLookUpAnId)
{
  struct SRow
  {
    std::u16string text;
    bool isLink;
    std::optional<uint64_t> id;
  };
  const std::u16string longDigits(5000, u'7');
  // The scheme must match in exact case at the very start, while the key matches in either case.
  // The two overflow rows differ: 18446744073709551616 would wrap to 0, which is refused anyway,
  // but twenty nines would wrap to 7766279631452241919, a plausible id, so overflow itself has to
  // be detected.
  const SRow rows[] = {
    {u"harrowquill://joinmaster=12", true, 12},
    {u"harrowquill://?joinmaster=12", true, 12},
    {u"harrowquill://&JOINMASTER=12", true, 12},
    {u"harrowquill://joinmaster==&?12", true, 12},
    {u"harrowquill://a=b&joinmaster=9", true, 9},
    {u"harrowquill://other=joinmaster=7", true, 7}, // a value after another key is read as a key
    {u"harrowquill://joinmaster=18446744073709551615", true, UINT64_MAX},
    {u"harrowquill://joinmaster=18446744073709551616", true, std::nullopt},
    {u"harrowquill://joinmaster=99999999999999999999", true, std::nullopt},
    {u"harrowquill://joinmaster", true, std::nullopt},
    {u"harrowquill://joinmaster=", true, std::nullopt},
    {u"harrowquill://joinmaster=0", true, std::nullopt},
    {u"harrowquill://joinmaster=-5", true, std::nullopt},
    {u"harrowquill://joinmaster=+5", true, std::nullopt},
    {u"harrowquill://joinmaster=12abc", true, std::nullopt},
    {u"harrowquill://joinmaster=12/", true, std::nullopt},
    {u"harrowquill://joinmaster=1 2", true, std::nullopt},
    {u"harrowquill://joinmaster=\uFF11\uFF12", true, std::nullopt}, // full-width digits
    {u"harrowquill://joinmaster=" + longDigits, true, std::nullopt},
    {u"harrowquill://joinmasters=12", true, std::nullopt},
    {u"harrowquill://joinmastex=12", true, std::nullopt},
    {u"harrowquill://JoinMaster=3", true, 3},
    {u"harrowquill://", true, std::nullopt},
    {u"HARROWQUILL://joinmaster=12", false, std::nullopt},
    {u"Harrowquill://joinmaster=12", false, std::nullopt},
    {u"harrowquill:/joinmaster=12", false, std::nullopt},
    {u" harrowquill://joinmaster=12", false, std::nullopt},
    {u"harrowquil://joinmaster=12", false, std::nullopt},
    {u"/games/harrowquill://joinmaster=12", false, std::nullopt},
    {u"", false, std::nullopt},
  };
  for (const SRow& row : rows)
  {
    // Cut to 60 units so that the row with 5000 digits does not flood the failure output.
    SCOPED_TRACE(std::string(row.text.begin(), row.text.begin() + std::min<size_t>(row.text.size(), 60)));
    // No menu hook: a link is recognised but starts nothing.
    Master_SetDialogHooks({});
    EXPECT_EQ(row.isLink, Master_TryJoinLink(row.text));
    if (row.isLink)
    {
      EXPECT_EQ(row.id, JoinLink_ReadId(std::u16string_view(row.text).substr(14)));
    }
  }
}

TEST_F(JoinLinkTest, ALinkLooksUpItsIdOnceASecondAndJoinsTheAnswer)
{
  ASSERT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=4242"));
  ASSERT_EQ(1u, world.dialogs.size()) << "the login's waiting dialog";
  EXPECT_EQ(kMasterDialog_Cancel, world.dialogs[0].mode);
  FinishLogin();
  ASSERT_EQ(2u, world.dialogs.size()) << "the lookup's waiting dialog follows the login";
  EXPECT_EQ(Master_JoinWaitDialogText, world.dialogs[1].text);
  EXPECT_EQ(Master_JoinWaitDialogInput, world.dialogs[1].input);
  EXPECT_EQ(kMasterDialog_Cancel, world.dialogs[1].mode);
  // The login closes its own dialog as well, so later checks count from here.
  const int closedByLogin = world.closed;

  StepWaitDialog();
  // The first frame at 70000 sends. At 71000 exactly 1000 ms have passed and nothing goes out; at
  // 71001 the second request does.
  EXPECT_EQ(std::vector<uint64_t>{4242}, Lookups()) << "the first request goes out at once";
  world.now += 1000;
  StepWaitDialog();
  EXPECT_EQ(1u, Lookups().size()) << "not before a whole second";
  world.now += 1;
  StepWaitDialog();
  EXPECT_EQ(2u, Lookups().size());

  SMasterServerEntry entry{};
  std::snprintf(entry.name, sizeof entry.name, "Hana's session");
  std::snprintf(entry.version, sizeof entry.version, "1.01");
  entry.addressLength = 6;
  ReplyEntry(entry);
  // The frame after the reply must join with the entry's own data and close the dialog once.
  StepWaitDialog();
  ASSERT_EQ(1u, world.joined.size());
  EXPECT_STREQ("Hana's session", world.joined[0].name);
  EXPECT_EQ(6, world.joined[0].addressLength);
  EXPECT_EQ(closedByLogin + 1, world.closed);
  // The dialog may still draw a frame after its close: no second join, no more requests.
  world.now += 5000;
  // 5000 ms is well past the request interval, so a lookup that was still running would send again
  // here.
  StepWaitDialog();
  EXPECT_EQ(1u, world.joined.size());
  EXPECT_EQ(2u, Lookups().size());
  EXPECT_EQ(closedByLogin + 1, world.closed);
}

TEST_F(JoinLinkTest, AnOldAnswerIsForgottenAndAnUnknownIdFailsAtTheEleventhSecond)
{
  // An entry 0 left from an earlier list fetch must not be taken for the answer.
  ZorMaster_Begin();
  ZorMaster_Poll();
  // A blank entry, there before the link is opened. If the lookup kept it, the first frame would
  // join it and `joined` would not be empty below.
  ReplyEntry(SMasterServerEntry{});
  ASSERT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=77"));
  FinishLogin();
  ASSERT_EQ(2u, world.dialogs.size());
  const int closedByLogin = world.closed;
  // Ten frames, 1001 ms apart, run from 70000 to 79009. Each is just over a second after the one
  // before, so each sends a request; the clock is left at 80010.
  for (int second = 0; second < 10; ++second)
  {
    StepWaitDialog();
    world.now += 1001;
  }
  // Round brackets make ten elements of 77; braces would make the two elements 10 and 77.
  EXPECT_EQ(std::vector<uint64_t>(10, 77), Lookups());
  EXPECT_TRUE(world.joined.empty());
  EXPECT_EQ(2u, world.dialogs.size());
  // The eleventh frame comes 10010 ms after the first. It sends nothing more, closes the waiting
  // dialog and opens the failure notice.
  StepWaitDialog();
  EXPECT_EQ(10u, Lookups().size());
  EXPECT_EQ(closedByLogin + 1, world.closed);
  ASSERT_EQ(3u, world.dialogs.size());
  EXPECT_EQ(u"STR_ZORMASTER_JOINFAIL", world.dialogs[2].shown);
  EXPECT_EQ(kMasterDialog_Accept, world.dialogs[2].mode);
}

TEST_F(JoinLinkTest, BackOrEscapeClosesTheLookupOtherInputsDoNot)
{
  struct SRow
  {
    uint32_t pressed;
    bool handled;
  };
  // The handler is called directly, with no lookup running: closing depends on the pressed input
  // alone.
  for (const SRow row : {SRow{kMasterInput_Back, true}, SRow{kMasterInput_Escape, true},
                         SRow{kMasterInput_Accept, false}, SRow{0x01, false}, SRow{0, false}})
  {
    SCOPED_TRACE(row.pressed);
    // The rows share one fixture, so the count starts again for each.
    world.closed = 0;
    EXPECT_EQ(row.handled, Master_JoinWaitDialogInput(*FakeFrontEnd(), 0, row.pressed, 0));
    EXPECT_EQ(row.handled ? 1 : 0, world.closed);
  }
}

TEST_F(JoinLinkTest, ALinkIsRecognisedButIgnoredWithoutAnOpenMenuOrInASession)
{
  // The menu is closed or a dialog shows.
  world.menuWithoutDialog = false;
  // True means that the text was a link, not that a lookup began, so a caller does not go on to
  // treat it as something else.
  EXPECT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=5"));
  EXPECT_TRUE(world.dialogs.empty());
  EXPECT_TRUE(world.notices.empty());

  // A session runs: only the notice.
  world.menuWithoutDialog = true;
  sNetModeRequested.store(2);
  sNetModeActive.store(2);
  EXPECT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=5"));
  EXPECT_TRUE(world.dialogs.empty());
  EXPECT_EQ(std::vector<std::u16string>{u"STR_NET_ALREADYINSESS"}, world.notices);

  // A link without an id.
  sNetModeActive.store(0);
  // With the session gone and the menu free, the missing id is the one reason left for nothing to
  // start.
  sNetModeRequested.store(0);
  EXPECT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=&"));
  EXPECT_TRUE(world.dialogs.empty());
  // Still the one notice from the session case: a link without an id is dropped silently.
  EXPECT_EQ(1u, world.notices.size());
}

TEST_F(JoinLinkTest, AFailedLoginShowsItsEndStateInsteadOfTheLookup)
{
  // No forced list server and no account: the login ends asking for one.
  SetText(g_Settings.Network.ForceZorMaster, 128, u"");
  SetText(g_Settings.Network.ZorUserName, 32, u"");
  ASSERT_TRUE(Master_TryJoinLink(u"harrowquill://joinmaster=8"));
  ASSERT_EQ(1u, world.dialogs.size());
  char16_t text[4096];
  // The frame limit turns a login that does not finish into a failed check below instead of an
  // endless loop.
  for (int i = 0; i < 50 && world.dialogs.size() == 1; ++i)
    world.dialogs[0].text(text, *FakeFrontEnd(), 0);
  ASSERT_EQ(2u, world.dialogs.size());
  // The second dialog has to be the login's own message. The lookup must not open after a failed
  // login, and no request may have gone out.
  EXPECT_NE(Master_JoinWaitDialogText, world.dialogs[1].text);
  EXPECT_EQ(u"STR_ZORMASTER_REGINFO", world.dialogs[1].shown);
  EXPECT_EQ(kMasterDialog_AcceptWeb, world.dialogs[1].mode);
  EXPECT_TRUE(Lookups().empty());
}
