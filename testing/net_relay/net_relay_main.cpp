// The test relay: sits between a client and a server and spoils the traffic on purpose, with a
// seeded generator so a failure can be replayed.
//
//   zorv_net_relay --udp|--tcp --to=HOST:PORT [--listen=PORT] [--seed=N] [--idle-exit=MS]
//                  [--max-seconds=S] [--[up-|down-]FAULT=VALUE ...]
//
// FAULT is loss, reorder, duplicate (chances 0-1; UDP), delay, jitter (ms), split (bytes; TCP),
// stall-every and stall (ms; TCP). "up" is client to server. Once listening it prints
// "ready <port>"; in UDP mode "client <port>" for each new client, the port the server sees its
// datagrams come from; after --idle-exit ms without traffic (or --max-seconds) it prints one
// counter line per direction and exits.
#include "platform/clock.h"
#include "platform/socket.h"
#include "testing/net_relay/relay_faults.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {
struct SOptions
{
  bool tcp = false;
  bool modeGiven = false;
  std::string targetHost;
  uint16_t targetPort = 0;
  uint16_t listenPort = 0;
  uint32_t seed = 1;
  double idleExitMs = 2000;
  double maxSeconds = 300;
  SRelayFaults up, down;
};

// Returns the exit code as well as printing, so callers can write `return Fail(...)`; main passes
// a 2 from RunUdp or RunTcp straight on.
int Fail(const std::string& message)
{
  std::fprintf(stderr, "zorv_net_relay: %s\n", message.c_str());
  return 2;
}

// Accepts 0, which --listen uses for a port picked by the system; --to refuses it separately.
// `out` is written only on success.
bool ParsePort(const std::string& text, uint16_t& out)
{
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535)
    return false;
  out = static_cast<uint16_t>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, SOptions& o, std::string& error)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--udp" || arg == "--tcp")
    {
      o.tcp = arg == "--tcp";
      o.modeGiven = true;
      continue;
    }
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
    {
      error = "unexpected argument " + arg;
      return false;
    }
    // The "--" test above guarantees that eq is at least 2. For "--seed=7" eq is 6, so the key is
    // "seed" and the value "7".
    const std::string key = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
    char* end = nullptr;
    if (key == "to")
    {
      // The last colon separates the port, so a host that contains colons survives: "::1:80" gives
      // host "::1" and port 80.
      const size_t colon = value.rfind(':');
      if (colon == std::string::npos || !ParsePort(value.substr(colon + 1), o.targetPort) || o.targetPort == 0)
      {
        error = "--to needs HOST:PORT";
        return false;
      }
      o.targetHost = value.substr(0, colon);
    }
    else if (key == "listen")
    {
      if (!ParsePort(value, o.listenPort))
      {
        error = "bad port for --listen: " + value;
        return false;
      }
    }
    else if (key == "seed")
      o.seed = static_cast<uint32_t>(std::strtoul(value.c_str(), &end, 10));
    else if (key == "idle-exit")
      o.idleExitMs = std::strtod(value.c_str(), &end);
    else if (key == "max-seconds")
      o.maxSeconds = std::strtod(value.c_str(), &end);
    else if (!Relay_ParseFault(key, value, o.up, o.down, error))
      return false;
    // `end` is still null for keys that check their own value. For the numeric ones it must have
    // reached the end of a non-empty text, so "12x" and "" are both refused.
    if (end != nullptr && (*end != '\0' || value.empty()))
    {
      error = "bad number for --" + key + ": " + value;
      return false;
    }
  }
  if (!o.modeGiven || o.targetHost.empty())
  {
    error = "needs --udp or --tcp and --to=HOST:PORT";
    return false;
  }
  return true;
}

// One generator serves both directions and all clients. A replay therefore needs the same seed and
// the same order of draws, which follows the order in which traffic is handled.
std::mt19937 g_random;

double Chance()
{
  return std::uniform_real_distribution<double>(0, 1)(g_random);
}

// Draws a number even when the jitter is 0, so turning jitter on or off does not shift the later
// draws. With delay 40 and jitter 10 the result lies between 40 and 50 ms.
double Lateness(const SRelayFaults& f)
{
  return f.delayMs + f.jitterMs * Chance();
}

// Announces the port, then runs `step` (true when traffic moved) until the relay has been idle
// for --idle-exit or has run for --max-seconds.
template <class TStep> void RunUntilIdle(const SOptions& o, uint16_t port, TStep step)
{
  std::printf("ready %u\n", port);
  std::fflush(stdout);
  const double start = Plat_GetTimeMs();
  double lastTraffic = start;
  for (;;)
  {
    const double now = Plat_GetTimeMs();
    // Both limits are tested before each step, so steady traffic can put off the idle exit but not
    // the --max-seconds one.
    if (now - lastTraffic > o.idleExitMs || now - start > o.maxSeconds * 1000)
      return;
    if (step())
      lastTraffic = now;
    else
      Plat_SleepMs(0.2);
  }
}

// ---- UDP ---------------------------------------------------------------------------------------

struct SDatagram
{
  double at;
  uint64_t order;
  SPlatSocket* from;
  SPlatSocketAddress to;
  std::vector<uint8_t> data;
  // With std::greater this puts the earliest due time on top of the queue. Equal times fall back
  // to the scheduling number, so such datagrams leave in the order they were scheduled.
  bool operator>(const SDatagram& o) const { return at != o.at ? at > o.at : order > o.order; }
};

// Holds the datagrams of both directions in one queue; each entry carries the socket it leaves
// from and its destination. The sockets belong to RunUdp and must stay open while SendDue can
// still run.
struct SUdpRelay
{
  std::priority_queue<SDatagram, std::vector<SDatagram>, std::greater<>> due;
  uint64_t order = 0;

  void Schedule(const SRelayFaults& f, SRelayCounters& c, SPlatSocket* from, const SPlatSocketAddress& to,
                const uint8_t* data, size_t size)
  {
    // Counted before the loss draw, so packets and bytes include the datagrams that are dropped.
    ++c.packets;
    c.bytes += size;
    if (Chance() < f.loss)
    {
      ++c.dropped;
      return;
    }
    double at = Plat_GetTimeMs() + Lateness(f);
    if (Chance() < f.reorder)
    {
      // Held back long enough for datagrams sent after it to overtake it.
      ++c.reordered;
      // With delay 40 and jitter 10 this adds 10 + 20 + 5 = 35 ms, so the datagram is due after 75
      // to 85 ms. One sent up to 25 ms later is due within 50 ms of its own arrival and can
      // overtake it.
      at += f.jitterMs + f.delayMs / 2 + 5;
    }
    due.push({at, order++, from, to, std::vector<uint8_t>(data, data + size)});
    if (Chance() < f.duplicate)
    {
      ++c.duplicated;
      // The second copy is due at least 1 ms after the first and owns its bytes, because the
      // caller reuses its buffer for the next receive.
      due.push({at + 1 + f.jitterMs * Chance(), order++, from, to, std::vector<uint8_t>(data, data + size)});
    }
  }

  void SendDue()
  {
    const double now = Plat_GetTimeMs();
    while (!due.empty() && due.top().at <= now)
    {
      // A reference into the queue, valid only until the pop, so the send has to come first.
      const SDatagram& d = due.top();
      Plat_SocketSendTo(d.from, d.to, d.data.data(), d.data.size());
      due.pop();
    }
  }
};

// Each client address gets its own upstream socket. That keeps clients apart for the server, and
// the socket a reply arrives on tells which client it is for.
struct SUdpClient
{
  SPlatSocketAddress address;
  SPlatSocket* upstream;
};

// Compares all 16 address bytes whatever the family, so for IPv4 the bytes after the first four
// have to match too.
bool SameAddress(const SPlatSocketAddress& a, const SPlatSocketAddress& b)
{
  return a.family == b.family && a.port == b.port && std::equal(a.ip, a.ip + 16, b.ip);
}

int RunUdp(const SOptions& o, const SPlatSocketAddress& target, SRelayCounters& up, SRelayCounters& down)
{
  SPlatSocket* listening = Plat_SocketOpenDatagram(o.listenPort);
  if (listening == nullptr)
    return Fail("cannot open UDP port " + std::to_string(o.listenPort));
  SUdpRelay relay;
  std::vector<SUdpClient> clients;
  std::vector<uint8_t> buffer(65536);
  RunUntilIdle(o, Plat_SocketLocalPort(listening), [&] {
    bool any = false;
    SPlatSocketAddress from;
    for (int64_t n; (n = Plat_SocketReceiveFrom(listening, buffer.data(), buffer.size(), from)) > 0;)
    {
      SUdpClient* client = nullptr;
      for (SUdpClient& c : clients)
        if (SameAddress(c.address, from))
          client = &c;
      if (client == nullptr)
      {
        SPlatSocket* upstream = Plat_SocketOpenDatagram(0);
        // Without a socket the datagram is discarded uncounted, and the client's next one tries
        // again.
        if (upstream == nullptr)
          continue;
        // The server sees this client's datagrams come from here; a test that checks where
        // datagrams come from needs to know it.
        std::printf("client %u\n", static_cast<unsigned>(Plat_SocketLocalPort(upstream)));
        std::fflush(stdout);
        clients.push_back({from, upstream});
        // Points into the vector, which a later push_back may move; it is used only for this one
        // datagram.
        client = &clients.back();
      }
      relay.Schedule(o.up, up, client->upstream, target, buffer.data(), static_cast<size_t>(n));
      any = true;
    }
    for (SUdpClient& c : clients)
      for (int64_t n; (n = Plat_SocketReceiveFrom(c.upstream, buffer.data(), buffer.size(), from)) > 0;)
      {
        relay.Schedule(o.down, down, listening, c.address, buffer.data(), static_cast<size_t>(n));
        any = true;
      }
    relay.SendDue();
    return any;
  });
  for (SUdpClient& c : clients)
    Plat_SocketClose(c.upstream);
  Plat_SocketClose(listening);
  return 0;
}

// ---- TCP ---------------------------------------------------------------------------------------

struct SChunk
{
  double at;
  std::vector<uint8_t> data;
  size_t sent = 0;
};

// One way through a TCP link. Pump reads into a queue of timed chunks and then sends the ones that
// are due. The two directions of a link share the same two sockets, so neither closes them; RunTcp
// does.
struct SDirection
{
  SPlatSocket* from = nullptr;
  SPlatSocket* to = nullptr;
  std::deque<SChunk> chunks;
  double lastAt = 0;
  double nextStall = 0;
  double stalledUntil = 0;
  bool ended = false; ///< `from` closed

  // Reads what waits, cut into chunks due in order; true when anything moved.
  bool Pump(const SRelayFaults& f, SRelayCounters& c, std::vector<uint8_t>& buffer)
  {
    bool any = false;
    const double now = Plat_GetTimeMs();
    // Reading goes on during a delay or a stall, so the queue grows by whatever the sender
    // delivers meanwhile.
    while (!ended)
    {
      const int64_t n = Plat_SocketReceive(from, buffer.data(), buffer.size());
      if (n == kPlatSocketClosed)
        ended = true;
      if (n <= 0)
        break;
      any = true;
      c.bytes += static_cast<uint64_t>(n);
      for (size_t off = 0; off < static_cast<size_t>(n);)
      {
        size_t size = static_cast<size_t>(n) - off;
        // With split 4 and a draw of 0.6 the size is 1 + 2 = 3 bytes; the draws give 1 to 4, cut
        // to what is left of the read.
        if (f.split > 0)
          size = std::min(size, 1 + static_cast<size_t>(Chance() * static_cast<double>(f.split)));
        // Chunks keep their order: a stream cannot overtake itself.
        lastAt = std::max(lastAt, now + Lateness(f));
        chunks.push_back({lastAt, std::vector<uint8_t>(buffer.begin() + off, buffer.begin() + off + size)});
        ++c.chunks;
        off += size;
      }
    }
    if (f.stallEveryMs > 0)
    {
      // Zero means the clock has not started: the first stall comes a full interval after the
      // first Pump. With stall-every 1000 and stall 200, sending pauses from 1000 to 1200, then
      // from 2000. The stall has to be shorter than the interval, or the next begins before
      // sending resumes.
      if (nextStall == 0)
        nextStall = now + f.stallEveryMs;
      if (now >= nextStall)
      {
        ++c.stalls;
        stalledUntil = now + f.stallMs;
        nextStall = now + f.stallEveryMs;
      }
    }
    while (!chunks.empty() && chunks.front().at <= now && now >= stalledUntil)
    {
      SChunk& chunk = chunks.front();
      const int64_t n = Plat_SocketSend(to, chunk.data.data() + chunk.sent, chunk.data.size() - chunk.sent);
      if (n <= 0)
        break;
      any = true;
      chunk.sent += static_cast<size_t>(n);
      // A partial send leaves the chunk at the front with `sent` moved on, so the next Pump
      // continues from that byte.
      if (chunk.sent < chunk.data.size())
        break;
      chunks.pop_front();
    }
    return any;
  }

  bool Drained() const { return ended && chunks.empty(); }
};

struct STcpLink
{
  SDirection up, down;
  bool closed = false;
};

int RunTcp(const SOptions& o, const SPlatSocketAddress& target, SRelayCounters& up, SRelayCounters& down)
{
  SPlatSocket* listening = Plat_SocketListen(o.listenPort);
  if (listening == nullptr)
    return Fail("cannot listen on TCP port " + std::to_string(o.listenPort));
  std::vector<std::unique_ptr<STcpLink>> links;
  std::vector<uint8_t> buffer(65536);
  RunUntilIdle(o, Plat_SocketLocalPort(listening), [&] {
    bool any = false;
    while (SPlatSocket* client = Plat_SocketAccept(listening))
    {
      SPlatSocket* server = Plat_SocketConnect(target);
      if (server == nullptr)
      {
        Plat_SocketClose(client);
        continue;
      }
      auto link = std::make_unique<STcpLink>();
      // The client is the source of `up` and the target of `down`, the server the reverse. Closing
      // up.from and up.to therefore closes both sockets of the link.
      link->up.from = link->down.to = client;
      link->up.to = link->down.from = server;
      links.push_back(std::move(link));
      any = true;
    }
    for (auto& link : links)
    {
      if (link->closed)
        continue;
      // Nothing is read from the client until the connection to the server has left the connecting
      // state.
      if (Plat_SocketState(link->up.to) == EPlatSocketState::Connecting)
        continue;
      any |= link->up.Pump(o.up, up, buffer);
      any |= link->down.Pump(o.down, down, buffer);
      // One side's end passes on once all it sent has been delivered.
      if (link->up.Drained() || link->down.Drained())
      {
        Plat_SocketClose(link->up.from);
        Plat_SocketClose(link->up.to);
        // The link stays in the list, and this flag keeps it from being pumped again or closed a
        // second time after the loop.
        link->closed = true;
      }
    }
    return any;
  });
  for (auto& link : links)
    if (!link->closed)
    {
      Plat_SocketClose(link->up.from);
      Plat_SocketClose(link->up.to);
    }
  Plat_SocketClose(listening);
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  SOptions o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error))
    return Fail(error);
  SPlatSocketAddress target;
  if (!Plat_SocketResolve(o.targetHost.c_str(), o.targetPort, target))
    return Fail("unknown host " + o.targetHost);
  // Has to come before the relay runs, since all fault draws use this generator.
  g_random.seed(o.seed);
  SRelayCounters up, down;
  const int rc = o.tcp ? RunTcp(o, target, up, down) : RunUdp(o, target, up, down);
  if (rc != 0)
    return rc;
  std::printf("%s\n%s\n", Relay_FormatCounters("up", up).c_str(), Relay_FormatCounters("down", down).c_str());
  return 0;
}
