// zorv_test_master: a master service for tests, on loopback only.
//   zorv_test_master --users FILE [--ignore-announces]
// The users file holds "name argon2id-digest-hex ok|banned|deprecated" lines. Prints
// "http <port>" and "udp <port>" once listening, logs request kinds to stderr (never secrets)
// and runs until killed.
#include "platform/clock.h"
#include "testing/master_server/test_master.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One accepted peer whose request is still being collected. The socket stays open until Serve
// reports the connection finished; main then closes it and drops the entry.
struct SConnection
{
  SPlatSocket* socket;
  std::string request;
  double startMs;
};

// Accepts all of 127.x.x.x, ::1, and the IPv4-mapped form ::ffff:127.x.x.x, in which an IPv4 peer
// can appear on an IPv6 socket.
bool IsLoopback(const SPlatSocketAddress& a)
{
  static constexpr uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (a.family == 4)
    return a.ip[0] == 127;
  return std::memcmp(a.ip, kV6Loopback, 16) == 0 || (std::memcmp(a.ip, kMapped, 12) == 0 && a.ip[12] == 127);
}

// True when the connection is finished (answered or dropped).
bool Serve(SService& service, SConnection& c)
{
  char buffer[4096];
  const int64_t n = Plat_SocketReceive(c.socket, buffer, sizeof(buffer));
  // The size is tested before the new bytes are added, so a request can grow to at most 16384 +
  // 4096 = 20480 bytes. The 5 seconds count from the accept, so a peer that trickles bytes is
  // dropped too.
  if (n == kPlatSocketClosed || Plat_GetTimeMs() - c.startMs > 5000 || c.request.size() > 16384)
    return true;
  c.request.append(buffer, static_cast<size_t>(n));
  if (c.request.find("\r\n\r\n") == std::string::npos)
    return false;
  // For "GET /x HTTP/1.1" the spaces are at 3 and 6, which gives the target "/x". With no second
  // space the reply stays INVALID_REQ, still under status 200.
  const size_t space = c.request.find(' ');
  const size_t end = c.request.find(' ', space + 1);
  std::string body = "INVALID_REQ";
  if (c.request.rfind("GET ", 0) == 0 && end != std::string::npos)
    body = TestMaster_Answer(service, c.request.substr(space + 1, end - space - 1));
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  // The send loop runs inside main's loop, so a peer that does not read holds up everyone else;
  // this limits the wait to 2 seconds.
  const double until = Plat_GetTimeMs() + 2000;
  while (sent < reply.size() && Plat_GetTimeMs() < until)
  {
    const int64_t m = Plat_SocketSend(c.socket, reply.data() + sent, reply.size() - sent);
    if (m < 0)
      break;
    sent += static_cast<size_t>(m);
    if (m == 0)
      Plat_SleepMs(1);
  }
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  SService service;
  std::string users;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--users") == 0 && i + 1 < argc)
      users = argv[++i];
    else if (std::strcmp(argv[i], "--ignore-announces") == 0)
      service.ignoreAnnounces = true;
    else
    {
      std::fprintf(stderr, "usage: zorv_test_master --users FILE [--ignore-announces]\n");
      return 2;
    }
  }
  if (!TestMaster_ReadUsers(users, service.users))
  {
    std::fprintf(stderr, "zorv_test_master: cannot read the users file\n");
    return 2;
  }
  SPlatSocket* http = Plat_SocketListen(0);
  SPlatSocket* udp = Plat_SocketOpenDatagram(0);
  if (http == nullptr || udp == nullptr)
  {
    std::fprintf(stderr, "zorv_test_master: no sockets\n");
    return 1;
  }
  service.listPort = Plat_SocketLocalPort(udp);
  std::printf("http %u\nudp %u\n", Plat_SocketLocalPort(http), service.listPort);
  // Stdout to a pipe is buffered, so without the flush a test waiting for the ports would see
  // nothing.
  std::fflush(stdout);

  std::vector<SConnection> connections;
  uint8_t datagram[2048];
  for (;;)
  {
    bool busy = false;
    while (SPlatSocket* s = Plat_SocketAccept(http))
    {
      SPlatSocketAddress peer;
      busy = true;
      if (!Plat_SocketPeerAddress(s, peer) || !IsLoopback(peer))
      {
        Plat_SocketClose(s);
        continue;
      }
      connections.push_back({s, {}, Plat_GetTimeMs()});
    }
    // The predicate does the work as well as the choosing: it serves each connection once per pass
    // and closes the socket before its entry goes.
    std::erase_if(connections, [&](SConnection& c) {
      if (!Serve(service, c))
        return false;
      Plat_SocketClose(c.socket);
      return true;
    });
    SPlatSocketAddress from;
    int64_t n;
    while ((n = Plat_SocketReceiveFrom(udp, datagram, sizeof(datagram), from)) > 0)
    {
      busy = true;
      if (IsLoopback(from))
        TestMaster_OnDatagram(service, udp, from, datagram, static_cast<size_t>(n));
    }
    // Open connections do not count as busy, but they shorten the sleep so that the rest of a
    // request is picked up sooner.
    if (!busy)
      Plat_SleepMs(connections.empty() ? 5 : 1);
  }
}
