// The fixture the session tests share: a host and clients over the fake network, a manual clock
// and the log captured.
#pragma once

#include "host/netplay/net_modes.h"
#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"

#include "base/log.h"
#include "base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace net_session_test {
// Runs a host session and its clients in one process, stepped by hand. Each side is an SSide whose
// address is the context of the callbacks EnvFor sets, so what a session asks of its program is
// recorded in that side's fields or answered from them. A test calls StartHost, then AddClient,
// whose port comes from the stored host config, then Run, which updates the host before the
// clients and moves the clock. Clock and log are shared by all sides and reset in SetUp.
inline double g_now = 1000.0;
inline std::vector<std::string> g_log;

// The session keeps pointers into this struct, so it must not move while the session lives; the
// fixture therefore holds clients by unique_ptr.
struct SSide
{
  std::vector<std::u16string> notices;
  std::vector<std::u16string> boxes;
  // 0 means that nothing runs, which is how contentRunning answers.
  uint64_t contentId = 0;
  std::string cart, disc;                       ///< what runs (file names)
  std::vector<std::pair<std::string, std::string>> loads; ///< what the host asked to load
  std::unique_ptr<CZorvaneNetSession> session;
  CNetInputSync inputSync;
  CNetDesync desync;
  struct SScriptBlock
  {
    uint16_t channel;
    std::vector<uint8_t> block;
    int32_t sender;
  };
  std::vector<SScriptBlock> scriptBlocks;
  // State transfer.
  size_t maxStateSize = 4096;
  std::vector<uint8_t> stateImage;              ///< what a capture returns
  std::vector<bool> pausedAtCapture;            ///< the runner's pause at each capture
  std::vector<std::vector<uint8_t>> applied;    ///< images applied, in order
  std::vector<double> appliedAt;
  bool paused = false;
  int audioStops = 0;
  int netUpdates = 0;
  std::vector<uint8_t> snapshot;            ///< what this side's machine makes (empty: none)
  uint32_t snapshotSize = 0;                ///< the size its machine reports
  bool snapshotAccepted = true;             ///< what applying answers
  std::vector<std::vector<uint8_t>> appliedSnapshots;

  bool Saw(std::u16string_view part) const
  {
    for (const std::u16string& n : notices)
      if (n.find(part) != std::u16string::npos)
        return true;
    return false;
  }
};

inline SNetSessionEnv EnvFor(SSide& side)
{
  SNetSessionEnv env;
  env.context = &side;
  env.now = [](void*) { return g_now; };
  env.notify = [](void* c, const char16_t* text) { static_cast<SSide*>(c)->notices.emplace_back(text); };
  // Gives the key back as its own text, so tests look for STR_ names whatever the language.
  env.text = [](void*, const char16_t* key) { return key; };
  env.contentId = [](void* c) { return static_cast<SSide*>(c)->contentId; };
  env.contentRunning = [](void* c) { return static_cast<SSide*>(c)->contentId != 0; };
  env.showDisconnect = [](void* c, const char16_t* text) { static_cast<SSide*>(c)->boxes.emplace_back(text); };
  env.contentNames = [](void* c, std::string& cart, std::string& disc) {
    cart = static_cast<SSide*>(c)->cart;
    disc = static_cast<SSide*>(c)->disc;
  };
  // Every request is recorded, but only "game.zip" succeeds, so another name exercises the failure
  // notice.
  env.loadHostContent = [](void* c, const std::string& cart, const std::string& disc, std::u16string& shown) {
    static_cast<SSide*>(c)->loads.emplace_back(cart, disc);
    shown = Utf_ToUtf16(cart);
    return cart == "game.zip";
  };
  env.inputSync = &side.inputSync;
  env.desync = &side.desync;
  env.scriptData = [](void* c, uint16_t channel, const uint8_t* block, uint32_t size, int32_t sender) {
    static_cast<SSide*>(c)->scriptBlocks.push_back({channel, std::vector<uint8_t>(block, block + size), sender});
  };
  env.snapshotSize = [](void* c) { return static_cast<SSide*>(c)->snapshotSize; };
  env.makeSnapshot = [](void* c, std::vector<uint8_t>& out) {
    out = static_cast<SSide*>(c)->snapshot;
    return !out.empty();
  };
  // Records the snapshot before answering, so a refused one is counted in appliedSnapshots too.
  env.applySnapshot = [](void* c, const uint8_t* data, size_t size) {
    SSide& s = *static_cast<SSide*>(c);
    s.appliedSnapshots.emplace_back(data, data + size);
    return s.snapshotAccepted;
  };
  env.netUpdate = [](void* c) { static_cast<SSide*>(c)->netUpdates++; };
  env.maxStateSize = [](void* c) { return static_cast<SSide*>(c)->maxStateSize; };
  env.captureState = [](void* c, std::vector<uint8_t>& image) {
    SSide& s = *static_cast<SSide*>(c);
    s.pausedAtCapture.push_back(s.paused);
    image = s.stateImage;
    return image.size();
  };
  // Calls back into the side's own session, which must therefore be set by the time an image is
  // applied.
  env.applyState = [](void* c, const uint8_t* image, size_t size) {
    SSide& s = *static_cast<SSide*>(c);
    s.applied.emplace_back(image, image + size);
    s.appliedAt.push_back(g_now);
    // As the program's loader does after every applied image.
    s.session->ResetSyncState();
    s.session->OnStateLoaded();
    return true;
  };
  env.setPaused = [](void* c, bool paused) { static_cast<SSide*>(c)->paused = paused; };
  env.stopAudio = [](void* c) { static_cast<SSide*>(c)->audioStops++; };
  return env;
}

inline const SLogSink kSink = {
    [] { return true; },
    [] { return true; },
    [](int32_t, const char* text) { g_log.emplace_back(text); },
};

// Searches everything logged since g_log was last cleared, so a test that checks one step clears
// it first.
inline bool Logged(std::string_view part)
{
  for (const std::string& line : g_log)
    if (line.find(part) != std::string::npos)
      return true;
  return false;
}

class NetSessionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeNet_Reset();
    NetBans_Clear();
    g_log.clear();
    g_now = 1000.0;
    Log_SetSink(&kSink);
  }
  // Sessions end first, while the network, the log sink and their sides still exist. The clients
  // stay in the vector without a session; a test that starts over clears it itself.
  void TearDown() override
  {
    for (auto& c : clients)
      c->session.reset();
    host.session.reset();
    Log_SetSink(nullptr);
    FakeNet_Reset();
  }

  // The name is always replaced by "Host". A failed ASSERT here leaves only this method, not the
  // calling test.
  void StartHost(SNetSessionConfig config = {})
  {
    config.name = u"Host";
    hostConfig = config;
    host.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(host));
    host.session->Start(1, FakeNet_Record());
    ASSERT_TRUE(host.session->Started());
    ASSERT_FALSE(host.session->Failed());
  }

  // Nothing has joined when this returns: the join goes through during Run, so a test can still
  // set fields of the returned side. The reference stays valid when more clients are added.
  SSide& AddClient(std::u16string name, std::u16string password = u"", std::string peerName = "10.0.0.1",
                   int32_t kind = 2)
  {
    SNetSessionConfig config;
    config.name = std::move(name);
    config.password = std::move(password);
    config.sessionKind = kind;
    config.port = hostConfig.port;
    config.maxClientCount = 8;
    FakeNet_SetNextPeerName(peerName);
    clients.push_back(std::make_unique<SSide>());
    SSide& side = *clients.back();
    // Set before Start so that the join carries it.
    side.contentId = nextClientContentId;
    side.session = std::make_unique<CZorvaneNetSession>(config, EnvFor(side));
    side.session->Start(2, FakeNet_Record());
    return side;
  }

  // Frames of every session, the clock moving 16 ms each.
  void Run(int frames = 6)
  {
    for (int i = 0; i < frames; ++i)
    {
      // A test may have reset any session, hence the null checks. The clock moves after all sides
      // have updated, so they see the same time within a frame; the default six frames take 96 ms.
      if (host.session)
        host.session->Update();
      for (auto& c : clients)
        if (c->session)
          c->session->Update();
      g_now += 16.0;
    }
  }

  static void Send(ZorvSocketHandle socket, const std::vector<uint8_t>& packet)
  {
    FakeNet_Record()->NetworkPlugin_Send(socket, packet.data(), static_cast<uint32_t>(packet.size()));
  }

  static SNetJoinRecord JoinRecord(std::u16string_view name, std::u16string_view password, uint64_t contentId)
  {
    // Zeroed first, so a shorter name is followed by zeros. The copy does not check the length:
    // the name must fit the array.
    SNetJoinRecord join{};
    std::copy(name.begin(), name.end(), join.name);
    join.alpha = 255;
    join.contentId = contentId;
    join.passwordDigest = Net_PasswordDigest(password);
    return join;
  }

  // A connection made by hand that joins, for packets no session would send.
  ZorvSocketHandle RawJoin(const std::string& peerName, std::u16string_view name, std::u16string_view password,
                           uint64_t contentId)
  {
    ZorvSocketHandle s = FakeNet_Connect(hostConfig.port, peerName);
    // The host needs passes to accept the connection before the join is sent, and more to read and
    // answer it. The answers stay queued on the socket, so drain it before comparing later
    // traffic.
    Run(2);
    Send(s, Net_BuildJoin(JoinRecord(name, password, contentId)));
    Run(3);
    return s;
  }

  SNetSessionConfig hostConfig;
  uint64_t nextClientContentId = 0; ///< what the next client runs when it joins
  SSide host;
  std::vector<std::unique_ptr<SSide>> clients;
};
} // namespace net_session_test
