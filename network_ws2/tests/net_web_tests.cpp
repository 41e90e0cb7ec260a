// Web requests against outside servers on loopback: Python's http.server for plain replies and
// "openssl s_server" with a self-signed certificate, which a request must refuse.
#include "network_ws2/net_web.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// A server program started through the shell, which prints its pid and then becomes the server.
class CServer
{
public:
  // The shell prints its own pid, then exec replaces it with the server under that same pid, so
  // the first line read names the process to signal later. Stderr is merged into the pipe so that
  // WaitFor also sees messages written there. False when the pipe, the first line or a positive
  // pid is missing.
  bool Start(const std::string& command)
  {
    pipe = popen(("echo $$; exec " + command + " 2>&1").c_str(), "r");
    char line[256];
    if (pipe == nullptr || std::fgets(line, sizeof(line), pipe) == nullptr)
      return false;
    pid = static_cast<pid_t>(std::atoi(line));
    return pid > 0;
  }
  // Reads output lines until one contains `marker`; the line, or empty at the end of output.
  std::string WaitFor(const std::string& marker)
  {
    char line[512];
    // Blocks until the server prints another line, and uses up every line it passes. A server that
    // exits closes the pipe, which ends the loop and gives the empty result.
    while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
      if (std::string(line).find(marker) != std::string::npos)
        return line;
    return {};
  }
  // The signal has to come before pclose, which waits for the process to exit and would otherwise
  // hang on a server that is still running.
  ~CServer()
  {
    if (pid > 0)
      kill(pid, SIGTERM);
    if (pipe != nullptr)
      pclose(pipe);
  }

private:
  FILE* pipe = nullptr;
  pid_t pid = 0;
};

std::string TempFolder()
{
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/zorv_web_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "";
}

// Fills the file with a to z over and over, so any file that isn't empty starts with 'a', which
// the body check relies on. Size 0 still creates the file.
void WriteFile(const std::string& path, size_t size)
{
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i)
    out.put(static_cast<char>('a' + i % 26));
}

// The log lines the plug-in wrote through a host record.
std::string s_log;
void CaptureLog(int32_t, const char* format, ...)
{
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_log += line;
}

// Empties the captured log for the calling test. The record is static because the plug-in is
// handed a pointer to it that must outlive this call; every entry but the log function stays zero.
const SZorvaneHostApi* LoggingHost()
{
  static SZorvaneHostApi host = [] {
    SZorvaneHostApi h{};
    h.HostApi_LogPrintf = CaptureLog;
    return h;
  }();
  s_log.clear();
  return &host;
}

// Waits for the request to finish (a request ends by itself within 20 s).
void Finish(ZorvRequestHandle request)
{
  while (!NetWeb_IsRequestDone(request))
    Plat_SleepMs(5);
}
} // namespace

TEST(NetWeb, GetsBodiesUpToTheCapAndRefusesFailures)
{
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  WriteFile(folder + "/small.txt", 100);
  WriteFile(folder + "/cap.bin", kNetWebBodyCap);
  WriteFile(folder + "/over.bin", kNetWebBodyCap + 1);
  WriteFile(folder + "/empty.txt", 0);
  CServer server;
  // Port 0 lets the system pick a free port, which the server then prints; -u keeps that line from
  // sitting in Python's output buffer.
  ASSERT_TRUE(server.Start("python3 -u -m http.server 0 --bind 127.0.0.1 --directory " + folder));
  const std::string ready = server.WaitFor("port ");
  unsigned port = 0;
  // Skips the five characters of "port " and reads the digits after it: "port 43211 (" gives
  // 43211.
  ASSERT_EQ(1, std::sscanf(ready.c_str() + ready.find("port ") + 5, "%u", &port)) << ready;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  struct Case
  {
    const char* path;
    bool hasData;
    uint32_t size;
  };
  // The cap is inclusive: a body of exactly kNetWebBodyCap bytes arrives whole, and one byte more
  // gives no data at all. An empty file is a success, with a pointer that isn't null and size 0,
  // which sets it apart from a failure.
  const Case kCases[] = {
      {"/small.txt?secret=1", true, 100},
      {"/cap.bin", true, kNetWebBodyCap},
      {"/over.bin", false, 0},
      {"/empty.txt", true, 0},
      {"/missing.txt?token=hidden", false, 0},
  };
  NetWeb_SetHost(LoggingHost());
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.path);
    ZorvRequestHandle request = NetWeb_RequestUrl((base + c.path).c_str());
    ASSERT_NE(nullptr, request);
    Finish(request);
    // Starts at a value no case expects, so the size check also proves that a failed request
    // writes 0.
    uint32_t size = 12345;
    const void* data = NetWeb_GetRequestData(request, &size);
    EXPECT_EQ(c.hasData, data != nullptr);
    EXPECT_EQ(c.size, size);
    if (c.size != 0 && data != nullptr)
      EXPECT_EQ('a', static_cast<const char*>(data)[0]);
    NetWeb_CloseRequest(request);
  }
  NetWeb_SetHost(nullptr);
  // The path must be followed directly by " failed", so the query has to be cut off before the
  // address is logged.
  EXPECT_NE(std::string::npos, s_log.find("/missing.txt failed")) << s_log;
  EXPECT_EQ(std::string::npos, s_log.find("hidden")) << "no query in the log";
  std::system(("rm -rf " + folder).c_str());
}

TEST(NetWeb, RefusesAnUntrustedCertificate)
{
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(0, std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + folder +
                            "/key.pem -out " + folder + "/cert.pem >/dev/null 2>&1")
                               .c_str()));
  std::unique_ptr<CServer> server;
  std::string ready;
  uint16_t port = 0;
  // A server that can't bind its port exits, WaitFor returns empty and the next port is tried.
  // Ports stay within 30000 to 49999: pid 4000 gives 34000 first, then 34017. Replacing the
  // pointer destroys the previous server.
  for (int i = 0; i < 20 && ready.empty(); ++i)
  {
    // s_server cannot report a port it chose, so free ones are tried in turn.
    port = static_cast<uint16_t>(30000 + (getpid() * 11 + i * 17) % 20000);
    server = std::make_unique<CServer>();
    ASSERT_TRUE(server->Start("openssl s_server -www -accept 127.0.0.1:" + std::to_string(port) + " -cert " + folder +
                              "/cert.pem -key " + folder + "/key.pem"));
    ready = server->WaitFor("ACCEPT");
  }
  ASSERT_FALSE(ready.empty());
  NetWeb_SetHost(LoggingHost());
  ZorvRequestHandle request = NetWeb_RequestUrl(("https://127.0.0.1:" + std::to_string(port) + "/").c_str());
  ASSERT_NE(nullptr, request);
  Finish(request);
  uint32_t size = 1;
  EXPECT_EQ(nullptr, NetWeb_GetRequestData(request, &size));
  EXPECT_EQ(0u, size);
  NetWeb_CloseRequest(request);
  NetWeb_SetHost(nullptr);
  // Ties the failure to the certificate; a refused connection would also give no data.
  EXPECT_NE(std::string::npos, s_log.find("certificate")) << s_log;
  std::system(("rm -rf " + folder).c_str());
}

TEST(NetWeb, BadAddressesGiveNoRequest)
{
  // Two schemes other than http and https, an address with no scheme, and an empty string.
  for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "127.0.0.1/x", ""})
  {
    SCOPED_TRACE(url);
    EXPECT_EQ(nullptr, NetWeb_RequestUrl(url));
  }
  EXPECT_EQ(nullptr, NetWeb_RequestUrl(nullptr));
  // 9007 characters with the scheme, which is refused for a null handle and not cut short.
  EXPECT_EQ(nullptr, NetWeb_RequestUrl(("http://" + std::string(9000, 'a')).c_str()));
  // A null handle counts as done, so a polling loop such as Finish ends at once on it.
  EXPECT_TRUE(NetWeb_IsRequestDone(nullptr));
  uint32_t size = 7;
  EXPECT_EQ(nullptr, NetWeb_GetRequestData(nullptr, &size));
  EXPECT_EQ(0u, size);
  NetWeb_CloseRequest(nullptr);
}

TEST(NetWeb, ClosingARunningRequestStopsIt)
{
  // A listener that never answers: the request would wait its whole 20 s.
  CServer server;
  // The system completes connections to a listening socket even though the script never accepts
  // them, so the request connects and then waits for a reply. The 60 s sleep outlasts the
  // request's own limit.
  ASSERT_TRUE(server.Start("python3 -u -c \"import socket,time; s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(); "
                           "print('port', s.getsockname()[1], flush=True); time.sleep(60)\""));
  const std::string ready = server.WaitFor("port ");
  unsigned port = 0;
  ASSERT_EQ(1, std::sscanf(ready.c_str() + ready.find("port ") + 5, "%u", &port)) << ready;
  ZorvRequestHandle request = NetWeb_RequestUrl(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
  ASSERT_NE(nullptr, request);
  // Gives the request time to get under way, so the close below meets one that is really waiting.
  Plat_SleepMs(100);
  EXPECT_FALSE(NetWeb_IsRequestDone(request));
  NetWeb_CloseRequest(request); // returns once the worker has stopped
}
