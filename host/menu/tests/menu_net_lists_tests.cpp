// The kick and ban lists over a fake hosted session: its lines as rows, the notice row without
// clients or without hosting, and the kick or ban of the chosen line only.
#include "host/menu/menu_net_lists.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/frontend/frontend.h"

#include <gtest/gtest.h>

namespace
{
// Drives the kick and ban list against a hosted session kept in three static variables. The
// fixture installs services that read s_hosting and s_clients and append to s_kicks, so a test
// sets the first two, runs the menu code and reads the third. One test populates a browser and
// compares its rows; the other passes hand-made rows to the two select handlers and counts the
// calls that reach kickNetClient.
bool s_hosting = false;
std::vector<std::u16string> s_clients;
// The line and the ban flag of each kickNetClient call, in call order.
std::vector<std::pair<std::u16string, bool>> s_kicks;

class NetClientListTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    // The statics outlive a test, so each one starts from no hosting, no clients and no recorded
    // calls.
    s_hosting = false;
    s_clients.clear();
    s_kicks.clear();
    SMenuServices services;
    services.netIsHosting = [] { return s_hosting; };
    services.listNetClients = [](std::vector<std::u16string>& lines) { lines = s_clients; };
    services.kickNetClient = [](const std::u16string& line, bool ban) { s_kicks.emplace_back(line, ban); };
    Menu_SetServices(services);
  }
};
} // namespace

TEST_F(NetClientListTest, RowsAreTheHostedSessionsClientLines)
{
  const struct
  {
    bool hosting;
    std::vector<std::u16string> clients;
    std::vector<std::u16string> rows;
    // Expected in every row of the case: 0 on client lines, -1 on the notice.
    int32_t value;
  } cases[] = {
    {true, {u"1: ann (10.0.0.2)", u"2: bob (10.0.0.3)"}, {u"1: ann (10.0.0.2)", u"2: bob (10.0.0.3)"}, 0},
    {true, {}, {u"STR_NET_CONSTAT_SV_NOCL"}, -1},
    {false, {u"1: ann (10.0.0.2)"}, {u"STR_NET_CONSTAT_SV_NOCL"}, -1}, // lines of a session not hosted
  };
  for (const auto& c : cases)
  {
    s_hosting = c.hosting;
    s_clients = c.clients;
    CZorvaneNetClientBrowser list(nullptr);
    list.Populate(nullptr, nullptr);
    ASSERT_EQ(list.GetState(), kBrowser_Ready);
    std::vector<std::u16string> rows;
    for (const SBrowserEntry& row : *list.GetEntries())
    {
      rows.push_back(row.path);
      EXPECT_EQ(row.kind, kBrowserEntry_Special);
      EXPECT_EQ(row.value, c.value);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(NetClientListTest, OnlyAClientRowWhileHostingIsKickedOrBanned)
{
  CZorvaneFrontEnd fe(nullptr);
  SBrowserEntry client;
  client.path = u"1: ann (10.0.0.2)";
  client.kind = kBrowserEntry_Special;
  client.value = 0;
  SBrowserEntry notice = client;
  // Differs from the client row in its value alone, as the file row below differs in its kind
  // alone, so each case tests one condition.
  notice.value = -1;
  SBrowserEntry file = client;
  file.kind = kBrowserEntry_File;
  const struct
  {
    const SBrowserEntry* row;
    bool hosting, ban;
    size_t kicks;
  } cases[] = {
    {&client, true, false, 1}, {&client, true, true, 1}, {&client, false, false, 0},
    {&notice, true, false, 0}, {&file, true, true, 0},
  };
  for (const auto& c : cases)
  {
    s_kicks.clear();
    s_hosting = c.hosting;
    const int32_t result = c.ban ? Menu_OnNetClientBanSelected(fe, u"", *c.row, nullptr)
                                 : Menu_OnNetClientKickSelected(fe, u"", *c.row, nullptr);
    // The list closes whether or not a client was kicked.
    EXPECT_EQ(result, kBrowserSel_Close);
    ASSERT_EQ(s_kicks.size(), c.kicks);
    if (c.kicks == 1)
    {
      EXPECT_EQ(s_kicks[0].first, client.path);
      EXPECT_EQ(s_kicks[0].second, c.ban);
    }
  }
}
