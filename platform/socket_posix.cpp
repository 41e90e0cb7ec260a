// Sockets over the POSIX socket calls, every one non-blocking and close-on-exec.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Gives non-blocking TCP and UDP to callers that hold only a pointer, with one descriptor behind
// each SPlatSocket. Connect, listen, open and accept obtain a descriptor and pass it to Wrap, and
// the caller owns the result until Plat_SocketClose. The state field links the calls: a connect
// still in progress is settled by a zero-timeout poll in the state, send and receive functions,
// and once Failed is set it stays. Addresses pass through ToSockaddr and FromSockaddr, which turn
// mapped IPv6 back into IPv4. There is no locking around the state.
struct SPlatSocket
{
  int fd = -1;
  bool stream = true;
  // A listener also has stream set and state Connected, so this flag alone keeps it out of send,
  // receive and the check for the peer's end.
  bool listening = false;
  EPlatSocketState state = EPlatSocketState::Connecting;
};

namespace {
// Returns the length to hand to the kernel, or 0 for a family other than 4 or 6, which callers
// must check before using the result. Address bytes are already in network order and are copied as
// they are; only the port is swapped.
socklen_t ToSockaddr(const SPlatSocketAddress& a, sockaddr_storage& out)
{
  // Callers may pass uninitialised storage, and the IPv6 flow info and scope id are not set below,
  // so they must be zeroed here.
  std::memset(&out, 0, sizeof(out));
  if (a.family == 4)
  {
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(a.port);
    std::memcpy(&in->sin_addr, a.ip, 4);
    return sizeof(sockaddr_in);
  }
  if (a.family == 6)
  {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(a.port);
    std::memcpy(&in6->sin6_addr, a.ip, 16);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

bool FromSockaddr(const sockaddr_storage& in, SPlatSocketAddress& out)
{
  // Resetting first means an IPv4 result cannot keep the tail of an earlier IPv6 address, and a
  // false return leaves a default address.
  out = SPlatSocketAddress{};
  if (in.ss_family == AF_INET)
  {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&in);
    out.family = 4;
    out.port = ntohs(v4->sin_port);
    std::memcpy(out.ip, &v4->sin_addr, 4);
    return true;
  }
  if (in.ss_family == AF_INET6)
  {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&in);
    out.port = ntohs(v6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
    {
      // A dual-stack socket reports IPv4 peers mapped; they are IPv4 peers.
      out.family = 4;
      // The mapped form is ten zero bytes, two 0xFF bytes and then the four IPv4 bytes, hence
      // offset 12.
      std::memcpy(out.ip, reinterpret_cast<const uint8_t*>(&v6->sin6_addr) + 12, 4);
      return true;
    }
    out.family = 6;
    std::memcpy(out.ip, &v6->sin6_addr, 16);
    return true;
  }
  return false;
}

int NewSocket(int domain, int type)
{
  // Setting both flags in the call itself leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  return ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

SPlatSocket* Wrap(int fd, bool stream, EPlatSocketState state)
{
  auto* s = new SPlatSocket;
  s->fd = fd;
  s->stream = stream;
  s->state = state;
  return s;
}

// Binds to every local address: IPv6 with mapped IPv4 where the system has IPv6, else IPv4.
int BindAny(int type, uint16_t port)
{
  int fd = NewSocket(AF_INET6, type);
  if (fd >= 0)
  {
    const int off = 0;
    const int on = 1;
    // Must come before bind. The system default for this option can be changed, so mapped IPv4 is
    // asked for explicitly.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    // Lets a restarted listener bind while old connections linger in TIME_WAIT. Datagram sockets
    // go without it, because on Linux it would let two of them share a port.
    if (type == SOCK_STREAM)
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_any;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
      return fd;
    // Saved at once, since close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // A taken port is final: falling back to IPv4 could succeed beside the other holder and give a
    // socket deaf to IPv6. Other errors, such as IPv6 being disabled, go on to the IPv4 attempt.
    if (err == EADDRINUSE)
      return -1;
  }
  fd = NewSocket(AF_INET, type);
  if (fd < 0)
    return -1;
  const int on = 1;
  if (type == SOCK_STREAM)
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
  {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves a connecting socket on once the kernel has an answer.
void UpdateConnecting(SPlatSocket* s)
{
  if (s->state != EPlatSocketState::Connecting)
    return;
  pollfd p{s->fd, POLLOUT, 0};
  // A connect that has ended, well or badly, makes the socket writable. No event yet, or a failed
  // poll, leaves the state for the next call to try.
  if (::poll(&p, 1, 0) <= 0)
    return;
  int err = 0;
  socklen_t len = sizeof(err);
  // Reading SO_ERROR also clears it, so the outcome has to be kept in the state.
  if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 || (p.revents & (POLLERR | POLLHUP)))
    s->state = EPlatSocketState::Failed;
  else
    s->state = EPlatSocketState::Connected;
}
} // namespace

bool Plat_SocketResolve(const char* host, uint16_t port, SPlatSocketAddress& out)
{
  // The lookup below may block on the network, unlike the socket calls.
  if (host == nullptr || *host == '\0')
    return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr)
    return false;
  bool found = false;
  for (addrinfo* it = list; it != nullptr && !found; it = it->ai_next)
  {
    sockaddr_storage ss{};
    if (it->ai_addrlen > sizeof(ss))
      continue;
    std::memcpy(&ss, it->ai_addr, it->ai_addrlen);
    found = FromSockaddr(ss, out);
  }
  freeaddrinfo(list);
  // No service was given to the lookup and FromSockaddr overwrote the port, so the caller's port
  // goes in last.
  out.port = port;
  return found;
}

SPlatSocket* Plat_SocketConnect(const SPlatSocketAddress& address)
{
  sockaddr_storage ss;
  const socklen_t len = ToSockaddr(address, ss);
  if (len == 0)
    return nullptr;
  const int fd = NewSocket(ss.ss_family, SOCK_STREAM);
  if (fd < 0)
    return nullptr;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0)
    return Wrap(fd, true, EPlatSocketState::Connected);
  // The usual answer for a non-blocking connect; the caller then watches Plat_SocketState for the
  // outcome.
  if (errno == EINPROGRESS)
    return Wrap(fd, true, EPlatSocketState::Connecting);
  ::close(fd);
  return nullptr;
}

SPlatSocket* Plat_SocketListen(uint16_t port)
{
  const int fd = BindAny(SOCK_STREAM, port);
  if (fd < 0)
    return nullptr;
  if (::listen(fd, 16) != 0)
  {
    ::close(fd);
    return nullptr;
  }
  SPlatSocket* s = Wrap(fd, true, EPlatSocketState::Connected);
  s->listening = true;
  return s;
}

SPlatSocket* Plat_SocketOpenDatagram(uint16_t port)
{
  const int fd = BindAny(SOCK_DGRAM, port);
  return fd < 0 ? nullptr : Wrap(fd, false, EPlatSocketState::Connected);
}

SPlatSocket* Plat_SocketAccept(SPlatSocket* listening)
{
  if (listening == nullptr || !listening->listening)
    return nullptr;
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is asked
  // for again. Null is returned both when nobody is waiting and on error.
  const int fd = ::accept4(listening->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0)
    return nullptr;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return Wrap(fd, true, EPlatSocketState::Connected);
}

void Plat_SocketClose(SPlatSocket* socket)
{
  if (socket == nullptr)
    return;
  ::close(socket->fd);
  delete socket;
}

EPlatSocketState Plat_SocketState(SPlatSocket* socket)
{
  if (socket == nullptr)
    return EPlatSocketState::Failed;
  UpdateConnecting(socket);
  if (socket->state == EPlatSocketState::Connected && socket->stream && !socket->listening)
  {
    // The peer's end of the stream counts only once everything it sent has been read.
    pollfd p{socket->fd, POLLIN | POLLRDHUP, 0};
    int waiting = 0;
    // If the peer sends 100 bytes and closes, FIONREAD gives 100 and the state stays Connected;
    // after those are read it gives 0 and the state becomes Failed.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0 &&
        (ioctl(socket->fd, FIONREAD, &waiting) != 0 || waiting == 0))
      socket->state = EPlatSocketState::Failed;
  }
  return socket->state;
}

int64_t Plat_SocketSend(SPlatSocket* socket, const void* data, size_t size)
{
  if (socket == nullptr || !socket->stream || socket->listening)
    return kPlatSocketClosed;
  UpdateConnecting(socket);
  if (socket->state == EPlatSocketState::Failed)
    return kPlatSocketClosed;
  if (socket->state == EPlatSocketState::Connecting || size == 0)
    return 0;
  // The count may be less than size, and the caller must send the rest later. MSG_NOSIGNAL turns a
  // broken connection into an error instead of a SIGPIPE that would end the process.
  const ssize_t n = ::send(socket->fd, data, size, MSG_NOSIGNAL);
  if (n >= 0)
    return n;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    return 0;
  socket->state = EPlatSocketState::Failed;
  return kPlatSocketClosed;
}

int64_t Plat_SocketReceive(SPlatSocket* socket, void* buffer, size_t size)
{
  if (socket == nullptr || !socket->stream || socket->listening)
    return kPlatSocketClosed;
  UpdateConnecting(socket);
  if (socket->state == EPlatSocketState::Failed)
    return kPlatSocketClosed;
  // A zero size has to stop here, because recv would return 0 for it and that is read below as the
  // end of the stream.
  if (socket->state == EPlatSocketState::Connecting || size == 0)
    return 0;
  const ssize_t n = ::recv(socket->fd, buffer, size, 0);
  if (n > 0)
    return n;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return 0;
  socket->state = EPlatSocketState::Failed;
  return kPlatSocketClosed;
}

bool Plat_SocketSendTo(SPlatSocket* socket, const SPlatSocketAddress& to, const void* data, size_t size)
{
  if (socket == nullptr || socket->stream)
    return false;
  SPlatSocketAddress target = to;
  sockaddr_storage local{};
  socklen_t localLen = sizeof(local);
  // A dual-stack socket reaches IPv4 peers through their mapped form.
  if (target.family == 4 && getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
      local.ss_family == AF_INET6)
  {
    uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(mapped + 12, to.ip, 4);
    target.family = 6;
    std::memcpy(target.ip, mapped, 16);
  }
  sockaddr_storage ss;
  const socklen_t len = ToSockaddr(target, ss);
  if (len == 0)
    return false;
  return ::sendto(socket->fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len) ==
         static_cast<ssize_t>(size);
}

int64_t Plat_SocketReceiveFrom(SPlatSocket* socket, void* buffer, size_t size, SPlatSocketAddress& from)
{
  if (socket == nullptr || socket->stream)
    return 0;
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  // With MSG_TRUNC the result is the datagram's full length: 1500 bytes arriving for a 1000-byte
  // buffer give 1500, which the return clamps to the 1000 stored. The rest is lost.
  const ssize_t n = ::recvfrom(socket->fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0 || !FromSockaddr(ss, from))
    return 0;
  return n > static_cast<ssize_t>(size) ? static_cast<int64_t>(size) : n;
}

bool Plat_SocketReadable(SPlatSocket* socket)
{
  if (socket == nullptr)
    return false;
  pollfd p{socket->fd, POLLIN, 0};
  // Hang-up and error count as readable so that a waiting caller goes on to receive and learns of
  // the end.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool Plat_SocketPeerAddress(SPlatSocket* socket, SPlatSocketAddress& out)
{
  if (socket == nullptr)
    return false;
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  return getpeername(socket->fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && FromSockaddr(ss, out);
}

uint16_t Plat_SocketLocalPort(SPlatSocket* socket)
{
  if (socket == nullptr)
    return 0;
  // Reports the port the system chose when the socket was opened with port 0.
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  SPlatSocketAddress a;
  if (getsockname(socket->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || !FromSockaddr(ss, a))
    return 0;
  return a.port;
}

size_t Plat_SocketAddressText(const SPlatSocketAddress& address, char* out, size_t size)
{
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.family == 4 ? AF_INET : address.family == 6 ? AF_INET6 : 0;
  if (out == nullptr || family == 0 || inet_ntop(family, address.ip, text, sizeof(text)) == nullptr)
    return 0;
  const size_t n = std::strlen(text);
  // The terminator needs room too: "::1" has length 3 and needs a size of 4. When it does not fit,
  // out is left untouched.
  if (n + 1 > size)
    return 0;
  std::memcpy(out, text, n + 1);
  return n;
}

size_t Plat_SocketUnackedBytes(SPlatSocket* socket)
{
  int queued = 0;
  // SIOCOUTQ counts bytes the peer has not acknowledged, including those not yet sent.
  if (socket == nullptr || !socket->stream || ioctl(socket->fd, SIOCOUTQ, &queued) != 0 || queued < 0)
    return 0;
  return static_cast<size_t>(queued);
}

bool Plat_SocketRoundTripMs(SPlatSocket* socket, float& milliseconds)
{
  if (socket == nullptr || !socket->stream || socket->listening)
    return false;
  tcp_info info{};
  socklen_t len = sizeof(info);
  // The kernel gives the smoothed time in microseconds, so 25000 becomes 25.0 below. Zero is taken
  // as no measurement yet.
  if (getsockopt(socket->fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || info.tcpi_rtt == 0)
    return false;
  milliseconds = static_cast<float>(info.tcpi_rtt) / 1000.0f;
  return true;
}
