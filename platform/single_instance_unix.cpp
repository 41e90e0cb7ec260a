// The single-instance transport: flock on "<name>.lock" decides who is first; the first listens
// on "<name>.sock" (both in the per-user 0700 runtime folder). Every connection's peer user id is
// checked, every message is bounded and read with a time limit, so another user or a stuck
// sender can neither inject content nor stall the receiver.
#include "platform/single_instance.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// One process holds a file lock and listens on a socket, while others connect, write one message
// and close. A claim takes the lock first and only then touches the socket path, and teardown goes
// the other way, so the socket file is replaced or removed only by the lock's holder. A single
// receiver thread serves connections one after another and runs the host's function between them.
// It reads the server's fields without a lock, so they are set before it starts and freed after it
// is joined.
struct SPlatInstanceServer
{
  int lockFd = -1;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  std::string socketPath;
  size_t maxMessage = 0;
  PlatInstanceReceiveFn fn = nullptr;
  void* user = nullptr;
  std::thread receiver;
};

namespace
{

constexpr double kReadTimeLimitMs = 2000;

// The name becomes part of two file names, so '/' is refused and a dot may not come first:
// "app.v2" passes, ".app" does not.
bool IsValidName(const char* name)
{
  if (name == nullptr || name[0] == 0)
    return false;
  for (const char* p = name; *p != 0; ++p)
  {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              (c == '.' && p != name);
    if (!ok)
      return false;
  }
  return true;
}

bool MakeAddress(const std::string& path, sockaddr_un* address)
{
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // sun_path is a small fixed array. A path that would not fit with its terminating zero is
  // refused, as cutting it would name another socket.
  if (path.size() >= sizeof(address->sun_path))
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Resets the descriptor to -1, the mark for "not open" that Destroy relies on.
void CloseFd(int& fd)
{
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// The kernel supplies these credentials, not the peer, so the peer's messages cannot alter them.
bool PeerIsSameUser(int fd)
{
  ucred cred{};
  socklen_t length = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
}

// Reads until the peer closes, within the size bound and the time limit. False drops the message.
bool ReadBounded(int fd, size_t maxMessage, std::vector<uint8_t>& out)
{
  out.clear();
  // One deadline covers the whole message, so a peer that sends a byte now and then cannot extend
  // it.
  double deadline = Plat_GetTimeMs() + kReadTimeLimitMs;
  uint8_t chunk[4096];
  for (;;)
  {
    int waitMs = static_cast<int>(deadline - Plat_GetTimeMs());
    pollfd p{fd, POLLIN, 0};
    if (waitMs <= 0 || poll(&p, 1, waitMs) <= 0)
      return false;
    ssize_t got = read(fd, chunk, sizeof(chunk));
    // No length is sent; the peer's close marks the end of the message. A peer that closes at once
    // gives an empty message.
    if (got == 0)
      return true;
    if (got < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    // Checked before appending, so out never exceeds the bound: with maxMessage 5000, a chunk of
    // 4096 and then 904 fits, but 905 drops the message.
    if (out.size() + static_cast<size_t>(got) > maxMessage)
      return false;
    out.insert(out.end(), chunk, chunk + got);
  }
}

void Receive(SPlatInstanceServer* server)
{
  std::vector<uint8_t> message;
  for (;;)
  {
    // The wait has no timeout; a byte in the wake pipe is what ends it at shutdown.
    pollfd fds[2] = {{server->listenFd, POLLIN, 0}, {server->wakePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
    {
      if (errno == EINTR)
        continue;
      return;
    }
    // The wake pipe is looked at before accepting, so connections still queued at shutdown are not
    // served.
    if (fds[1].revents != 0)
      return;
    int fd = accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // The user check comes first, so nothing is read from another user's connection. The host's
    // function runs on this thread, and the next connection waits until it returns.
    if (PeerIsSameUser(fd) && ReadBounded(fd, server->maxMessage, message))
      server->fn(message.data(), message.size(), server->user);
    close(fd);
  }
}

// Requires the lock to be held. On failure it leaves what it opened in the server, and the
// caller's Destroy cleans that up.
bool StartListening(SPlatInstanceServer* server)
{
  sockaddr_un address;
  if (!MakeAddress(server->socketPath, &address))
    return false;
  // The lock is ours, so a socket file left here belongs to an instance that is gone.
  unlink(server->socketPath.c_str());
  server->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listenFd < 0 || bind(server->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(server->listenFd, 4) != 0 || pipe2(server->wakePipe, O_CLOEXEC) != 0)
    return false;
  // Started last, because the thread uses the listening socket and the wake pipe straight away.
  server->receiver = std::thread(Receive, server);
  return true;
}

// Also takes a partly built server, skipping whatever was not opened. The thread is joined before
// its descriptors are closed; if it is reading a message, that can take up to the read time limit.
void Destroy(SPlatInstanceServer* server)
{
  if (server->receiver.joinable())
  {
    char wake = 1;
    ssize_t written = write(server->wakePipe[1], &wake, 1);
    (void)written;
    server->receiver.join();
  }
  // A claim that lost the lock never opened a listening socket, so it leaves the first instance's
  // socket file alone.
  if (server->listenFd >= 0)
    unlink(server->socketPath.c_str());
  CloseFd(server->listenFd);
  CloseFd(server->wakePipe[0]);
  CloseFd(server->wakePipe[1]);
  // Closing this releases the lock, so it follows the unlink; otherwise a new first instance could
  // lose its fresh socket file. The lock file itself stays.
  CloseFd(server->lockFd);
  delete server;
}

} // namespace

SPlatInstanceServer* Plat_ClaimInstance(const char* name, size_t maxMessage, PlatInstanceReceiveFn fn, void* user,
                                        EPlatInstanceClaim* result)
{
  *result = PlatInstance_Error;
  std::string folder = Plat_GetRuntimeFolder();
  if (!IsValidName(name) || fn == nullptr || folder.empty())
    return nullptr;
  auto* server = new SPlatInstanceServer;
  server->socketPath = folder + name + ".sock";
  server->maxMessage = maxMessage;
  server->fn = fn;
  server->user = user;
  // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep it
  // held after this process ends.
  server->lockFd = open((folder + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lockFd < 0)
  {
    Plat_Log(PlatLog_Warning, "Single instance: the lock file cannot be opened");
    Destroy(server);
    return nullptr;
  }
  // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK. The error is read before Destroy,
  // whose calls may change errno.
  if (flock(server->lockFd, LOCK_EX | LOCK_NB) != 0)
  {
    *result = errno == EWOULDBLOCK ? PlatInstance_Other : PlatInstance_Error;
    Destroy(server);
    return nullptr;
  }
  if (!StartListening(server))
  {
    Plat_Log(PlatLog_Warning, "Single instance: the socket cannot be made");
    Destroy(server);
    return nullptr;
  }
  *result = PlatInstance_First;
  return server;
}

// The timeout limits the retries for a connection, and even 0 allows one attempt. True means the
// kernel took all the bytes, not that the receiver kept the message.
bool Plat_SendToInstance(const char* name, const void* data, size_t size, double timeoutMs)
{
  std::string folder = Plat_GetRuntimeFolder();
  sockaddr_un address;
  if (!IsValidName(name) || folder.empty() || !MakeAddress(folder + name + ".sock", &address))
    return false;
  // The first instance may hold the lock a moment before it listens: retry until the deadline.
  double deadline = Plat_GetTimeMs() + timeoutMs;
  for (;;)
  {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
      const auto* bytes = static_cast<const uint8_t*>(data);
      size_t sent = 0;
      while (sent < size)
      {
        // MSG_NOSIGNAL turns a receiver that has hung up, for instance over a message that is too
        // large, into an error here instead of a SIGPIPE that could end the process.
        ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        sent += static_cast<size_t>(n);
      }
      // This close tells the receiver that the message is complete.
      close(fd);
      return sent == size;
    }
    close(fd);
    if (Plat_GetTimeMs() >= deadline)
      return false;
    Plat_SleepMs(20);
  }
}

// Call it from a thread other than the receiver, so not from inside the receive function, because
// it joins that thread.
void Plat_ReleaseInstance(SPlatInstanceServer* server)
{
  if (server != nullptr)
    Destroy(server);
}
