// Several peers of state-sync netplay in one process over simulated stream links: a manual
// clock, seeded per-link delays with jitter, in-order delivery as a stream gives, and the host
// relaying every client's input to the others. Whatever the delays, rollbacks and stalls, every
// peer's final checksum of each frame must equal a plain lockstep run fed the inputs the peers
// agreed on (each one's stamped local inputs).
#include "host/netplay/net_input_sync.h"
#include "host/netplay/tests/net_sync_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>

namespace
{
constexpr double kFrameMs = 1000.0 / 60.0;

struct SSimClock
{
  double now = 1000.0;
};

double SimNow(void* context)
{
  return static_cast<SSimClock*>(context)->now;
}

void SimLeave(void* context)
{
  ADD_FAILURE() << "a client gave up in the simulation";
  (void)context;
}

// One direction of a stream link: bytes arrive in order, each after the link's delay and jitter.
struct SSimLink
{
  double delayMs = 0.0;
  double jitterMs = 0.0;
  double lastArrival = 0.0;
  std::deque<std::pair<double, std::vector<uint8_t>>> inFlight;

  void Send(std::vector<uint8_t> packet, double now, std::mt19937& rng)
  {
    std::uniform_real_distribution<double> jitter(0.0, jitterMs);
    const double at = std::max(lastArrival, now + delayMs + jitter(rng));
    lastArrival = at;
    inFlight.emplace_back(at, std::move(packet));
  }
};

struct SSimPeer
{
  CSyncTestMachine machine;
  std::unique_ptr<CNetInputSync> sync;
  std::map<uint64_t, uint64_t> checksums; ///< frame run -> history after it (the last run wins)
  uint64_t reruns = 0;
};

struct SSimConfig
{
  uint32_t seed = 1;
  int peers = 2;
  bool rollback = true;
  int delay = 2;
  int frames = 600;
  double maxLinkDelayMs = 200.0;
};

struct SSimResult
{
  uint64_t rollbacks = 0;
  bool converged = true;
  std::string firstMismatch;
};

class CSimulation
{
public:
  explicit CSimulation(const SSimConfig& config) : m_config(config), m_rng(config.seed)
  {
    SNetSyncEnv env;
    env.context = &m_clock;
    env.now = SimNow;
    env.leave = SimLeave;
    std::uniform_real_distribution<double> delay(0.0, config.maxLinkDelayMs);
    for (int i = 0; i < config.peers; ++i)
    {
      auto peer = std::make_unique<SSimPeer>();
      peer->sync = std::make_unique<CNetInputSync>(env);
      peer->sync->SetView(View(i));
      m_peers.push_back(std::move(peer));
      m_agreed.emplace_back();
    }
    // Links 1..n-1: client i to the host (up) and the host to client i (down).
    for (int i = 0; i < config.peers; ++i)
    {
      for (auto* links : {&m_up, &m_down})
      {
        SSimLink link;
        link.delayMs = delay(m_rng);
        link.jitterMs = config.maxLinkDelayMs / 10.0;
        links->push_back(std::move(link));
      }
    }
  }

  SSimResult Run()
  {
    const uint64_t until = uint64_t(m_config.frames) + 40;
    for (int tick = 0; tick < m_config.frames * 40 && MinFrame() < until; ++tick)
    {
      m_clock.now += kFrameMs;
      Deliver();
      for (int i = 0; i < m_config.peers; ++i)
        Step(i, tick);
    }
    EXPECT_GE(MinFrame(), until) << "the peers did not reach the end (seed " << m_config.seed << ")";
    return Compare();
  }

  const SSimPeer& Peer(int i) const { return *m_peers[size_t(i)]; }

private:
  SNetSyncView View(int i) const
  {
    SNetSyncView view;
    view.running = view.stateSync = true;
    view.rollbackAllowed = m_config.rollback;
    view.isClient = i != 0;
    view.ownSlot = i;
    view.inputDelay = m_config.delay;
    view.playerMask = (1u << m_config.peers) - 1;
    view.maskReceived = true;
    for (int s = 0; s < m_config.peers; ++s)
      view.slots[s] = SNetSyncSlot{true, true, 0, true};
    return view;
  }

  uint64_t MinFrame() const
  {
    uint64_t least = ~0ull;
    for (const auto& peer : m_peers)
      least = std::min(least, peer->machine.GetFrameNumber());
    return least;
  }

  // Each player holds a pattern for a seeded number of frames, so predictions are sometimes right
  // and sometimes wrong; now and then the second word is set, which needs the full packet form.
  SMachineInput LocalInput(int peer, int tick)
  {
    SMachineInput record = Net_NeutralInput();
    const uint32_t phase = uint32_t(tick / (3 + (peer * 7 + m_config.seed) % 11));
    record.buttons = (phase * 2654435761u + uint32_t(peer) * 40503u + m_config.seed) & 0xFFF;
    if (phase % 5 == 0)
      record.systemButtons = phase & 0x1FF;
    return record;
  }

  void Step(int i, int tick)
  {
    SSimPeer& peer = *m_peers[size_t(i)];
    const SMachineInput local = LocalInput(i, tick);
    peer.sync->SetRunnerInputs(&local, 1);
    peer.machine.SetInput(&local, 1);
    // The runner's step: one presented frame, plus every catch-up frame before it.
    for (int guard = 0; guard < 64;)
    {
      if (!peer.sync->PreFrame(&peer.machine))
        break;
      const uint64_t frame = peer.machine.GetFrameNumber();
      if (peer.checksums.count(frame) != 0)
        peer.reruns++;
      peer.machine.RunFrame();
      peer.checksums[frame] = peer.machine.GetStateChecksum();
      if (!peer.sync->PostFrame(&peer.machine))
      {
        guard++;
        continue;
      }
      break;
    }
    std::vector<SNetOutgoingInput> out;
    peer.sync->TakeOutgoing(out);
    for (const SNetOutgoingInput& o : out)
    {
      m_agreed[size_t(o.slot)][o.frame] = o.input;
      const std::vector<uint8_t> packet = Net_BuildPlayerInput(SNetPlayerInput{o.frame, uint32_t(o.slot), o.input});
      if (i == 0)
        for (int c = 1; c < m_config.peers; ++c)
          m_down[size_t(c)].Send(packet, m_clock.now, m_rng);
      else
        m_up[size_t(i)].Send(packet, m_clock.now, m_rng);
    }
  }

  static SNetPlayerInput Parse(const std::vector<uint8_t>& packet)
  {
    SNetPlayerInput input;
    EXPECT_TRUE(Net_ParsePlayerInput(packet.data() + 4, packet.size() - 4, input));
    return input;
  }

  void Deliver()
  {
    for (int c = 1; c < m_config.peers; ++c)
    {
      auto& up = m_up[size_t(c)].inFlight;
      while (!up.empty() && up.front().first <= m_clock.now)
      {
        std::vector<uint8_t> packet = std::move(up.front().second);
        up.pop_front();
        m_peers[0]->sync->PushRemoteInput(Parse(packet));
        // The host relays a client's input to every other client.
        for (int other = 1; other < m_config.peers; ++other)
          if (other != c)
            m_down[size_t(other)].Send(packet, m_clock.now, m_rng);
      }
      auto& down = m_down[size_t(c)].inFlight;
      while (!down.empty() && down.front().first <= m_clock.now)
      {
        m_peers[size_t(c)]->sync->PushRemoteInput(Parse(down.front().second));
        down.pop_front();
      }
    }
  }

  SSimResult Compare()
  {
    SSimResult result;
    CSyncTestMachine lockstep;
    for (int f = 0; f < m_config.frames; ++f)
    {
      SMachineInput records[kMachineInputMaxRecords];
      uint32_t count = 1;
      for (int s = 0; s < m_config.peers; ++s)
      {
        auto it = m_agreed[size_t(s)].find(uint64_t(f));
        records[s] = it != m_agreed[size_t(s)].end() ? it->second : Net_NeutralInput();
        if (it != m_agreed[size_t(s)].end())
          count = std::max(count, uint32_t(s + 1));
      }
      lockstep.SetInput(records, count);
      lockstep.RunFrame();
      for (int i = 0; i < m_config.peers && result.converged; ++i)
      {
        auto it = m_peers[size_t(i)]->checksums.find(uint64_t(f));
        if (it == m_peers[size_t(i)]->checksums.end() || it->second != lockstep.GetStateChecksum())
        {
          result.converged = false;
          result.firstMismatch = "peer " + std::to_string(i) + " frame " + std::to_string(f);
        }
      }
    }
    for (const auto& peer : m_peers)
      result.rollbacks += peer->reruns;
    return result;
  }

  SSimConfig m_config;
  std::mt19937 m_rng;
  SSimClock m_clock;
  std::vector<std::unique_ptr<SSimPeer>> m_peers;
  std::vector<std::map<uint64_t, SMachineInput>> m_agreed;
  std::vector<SSimLink> m_up, m_down;
};

// A fixed sample of 24 seeds by default, quick under the sanitizers; ZORV_NETSIM_SEEDS changes
// the number (scripts/netplay_simulation.sh runs the full 200).
int SeedCount()
{
  const char* text = std::getenv("ZORV_NETSIM_SEEDS");
  const int wanted = text != nullptr ? std::atoi(text) : 0;
  return wanted > 0 ? wanted : 24;
}

struct SSimCase
{
  const char* name;
  int peers;
  bool rollback;
  int delay;
};

class NetSyncSimulation : public ::testing::TestWithParam<SSimCase>
{
};

TEST_P(NetSyncSimulation, EveryPeersChecksumsEqualALockstepRun)
{
  const SSimCase& c = GetParam();
  uint64_t rollbacks = 0;
  for (int seed = 1; seed <= SeedCount(); ++seed)
  {
    const int delay = c.delay != 0 ? c.delay : 1 + seed % 3;
    CSimulation sim(SSimConfig{uint32_t(seed), c.peers, c.rollback, delay, 600, 200.0});
    const SSimResult result = sim.Run();
    ASSERT_TRUE(result.converged) << "seed " << seed << ", delay " << delay << ": " << result.firstMismatch;
    rollbacks += result.rollbacks;
  }
  // With rollback the late inputs must have re-run frames; without it nothing re-runs.
  if (c.rollback)
    EXPECT_GT(rollbacks, 0u);
  else
    EXPECT_EQ(rollbacks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Peers, NetSyncSimulation,
                         ::testing::Values(SSimCase{"TwoRollback", 2, true, 0}, SSimCase{"ThreeRollback", 3, true, 0},
                                           SSimCase{"TwoLockstep", 2, false, 2},
                                           SSimCase{"ThreeLockstep", 3, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
