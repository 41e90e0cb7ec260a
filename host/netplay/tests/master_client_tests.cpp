// The login state machine and the list-server client over a fake network record whose web
// requests answer like a master service (with a real key exchange) and whose datagrams are kept.
#include "host/config/config_settings.h"
#include "host/netplay/crypto.h"
#include "host/netplay/master_client.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/master_join_list.h"
#include "host/netplay/net_host.h"
#include "host/netplay/net_join_target.h"
#include "host/plugins/host_state.h"
#include "plugin_api/plugin_record.h"

#include "host/netplay/tests/master_test_hex.h"
#include "host/netplay/tests/master_test_reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A datagram as SendTo was given it, with the address as text.
struct SSent
{
  ZorvSocketHandle socket;
  std::string to;
  std::vector<uint8_t> bytes;
};

// The fake's state: what the requests answer and what went out.
struct SFake
{
  std::string keyReply;  // empty: a real KEY reply from the service's scalar
  std::string authReply;
  // Tells a request without data from one with an empty reply; both end in NoMaster.
  bool authNull = false;
  bool refuseRequests = false;
  std::vector<std::string> urls;
  // Goes up in FakeRequestUrl and down in FakeCloseRequest, so anything but 0 after a login is a
  // request left open.
  int openRequests = 0;
  std::vector<SSent> sent;
  NetPacketCallback receiver = nullptr;
  // The address that the client began to receive from. It shows what the list server's text
  // resolved to, and Reply uses it as the default sender.
  std::string receiverAddress;
  ZorvSocketHandle punchSocket = nullptr;
  double now = 10000;
  std::vector<ZorvSocketHandle> accepts; // slot 84's sockets, in order
};
// Global because the record's entries are plain functions. Fixtures and table rows assign a new
// SFake to start clean.
SFake s_fake;
// Fixed, so the service offers the same public key on every run.
const uint8_t kServiceScalar[32] = {0x11, 0x22, 0x33};

struct SNetRequestFake
{
  std::string reply;
  bool null;
};

ZorvRequestHandle FakeRequestUrl(const char* url)
{
  // Logged before the refusal, which is why the row with refused requests still expects one URL.
  s_fake.urls.push_back(url);
  if (s_fake.refuseRequests)
    return nullptr;
  auto* request = new SNetRequestFake;
  request->null = false;
  // The path tells the two steps apart: /hello? gets the key reply, and another address gets the
  // authorisation reply.
  if (std::string(url).find("/hello?") != std::string::npos)
  {
    uint8_t publicKey[32];
    X25519_PublicKey(publicKey, kServiceScalar);
    // A real public key lets the client finish its half of the exchange; a text in keyReply
    // replaces it to test bad answers.
    request->reply = s_fake.keyReply.empty() ? "KEY:" + MasterTest_Hex(publicKey, 32) : s_fake.keyReply;
  }
  else
  {
    request->reply = s_fake.authReply;
    request->null = s_fake.authNull;
  }
  ++s_fake.openRequests;
  return reinterpret_cast<ZorvRequestHandle>(request);
}

void FakeCloseRequest(ZorvRequestHandle request)
{
  --s_fake.openRequests;
  // The handle is the request object itself, so it must be closed exactly once and not be read
  // afterwards.
  delete reinterpret_cast<SNetRequestFake*>(request);
}

const void* FakeGetRequestData(ZorvRequestHandle handle, uint32_t* size)
{
  auto* request = reinterpret_cast<SNetRequestFake*>(handle);
  *size = static_cast<uint32_t>(request->reply.size());
  // The size is set even when the data is null, so a caller has to check the pointer as well.
  return request->null ? nullptr : request->reply.data();
}

// Addresses are "host:port" text in the record's bytes; "unresolvable" does not resolve.
bool FakeResolve(SNetAddress* out, const char* host, uint16_t port, int32_t, int32_t)
{
  if (std::string(host) == "unresolvable")
    return false;
  // Clears the bytes behind the text, so two addresses with the same text are equal byte for byte.
  std::memset(out, 0, sizeof(*out));
  std::snprintf(reinterpret_cast<char*>(out->bytes), sizeof(out->bytes), "%s:%u", host, port);
  return true;
}

// Builds the same form as FakeResolve, for senders that were not resolved. At least one zero stays
// behind the text.
SNetAddress AddressOf(const std::string& text)
{
  SNetAddress a{};
  std::memcpy(a.bytes, text.data(), std::min(text.size(), sizeof(a.bytes) - 1));
  return a;
}

SZorvanePluginRecord MakeRecord()
{
  SZorvanePluginRecord r{};
  r.NetworkPlugin_RequestUrl = FakeRequestUrl;
  r.NetworkPlugin_CloseRequest = FakeCloseRequest;
  // Requests are done at once, so a login moves on with each poll and needs no waiting for a
  // network.
  r.NetworkPlugin_IsRequestDone = [](ZorvRequestHandle) { return true; };
  r.NetworkPlugin_GetRequestData = FakeGetRequestData;
  r.NetworkPlugin_ResolveAddress = FakeResolve;
  r.NetworkPlugin_StartReceive = [](const SNetAddress* a, void*, NetPacketCallback cb) {
    s_fake.receiver = cb;
    s_fake.receiverAddress = reinterpret_cast<const char*>(a->bytes);
  };
  // Differs from the 0x6000 used for the session's socket, so a test can tell which one a datagram
  // left from.
  r.NetworkPlugin_OpenDatagram = [](uint16_t) { return reinterpret_cast<ZorvSocketHandle>(0x5000); };
  r.NetworkPlugin_CloseSocket = [](ZorvSocketHandle) {};
  // Returns no connection; recording the socket is enough to count how often it is pumped.
  r.NetworkPlugin_Accept = [](ZorvSocketHandle s) -> ZorvSocketHandle {
    s_fake.accepts.push_back(s);
    return nullptr;
  };
  r.NetworkPlugin_SendTo = [](ZorvSocketHandle s, const SNetAddress* to, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    s_fake.sent.push_back({s, reinterpret_cast<const char*>(to->bytes), std::vector<uint8_t>(bytes, bytes + size)});
  };
  return r;
}
// MakeRecord stores nothing but function pointers, so this does not depend on s_fake being
// constructed first.
SZorvanePluginRecord s_record = MakeRecord();

// The session's socket the host's hole punches leave from; none while `punchSocket` is null.
bool SendFromPunchSocket(const SNetAddress* to, const void* data, uint32_t size)
{
  // False tells the client that no session socket exists, and then no punch goes out.
  if (s_fake.punchSocket == nullptr)
    return false;
  s_record.NetworkPlugin_SendTo(s_fake.punchSocket, to, data, size);
  return true;
}

void SetText(char16_t* field, size_t units, std::u16string_view text)
{
  // The field is cleared first because table rows reuse it with shorter texts.
  std::memset(field, 0, units * sizeof(char16_t));
  std::copy(text.begin(), text.end(), field);
}

// Leaving out the third argument clears a forced list server from an earlier case, which would
// otherwise skip the login.
void SetAccount(std::u16string_view name, std::u16string_view password, std::u16string_view forced = u"")
{
  SetText(g_Settings.Network.ZorUserName, 32, name);
  SetText(g_Settings.Network.ZorUserPass, 32, password);
  SetText(g_Settings.Network.ForceZorMaster, 128, forced);
}

class MasterClientTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Comes before the hooks, which read this state once the client runs.
    s_fake = SFake{};
    ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &s_record; }, []() -> uint64_t { return 0xABCD; },
                        []() { return s_fake.now; }, SendFromPunchSocket});
    // Plain http is accepted for loopback addresses, so the tests need no https address.
    SetText(g_Settings.Network.ZorMasterLogin, 128, u"http://127.0.0.1:8080");
    SetAccount(u"Hana", u"pw");
  }
  void TearDown() override
  {
    // The client is stopped and its socket closed while the hooks still give the fake record.
    Master_Stop();
    ZorMaster_CloseDatagramSocket();
    ZorMaster_ResetHooks();
    SetAccount(u"", u"");
  }

  // Runs the machine until it leaves the in-progress states.
  EZorMasterState RunLogin()
  {
    ZorMaster_Begin();
    // Waiting for the credential job after each poll replaces sleeping. The limit of 1000 rounds
    // turns a login that hangs into a wrong state and not an endless test.
    for (int i = 0; i < 1000 && (ZorMaster_InProgress()); ++i)
    {
      ZorMaster_Poll();
      ZorMaster_WaitCredentialJob();
    }
    return ZorMaster_GetState();
  }

  // A reply datagram from `from` (the list server unless told otherwise).
  void Reply(uint16_t kind, uint16_t value, const std::vector<uint8_t>& payload, const std::string& from = "")
  {
    const std::vector<uint8_t> d = MasterTest_ReplyBytes(kind, value, payload);
    // Without a sender the list server's address is used, so the client must have connected first.
    const SNetAddress a = AddressOf(from.empty() ? s_fake.receiverAddress : from);
    ZorMaster_OnDatagram(nullptr, &a, d.data(), static_cast<uint32_t>(d.size()));
  }

  std::vector<uint8_t> Entry(uint16_t index, const char* name)
  {
    SMasterServerEntry e{};
    // The filler stays behind the name's terminator, so a reader that runs past it gets visible
    // rubbish. snprintf is limited to 63 bytes and leaves the last one to the line below.
    std::memset(e.name, 'x', sizeof(e.name));
    std::snprintf(e.name, sizeof(e.name) - 1, "%s", name);
    e.name[63] = 'y'; // the client forces the terminator
    e.index = index;
    e.playerCount = 1;
    std::vector<uint8_t> bytes(sizeof(e));
    std::memcpy(bytes.data(), &e, sizeof(e));
    return bytes;
  }

  // The list-request indices sent so far.
  std::vector<int64_t> AskedIndices()
  {
    // A list request is 40 bytes long, with its kind at offset 6 and the wanted index in the last
    // eight bytes, at offset 32.
    std::vector<int64_t> out;
    for (const SSent& s : s_fake.sent)
    {
      uint16_t kind = 0;
      // Read before the length is checked, so every datagram in the list needs at least 8 bytes; a
      // hole punch has exactly that many.
      std::memcpy(&kind, s.bytes.data() + 6, 2);
      if (s.bytes.size() == 40 && kind == kMasterMsg_ListRequest)
      {
        // Signed, because -1 asks for the number of entries.
        int64_t index = 0;
        std::memcpy(&index, s.bytes.data() + 32, 8);
        out.push_back(index);
      }
    }
    return out;
  }

  void ReadyList()
  {
    // A forced list server connects without web requests. The loop then finishes the digest, so a
    // test's first list request can go out.
    SetAccount(u"Hana", u"pw", u"list.test:7000");
    ASSERT_EQ(kZorMaster_Connected, RunLogin());
    while (!ZorMaster_PrepareLoginHashes())
      ZorMaster_WaitDigestJob();
  }
};
} // namespace

TEST_F(MasterClientTest, LoginStateTable)
{
  // USER_BANNED has 11 characters and 2,037 dots fill it up to 2,048. One more dot crosses the
  // limit, and the same text then counts as no master.
  const std::string pad2048 = "USER_BANNED" + std::string(2048 - 11, '.');
  // requests tells how far a login came: 0 stopped before the network, 1 at the key step, 2 at the
  // authorisation step.
  struct Case
  {
    const char* name;
    std::u16string user;
    std::u16string forced;
    const char* loginUrl;
    std::string keyReply;
    std::string authReply;
    bool authNull;
    bool refuse;
    EZorMasterState expected;
    size_t requests;
    bool listReady;
  };
  // The authorisation reply is matched by its start, so text after USER_BANNED does not matter,
  // and an unknown reply counts as not authorised. A missing account or a refused address ends the
  // login before a request is made. A forced list server needs neither account nor login address.
  const Case kCases[] = {
      {"listed", u"Hana", u"", "http://127.0.0.1:8080", "", "ZOR_MASTER:list.test:7000", false, false, kZorMaster_Connected, 2, true},
      {"banned with more text", u"Hana", u"", "http://127.0.0.1:8080", "", "USER_BANNED for cheating", false, false, kZorMaster_Banned, 2, false},
      {"deprecated", u"Hana", u"", "http://127.0.0.1:8080", "", "DEPRECATED", false, false, kZorMaster_Deprecated, 2, false},
      {"refused", u"Hana", u"", "http://127.0.0.1:8080", "", "INVALID", false, false, kZorMaster_NotAuthorised, 2, false},
      {"2,048 bytes are read", u"Hana", u"", "http://127.0.0.1:8080", "", pad2048, false, false, kZorMaster_Banned, 2, false},
      {"2,049 bytes are too many", u"Hana", u"", "http://127.0.0.1:8080", "", pad2048 + ".", false, false, kZorMaster_NoMaster, 2, false},
      {"no auth reply", u"Hana", u"", "http://127.0.0.1:8080", "", "", true, false, kZorMaster_NoMaster, 2, false},
      {"empty auth reply", u"Hana", u"", "http://127.0.0.1:8080", "", "", false, false, kZorMaster_NoMaster, 2, false},
      {"list address not printable", u"Hana", u"", "http://127.0.0.1:8080", "", "ZOR_MASTER:list test", false, false, kZorMaster_NoMaster, 2, false},
      {"list address does not resolve", u"Hana", u"", "http://127.0.0.1:8080", "", "ZOR_MASTER:unresolvable", false, false, kZorMaster_NoMaster, 2, false},
      {"key step refused", u"Hana", u"", "http://127.0.0.1:8080", "USER_BANNED", "", false, false, kZorMaster_NoMaster, 1, false},
      {"low-order key", u"Hana", u"", "http://127.0.0.1:8080", "KEY:" + std::string(64, '0'), "", false, false, kZorMaster_NoMaster, 1, false},
      {"requests refused", u"Hana", u"", "http://127.0.0.1:8080", "", "", false, true, kZorMaster_NoMaster, 1, false},
      {"no account", u"", u"", "http://127.0.0.1:8080", "", "", false, false, kZorMaster_NeedAccount, 0, false},
      {"plain http off loopback", u"Hana", u"", "http://master.example", "", "", false, false, kZorMaster_NoMaster, 0, false},
      {"no login address", u"Hana", u"", "", "", "", false, false, kZorMaster_NoMaster, 0, false},
      {"forced list server, no account", u"", u"list.test", "", "", "", false, false, kZorMaster_Connected, 0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Clears the URLs and datagrams of the row before, so the counts below belong to this row.
    s_fake = SFake{};
    s_fake.keyReply = c.keyReply;
    s_fake.authReply = c.authReply;
    s_fake.authNull = c.authNull;
    s_fake.refuseRequests = c.refuse;
    // Widens byte by byte, which is right for the plain ASCII addresses in the table.
    SetText(g_Settings.Network.ZorMasterLogin, 128, std::u16string(c.loginUrl, c.loginUrl + std::strlen(c.loginUrl)));
    SetAccount(c.user, u"pw", c.forced);
    EXPECT_EQ(c.expected, RunLogin());
    EXPECT_EQ(c.requests, s_fake.urls.size());
    // Checked on the failing rows as well, since each way out of the login has to close what it
    // opened.
    EXPECT_EQ(0, s_fake.openRequests) << "every request is closed";
    EXPECT_EQ(c.listReady, ZorMaster_IsListServerReady());
  }
}

TEST_F(MasterClientTest, RequestsCarryTheHelloAndTheCredential)
{
  s_fake.authReply = "ZOR_MASTER:list.test";
  ASSERT_EQ(kZorMaster_Connected, RunLogin());
  ASSERT_EQ(2u, s_fake.urls.size());
  EXPECT_EQ(0u, s_fake.urls[0].find("http://127.0.0.1:8080/hello?a="));
  // The address and "/hello?a=" make 30 characters. Values of 16, 16 and 64 follow with two
  // separators of 3, which gives 132.
  EXPECT_EQ(30u + 16 + 3 + 16 + 3 + 64, s_fake.urls[0].size());
  EXPECT_EQ(0u, s_fake.urls[1].find("http://127.0.0.1:8080/auth?id="));
  // "/auth?id=" is as long as "/hello?a=", so the value starts at 30 in both URLs.
  EXPECT_EQ(s_fake.urls[0].substr(30, 16), s_fake.urls[1].substr(30, 16)) << "the same masked user hash";
  EXPECT_EQ("list.test:33668", s_fake.receiverAddress) << "no port gives the default";
}

TEST_F(MasterClientTest, StoppingWhileWaitingClosesTheRequest)
{
  s_fake.authReply = "ZOR_MASTER:list.test";
  ZorMaster_Begin();
  // One poll sends the first request and stops at AwaitKey. The reply is there already, but it
  // takes another poll to read it.
  ZorMaster_Poll();
  ASSERT_EQ(kZorMaster_AwaitKey, ZorMaster_GetState());
  EXPECT_EQ(1, s_fake.openRequests);
  Master_Stop();
  EXPECT_EQ(kZorMaster_Idle, ZorMaster_GetState());
  EXPECT_EQ(0, s_fake.openRequests);
  // Polling goes on after a stop, as a frame loop would do, and must not restart the login.
  ZorMaster_Poll();
  EXPECT_EQ(1u, s_fake.urls.size()) << "a stopped client makes no request";
}

TEST(MasterLoginUrl, OnlyHttpsOrLoopbackHttp)
{
  struct Case
  {
    const char* url;
    bool allowed;
  };
  static constexpr Case kCases[] = {
      {"https://master.example", true},     {"https://", false},
      {"http://127.0.0.1:8080", true},      {"http://127.9.8.7/x", true},
      {"http://[::1]:80", true},            {"http://localhost:1", true},
      {"http://127.0.0.1.evil.example", false}, {"http://128.0.0.1", false},
      {"http://master.example", false},     {"ftp://127.0.0.1", false},
      {"", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.allowed, ZorMaster_IsAllowedLoginUrl(c.url));
  }
}

TEST_F(MasterClientTest, ListServerAddressTexts)
{
  struct Case
  {
    std::u16string text;
    const char* resolved; // null: not ready
  };
  // The host ends at the first colon and the port follows the last, so h:5000:6000 gives h:6000.
  // Leaving out the port gives 33668, but an empty one after a colon is an error. 70000 must be
  // refused and not wrapped: in 16 bits it would become 4464.
  const Case kCases[] = {
      {u"h:5000:6000", "h:6000"},
      {u"list.test", "list.test:33668"},
      {u"list.test:7000", "list.test:7000"},
      {u"unresolvable:7000", nullptr},
      {u"list.test:0", nullptr},
      {u"list.test:70000", nullptr},
      {u"list.test:", nullptr},
      {u":7000", nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    s_fake = SFake{};
    SetAccount(u"", u"", c.text);
    RunLogin();
    EXPECT_EQ(c.resolved != nullptr, ZorMaster_IsListServerReady());
    // The same text goes through the login's path and through a direct call, and both have to
    // agree.
    EXPECT_EQ(c.resolved != nullptr, ZorMaster_ConnectListServer(std::string(c.text.begin(), c.text.end())));
    if (c.resolved != nullptr)
    {
      EXPECT_EQ(c.resolved, s_fake.receiverAddress);
    }
  }
}

TEST_F(MasterClientTest, ListFetchAsksForTheLowestMissingEntry)
{
  ReadyList();
  // False means that the list is not complete yet; the call is repeated with the present time
  // until it returns true.
  EXPECT_FALSE(Master_RequestServerList(s_fake.now));
  EXPECT_EQ(std::vector<int64_t>{-1}, AskedIndices()) << "the count first";
  EXPECT_FALSE(Master_RequestServerList(s_fake.now + 1000));
  EXPECT_EQ(1u, AskedIndices().size()) << "the count is asked every 2000 ms";

  // Of five entries, 0, 1 and 3 arrive, so 2 is the lowest gap. It is asked for at +2001 and not
  // again at +3000, 999 ms later. Once 2 is there, the call at +3502 asks for 4, the next gap.
  Reply(kMasterReply_Count, 5, {});
  for (uint16_t index : {0, 1, 3})
    Reply(kMasterReply_Entry, 0, Entry(index, "host"));
  EXPECT_FALSE(Master_RequestServerList(s_fake.now + 2001));
  EXPECT_FALSE(Master_RequestServerList(s_fake.now + 3000));
  Reply(kMasterReply_Entry, 0, Entry(2, "host"));
  EXPECT_FALSE(Master_RequestServerList(s_fake.now + 3502));
  EXPECT_EQ((std::vector<int64_t>{-1, 2, 4}), AskedIndices());
  Reply(kMasterReply_Entry, 0, Entry(4, "host"));
  EXPECT_TRUE(Master_RequestServerList(s_fake.now + 3503));

  SMasterServerEntry entries[kMasterListSlots];
  bool received[kMasterListSlots];
  ASSERT_EQ(5, ZorMaster_CopyList(entries, received));
  // Entry put a 'y' in this byte, so a zero shows that the client wrote the terminator.
  EXPECT_EQ(0, entries[4].name[63]);
  for (const SSent& s : s_fake.sent)
    EXPECT_EQ("list.test:7000", s.to);
}

TEST_F(MasterClientTest, EachFrameStepPumpsTheSharedDatagramSocketOnce)
{
  // List replies reach their callback only while that socket is pumped, netplay or not.
  Net_FrameStep();
  EXPECT_TRUE(s_fake.accepts.empty()) << "no socket yet";
  ReadyList();
  // Sending puts the shared socket to use; its handle is read back from the datagram just kept.
  ASSERT_TRUE(Master_SendDatagram(1, 2, 3));
  ASSERT_FALSE(s_fake.sent.empty());
  const ZorvSocketHandle shared = s_fake.sent.back().socket;
  for (int frame = 0; frame < 3; ++frame)
    Net_FrameStep();
  // Three frames have to give three pumps of the same socket, no more and no fewer.
  EXPECT_EQ(std::vector<ZorvSocketHandle>(3, shared), s_fake.accepts);
  ZorMaster_CloseDatagramSocket();
  Net_FrameStep();
  EXPECT_EQ(3u, s_fake.accepts.size()) << "a closed socket is not pumped";
}

TEST_F(MasterClientTest, CountRepliesAndDroppedDatagrams)
{
  ReadyList();
  Reply(kMasterReply_Count, 0, {});
  EXPECT_TRUE(Master_RequestServerList(s_fake.now)) << "count 0 is done at once";

  // 300 is cut to the 256 slots. Index 255 is then the last valid one, and 256 must be dropped
  // before it is used to reach into the arrays.
  Reply(kMasterReply_Count, 300, {});
  Reply(kMasterReply_Entry, 0, Entry(255, "last"));
  Reply(kMasterReply_Entry, 0, Entry(256, "beyond"));
  SMasterServerEntry entries[kMasterListSlots];
  bool received[kMasterListSlots];
  EXPECT_EQ(256, ZorMaster_CopyList(entries, received)) << "over 256 is 256";
  EXPECT_TRUE(received[255]);

  // The index is in range and the entry is whole, so the sender's address is the one reason to
  // drop it.
  Reply(kMasterReply_Entry, 0, Entry(7, "forged"), "elsewhere:7000");
  std::vector<uint8_t> shortEntry = Entry(8, "short");
  // 100 bytes are fewer than an entry has, so copying a full one would read past the datagram.
  shortEntry.resize(100);
  Reply(kMasterReply_Entry, 0, shortEntry);
  // A new copy is needed, since the arrays still show the state before these two replies.
  ZorMaster_CopyList(entries, received);
  EXPECT_FALSE(received[7]) << "a reply from another address is ignored";
  EXPECT_FALSE(received[8]) << "a short entry is ignored";

  const SNetAddress from = AddressOf(s_fake.receiverAddress);
  // The sender is the right one here, so the lengths alone decide. The second call passes 4 bytes,
  // which is shorter than the 8-byte header.
  const uint8_t lying[8] = {0, 0, 200, 0, 2, 0, 9, 0}; // states 200 payload bytes, has none
  ZorMaster_OnDatagram(nullptr, &from, lying, sizeof(lying));
  ZorMaster_OnDatagram(nullptr, &from, lying, 4);
  EXPECT_EQ(256, ZorMaster_CopyList(entries, received));
}

TEST_F(MasterClientTest, AcknowledgementsKeepOrSetTheJoinId)
{
  ReadyList();
  const uint64_t joinId = 0x1122334455667788ull;
  std::vector<uint8_t> eight(8);
  std::memcpy(eight.data(), &joinId, 8);
  Reply(kMasterReply_Ack, 42, eight);
  uint16_t serverId = 0;
  uint64_t gotJoin = 0;
  ZorMaster_GetListing(&serverId, &gotJoin);
  EXPECT_EQ(42, serverId);
  EXPECT_EQ(joinId, gotJoin);
  // The server id follows every acknowledgement, while the join id changes just when eight bytes
  // for it are there.
  Reply(kMasterReply_Ack, 43, {1, 2, 3, 4});
  ZorMaster_GetListing(&serverId, &gotJoin);
  EXPECT_EQ(43, serverId);
  EXPECT_EQ(joinId, gotJoin) << "a 4-byte acknowledgement keeps the join id";
}

TEST_F(MasterClientTest, RelayNoticesPunchOncePerAddressPerSecond)
{
  ReadyList();
  // A notice carries a 52-byte address record, here with its text at the start.
  std::vector<uint8_t> peer(52, 0);
  std::memcpy(peer.data(), "peer:1", 6);
  Reply(kMasterReply_RelayNotice, 0, peer);
  EXPECT_TRUE(s_fake.sent.empty()) << "no session socket, no punch";

  s_fake.punchSocket = reinterpret_cast<ZorvSocketHandle>(0x6000);
  // Steps well past the one-second limit, so the attempt without a socket cannot hold back the
  // punch tested next.
  s_fake.now += 2000;
  Reply(kMasterReply_RelayNotice, 0, peer);
  Reply(kMasterReply_RelayNotice, 0, peer);
  std::vector<uint8_t> other = peer;
  // Index 5 is the digit behind "peer:", so this makes peer:2, another address with its own limit.
  other[5] = '2';
  Reply(kMasterReply_RelayNotice, 0, other);
  ASSERT_EQ(2u, s_fake.sent.size()) << "one per address";
  EXPECT_EQ("peer:1", s_fake.sent[0].to);
  EXPECT_EQ((std::vector<uint8_t>{0x31, 0x66, 0, 0, 0, 0, 0, 0}), s_fake.sent[0].bytes);
  EXPECT_EQ(reinterpret_cast<ZorvSocketHandle>(0x6000), s_fake.sent[0].socket);
  // Exactly 1000 ms is enough here, unlike the announce interval, which has to be exceeded.
  s_fake.now += 1000;
  Reply(kMasterReply_RelayNotice, 0, peer);
  EXPECT_EQ(3u, s_fake.sent.size()) << "again after a second";
  // One byte short of the record. The clock moves on too, so the length and not the time limit
  // must reject it.
  peer.resize(51);
  s_fake.now += 1000;
  Reply(kMasterReply_RelayNotice, 0, peer);
  EXPECT_EQ(3u, s_fake.sent.size()) << "a short notice is ignored";
}

namespace
{
// The dialogs the front end was asked for, with the standard text pair faked.
struct SDialogLog
{
  // The arguments of one openDialog call. The text function and its user value are kept so that
  // OpenedText can run them later as the front end would.
  struct SOpened
  {
    MasterDialogTextFn text;
    MasterDialogInputFn input;
    uint64_t user;
    uint32_t mode;
  };
  std::vector<SOpened> opened;
  int closed = 0;
  int completions = 0;
  int urls = 0;
};
SDialogLog s_dialogs;

void FakeCopyText(char16_t* out, CZorvaneFrontEnd&, uint64_t user)
{
  // The user value is a pointer to zero-terminated text; the buffer at out must have room for it
  // and the terminator.
  const std::u16string_view text(reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(user)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
}

bool FakeCloseOnAnyKey(CZorvaneFrontEnd&, uint32_t, uint32_t, uint64_t)
{
  // Tests compare the address of this function with a dialog's input handler, to see that the
  // standard one was used.
  return true;
}

SMasterDialogHooks FakeDialogHooks()
{
  SMasterDialogHooks h;
  h.openDialog = [](CZorvaneFrontEnd&, MasterDialogTextFn text, MasterDialogInputFn input, uint64_t user, uint32_t mode) {
    s_dialogs.opened.push_back({text, input, user, mode});
  };
  h.closeDialog = [](CZorvaneFrontEnd&) { ++s_dialogs.closed; };
  h.copyText = FakeCopyText;
  h.closeOnAnyKey = FakeCloseOnAnyKey;
  // Counts the call and reports success.
  h.openUrl = [](const std::string&) { return ++s_dialogs.urls > 0; };
  return h;
}

// The front end is only passed through; nothing reads it.
CZorvaneFrontEnd& FakeFrontEnd()
{
  // Static and aligned storage gives the reference a lasting address without building a front end.
  alignas(16) static unsigned char bytes[16];
  return *reinterpret_cast<CZorvaneFrontEnd*>(bytes);
}

class MasterDialogTest : public MasterClientTest
{
protected:
  void SetUp() override
  {
    // The base runs first, so the client's hooks are in place before the dialogs'; TearDown goes
    // the other way round.
    MasterClientTest::SetUp();
    s_dialogs = SDialogLog{};
    Master_SetDialogHooks(FakeDialogHooks());
  }
  void TearDown() override
  {
    Master_SetDialogHooks({});
    MasterClientTest::TearDown();
  }

  // Shows the waiting dialog's frames until it closes; the text each frame showed.
  std::u16string RunWaitingDialog()
  {
    char16_t text[4096] = {};
    // Asking for the dialog's text is what moves the login on, as nothing here polls directly. The
    // loop ends with the first closed dialog, so s_dialogs must be reset before another run.
    for (int i = 0; i < 1000 && s_dialogs.closed == 0; ++i)
    {
      Master_WaitDialogText(text, FakeFrontEnd(), 0);
      ZorMaster_WaitCredentialJob();
    }
    return text;
  }

  std::u16string OpenedText(size_t index)
  {
    char16_t text[4096] = {};
    // at() throws for a dialog that was not opened, so the plain index after it is in range.
    s_dialogs.opened.at(index).text(text, FakeFrontEnd(), s_dialogs.opened[index].user);
    return text;
  }
};
} // namespace

TEST_F(MasterDialogTest, TheWaitingDialogEndsInTheEndStatesDialog)
{
  struct SRow
  {
    const char* what;
    std::u16string name;
    std::string authReply;
    bool authNull;
    std::u16string endText; // empty: no dialog
    uint32_t mode;
  };
  // A listed login opens nothing further, so its end text stays empty. The missing account gets a
  // mode of its own, with a way to the web page.
  const SRow rows[] = {
      {"listed", u"Hana", "ZOR_MASTER:list.test:7000", false, u"", 0},
      {"banned", u"Hana", "USER_BANNED for a week", false, u"STR_ZORMASTER_BANNED", kMasterDialog_Accept},
      {"deprecated", u"Hana", "DEPRECATED", false, u"STR_ZORMASTER_DEPRECATED", kMasterDialog_Accept},
      {"refused", u"Hana", "NO", false, u"STR_ZORMASTER_NOAUTH", kMasterDialog_Accept},
      {"no reply", u"Hana", "", true, u"STR_ZORMASTER_NOMASTER", kMasterDialog_Accept},
      {"no account", u"", "", false, u"STR_ZORMASTER_REGINFO", kMasterDialog_AcceptWeb},
  };
  for (const SRow& row : rows)
  {
    SCOPED_TRACE(row.what);
    s_dialogs = SDialogLog{};
    SetAccount(row.name, u"pw");
    s_fake.authReply = row.authReply;
    s_fake.authNull = row.authNull;
    // Without a completion function, the end state is shown as a dialog; the next test passes one.
    Master_Start(FakeFrontEnd(), nullptr);
    ASSERT_EQ(1u, s_dialogs.opened.size());
    EXPECT_EQ(kMasterDialog_Cancel, s_dialogs.opened[0].mode);
    EXPECT_EQ(Master_WaitDialogInput, s_dialogs.opened[0].input);
    EXPECT_EQ(u"STR_ZORMASTER_WAITING", RunWaitingDialog());
    EXPECT_EQ(1, s_dialogs.closed);
    EXPECT_EQ(kZorMaster_Idle, ZorMaster_GetState()) << "the end state's dialog stops the client";
    if (row.endText.empty())
    {
      EXPECT_EQ(1u, s_dialogs.opened.size());
      EXPECT_TRUE(ZorMaster_IsListServerReady()) << "the list outlives the login";
    }
    else
    {
      ASSERT_EQ(2u, s_dialogs.opened.size());
      EXPECT_EQ(row.mode, s_dialogs.opened[1].mode);
      EXPECT_EQ(row.endText, OpenedText(1));
      // The account dialog has its own handler because one of its inputs can open a page; the
      // other end states close on any key.
      EXPECT_EQ(row.mode == kMasterDialog_AcceptWeb ? Master_RegInfoDialogInput : FakeCloseOnAnyKey,
                s_dialogs.opened[1].input);
    }
    // Later frames of a closing dialog show nothing more.
    char16_t text[64];
    // Draws one more frame after the close, when the client is idle already; a second end dialog
    // must not follow.
    Master_WaitDialogText(text, FakeFrontEnd(), 0);
    EXPECT_LE(s_dialogs.opened.size(), 2u);
  }
}

TEST_F(MasterDialogTest, TheCompletionRunsOnceWhetherTheLoginEndsOrIsCancelled)
{
  // Captures nothing, so it converts to the plain function pointer that Master_Start takes.
  const MasterCompletionFn count = [](CZorvaneFrontEnd&) { ++s_dialogs.completions; };
  SetAccount(u"Hana", u"pw", u"list.test:7000");
  Master_Start(FakeFrontEnd(), count);
  RunWaitingDialog();
  EXPECT_EQ(1, s_dialogs.completions);
  EXPECT_EQ(1u, s_dialogs.opened.size()) << "a completion shows no end state";
  // With a completion the client stays connected, whereas the test above finds it idle after an
  // end state without one.
  EXPECT_EQ(kZorMaster_Connected, ZorMaster_GetState());

  s_dialogs = SDialogLog{};
  // Without the forced list server the login has to wait for web requests, which leaves it time to
  // be cancelled.
  SetAccount(u"Hana", u"pw");
  Master_Start(FakeFrontEnd(), count);
  EXPECT_FALSE(Master_WaitDialogInput(FakeFrontEnd(), 0, kMasterInput_Accept, 0)) << "accept does not cancel";
  // Escape closes the dialog, runs the completion, closes the open request and leaves the client
  // idle, all within this call.
  EXPECT_TRUE(Master_WaitDialogInput(FakeFrontEnd(), 0, kMasterInput_Escape, 0));
  EXPECT_EQ(1, s_dialogs.closed);
  EXPECT_EQ(1, s_dialogs.completions) << "cancelling still runs the completion";
  EXPECT_EQ(kZorMaster_Idle, ZorMaster_GetState());
  EXPECT_EQ(0, s_fake.openRequests);
  char16_t text[64];
  Master_WaitDialogText(text, FakeFrontEnd(), 0);
  EXPECT_EQ(1, s_dialogs.completions) << "not again from the closing dialog";
}

TEST_F(MasterDialogTest, TheAccountDialogClosesAndOpensOnlyAConfiguredPage)
{
  // An input that is neither accept nor back is not taken, and the dialog stays open.
  EXPECT_FALSE(Master_RegInfoDialogInput(FakeFrontEnd(), 0, 0x1, 0));
  EXPECT_EQ(0, s_dialogs.closed);
  EXPECT_TRUE(Master_RegInfoDialogInput(FakeFrontEnd(), 0, kMasterInput_Accept, 0));
  EXPECT_EQ(0, s_dialogs.urls) << "accept only closes";
  EXPECT_TRUE(Master_RegInfoDialogInput(FakeFrontEnd(), 0, kMasterInput_Back, 0));
  // Two in total: accept and back both close the dialog.
  EXPECT_EQ(2, s_dialogs.closed);
  // The expected number depends on whether a registration page is configured: 1 with an address, 0
  // without.
  EXPECT_EQ(std::string(Master_RegistrationUrl()).empty() ? 0 : 1, s_dialogs.urls);
}

TEST_F(MasterDialogTest, TheHostActionLogsInFirstOnlyWhenAdvertising)
{
  struct SRow
  {
    const char* what;
    int32_t advertise;
    bool steam;
    std::u16string forced;
    const char16_t* login;
    bool hosts;
    size_t dialogs; // the waiting dialog, then the end state's
  };
  // No dialog means that hosting starts at once. One is the waiting dialog of a login that
  // succeeded, and two add the end state's, after which hosting must not start.
  const SRow rows[] = {
      {"not advertised", 0, false, u"", u"http://127.0.0.1:8080", true, 0},
      {"Steam lists elsewhere", 1, true, u"", u"http://127.0.0.1:8080", true, 0},
      {"advertised and listed", 1, false, u"list.test:7000", u"http://127.0.0.1:8080", true, 1},
      {"advertised, no master service", 1, false, u"", u"", false, 2},
  };
  for (const SRow& row : rows)
  {
    SCOPED_TRACE(row.what);
    s_dialogs = SDialogLog{};
    // Set back for each row, so a 1 afterwards can come from this row alone.
    sNetModeRequested.store(0);
    g_Settings.Network.AdvertiseServer = row.advertise;
    g_Host.steamMode = row.steam;
    SetAccount(u"Hana", u"pw", row.forced);
    SetText(g_Settings.Network.ZorMasterLogin, 128, row.login);
    Net_ListenAction(FakeFrontEnd());
    // Without an opened dialog closed would stay 0, and the loop would run through all its 1000
    // frames.
    if (!s_dialogs.opened.empty())
      RunWaitingDialog();
    EXPECT_EQ(row.hosts ? 1 : 0, sNetModeRequested.load());
    EXPECT_EQ(row.dialogs, s_dialogs.opened.size());
    EXPECT_EQ(kZorMaster_Idle, ZorMaster_GetState());
  }
  // The listing that followed the login waits for its acknowledgement.
  s_dialogs = SDialogLog{};
  SetAccount(u"Hana", u"pw", u"list.test:7000");
  g_Settings.Network.AdvertiseServer = 1;
  g_Host.steamMode = false;
  Net_ListenAction(FakeFrontEnd());
  RunWaitingDialog();
  // One millisecond past the limit of ten seconds, with no acknowledgement sent.
  s_fake.now += 10001;
  // Taking the notice also clears it, so the second call finds none.
  EXPECT_TRUE(ZorMaster_TakeNoReplyNotice());
  EXPECT_FALSE(ZorMaster_TakeNoReplyNotice()) << "once";
  // These are globals shared with other tests, so they are put back by hand.
  sNetModeRequested.store(0);
  g_Settings.Network.AdvertiseServer = 0;
}

TEST_F(MasterClientTest, ReceivedListGivesRowsAndJoinsOnlyArrivedEntries)
{
  ReadyList();
  Reply(kMasterReply_Count, 3, {});
  for (uint16_t index : {0, 2})
  {
    std::vector<uint8_t> bytes = Entry(index, index == 0 ? "first" : "third");
    // Entry leaves the version zeroed, so the netplay version is written straight into the entry's
    // bytes.
    std::memcpy(bytes.data() + offsetof(SMasterServerEntry, version), kMasterNetplayVersion,
                sizeof kMasterNetplayVersion);
    Reply(kMasterReply_Entry, 0, bytes);
  }
  std::vector<SMasterListRow> rows;
  Master_BuildServerListRows(rows, nullptr);
  ASSERT_EQ(rows.size(), 2u) << "entry 1 has not arrived";
  EXPECT_EQ(rows[0].id, 0);
  EXPECT_EQ(rows[0].label, u"first [STR_NETLIST_DEV0]");
  // The id is the index in the list and not the row's position: the second row has id 2 because
  // entry 1 is missing.
  EXPECT_EQ(rows[1].id, 2);

  // Kept and put back at the end, so that the join leaves no changed device for later tests.
  const int32_t device = g_Settings.Network.NetDevice;
  sNetModeRequested.store(0);
  // Below the list, not arrived, past the count of 3, and past the 256 slots. None of them may
  // request a mode.
  for (int32_t index : {-1, 1, 3, 256})
    EXPECT_FALSE(Net_JoinListedServerAt(index)) << index;
  EXPECT_EQ(sNetModeRequested.load(), 0);
  EXPECT_TRUE(Net_JoinListedServerAt(2));
  // Joining requests mode 2, where the host action requests 1.
  EXPECT_EQ(sNetModeRequested.load(), 2);
  EXPECT_EQ(Net_GetJoinTarget().kind, ENetJoinKind::Listed);
  EXPECT_STREQ(Net_GetJoinTarget().listed.name, "third");
  sNetModeRequested.store(0);
  // Replaces the listed target, which is global state, so that later tests do not find it.
  Net_SetDirectJoinTarget();
  g_Settings.Network.NetDevice = device;
}
