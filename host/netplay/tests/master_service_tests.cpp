// The login and the list fetch through the real network plug-in against the test master service,
// whose users file holds digests the argon2 program made (through the Python oracle).
#include "host/config/config_settings.h"
#include "host/netplay/master_client.h"
#include "host/netplay/net_session.h"
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// One record serves the whole suite: the hooks and both sessions get a pointer to it, so it must
// outlive them.
SZorvanePluginRecord s_net;

// The digest is the first line the script prints, up to 127 characters and without its newline. A
// script that cannot be run or prints nothing gives an empty string. The single quotes let a
// password contain spaces.
std::string Oracle(const char* name, const char* password)
{
  const std::string command = std::string("python3 ") + std::getenv("ZORV_SOURCE_DIR") +
                              "/host/netplay/tests/master_oracle.py '" + name + "' '" + password + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char line[128] = {};
  if (pipe == nullptr || std::fgets(line, sizeof(line), pipe) == nullptr)
    line[0] = 0;
  if (pipe != nullptr)
    pclose(pipe);
  std::string digest(line);
  return digest.substr(0, digest.find('\n'));
}

// Clearing the whole field keeps the tail of a longer earlier text from showing behind a shorter
// one. The text must be shorter than `units` to stay terminated.
void SetText(char16_t* field, size_t units, std::u16string_view text)
{
  std::memset(field, 0, units * sizeof(char16_t));
  std::copy(text.begin(), text.end(), field);
}

class MasterServiceTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Each line of the users file holds a name, a digest and a state. The inner block closes the
    // file, so it is complete before the service starts.
    const std::string users = "/tmp/zorv_master_users_" + std::to_string(getpid());
    {
      std::ofstream out(users);
      out << "Ivy " << Oracle("Ivy", "correct horse") << " ok\n";
      out << "Jo " << Oracle("Jo", "pw") << " banned\n";
      out << "Kim " << Oracle("Kim", "pw") << " deprecated\n";
    }
    // The shell prints its own process id and then `exec` puts the service in its place under that
    // same id, so a later signal reaches the service itself. Standard error goes to the log that
    // the tests read.
    const std::string command = std::string("echo $$; exec ") + std::getenv("ZORV_TEST_BIN_DIR") +
                                "/zorv_test_master --users " + users + " 2>" + users + ".log";
    s_pipe = popen(command.c_str(), "r");
    char line[64];
    unsigned http = 0;
    // The first line is the process id and the second the HTTP port. If the id cannot be read it
    // stays 0, and the assertion in `SetUp` stops the tests.
    if (s_pipe != nullptr && std::fgets(line, sizeof(line), s_pipe) != nullptr)
      s_pid = std::atoi(line);
    if (s_pipe != nullptr && std::fgets(line, sizeof(line), s_pipe) != nullptr)
      std::sscanf(line, "http %u", &http);
    s_url = "http://127.0.0.1:" + std::to_string(http);
    s_users = users;
    // The record is filled first because `NetworkPlugin_Init` is itself called through it.
    NetworkPlugin_FillRecord(&s_net, nullptr);
    s_net.NetworkPlugin_Init();
  }
  static void TearDownTestSuite()
  {
    // The client stops and its socket closes while the plug-in they work through is still running.
    Master_Stop();
    ZorMaster_CloseDatagramSocket();
    s_net.NetworkPlugin_Shutdown();
    // The signal has to come before `pclose`, which waits for the process to end and would
    // otherwise block on a running service.
    if (s_pid > 0)
      kill(s_pid, SIGTERM);
    if (s_pipe != nullptr)
      pclose(s_pipe);
    std::remove(s_users.c_str());
  }
  void SetUp() override
  {
    ASSERT_NE(0, s_pid);
    // The value 77 comes back later as the machine hash of the listed entry.
    ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &s_net; }, []() -> uint64_t { return 77; },
                        []() { return Plat_GetTimeMs(); },
                        [](const SNetAddress*, const void*, uint32_t) { return false; }});
    SetText(g_Settings.Network.ZorMasterLogin, 128, std::u16string(s_url.begin(), s_url.end()));
    SetText(g_Settings.Network.ForceZorMaster, 128, u"");
  }
  void TearDown() override { ZorMaster_ResetHooks(); }

  // Runs one login to its end by polling on this thread. After 60 seconds it gives up and returns
  // the state reached so far, so a stuck login fails the caller's comparison and does not hang the
  // suite.
  EZorMasterState Login(std::u16string_view name, std::u16string_view password)
  {
    SetText(g_Settings.Network.ZorUserName, 32, name);
    SetText(g_Settings.Network.ZorUserPass, 32, password);
    ZorMaster_Begin();
    const double until = Plat_GetTimeMs() + 60000;
    while (ZorMaster_InProgress() && Plat_GetTimeMs() < until)
    {
      ZorMaster_Poll();
      Plat_SleepMs(5);
    }
    return ZorMaster_GetState();
  }

  static inline FILE* s_pipe = nullptr;
  static inline pid_t s_pid = 0;
  static inline std::string s_url;
  static inline std::string s_users;
};
} // namespace

TEST_F(MasterServiceTest, LoginEndsAsTheServiceAnswers)
{
  struct Case
  {
    std::u16string name;
    std::u16string password;
    EZorMasterState expected;
  };
  // The first two rows differ from the stored account only in letter case: the name tolerates it,
  // the password does not. Jo and Kim give the right password, so their state in the users file
  // decides the result.
  const Case kCases[] = {
      {u"ivy", u"correct horse", kZorMaster_Connected}, // the name's case does not matter
      {u"Ivy", u"Correct horse", kZorMaster_NotAuthorised},
      {u"Jo", u"pw", kZorMaster_Banned},
      {u"Kim", u"pw", kZorMaster_Deprecated},
      {u"Nobody", u"pw", kZorMaster_NoMaster}, // the hello is refused
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(c.expected, Login(c.name, c.password));
  }
  std::ifstream log(s_users + ".log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Finding the request first proves that the log is being written, which gives the missing
  // password its meaning. "horse" occurs in both the right and the wrong password for Ivy.
  EXPECT_NE(std::string::npos, text.find("request: auth"));
  EXPECT_EQ(std::string::npos, text.find("horse")) << "the service logs no secret";
}

TEST_F(MasterServiceTest, TheListServerAnswersWithItsCount)
{
  ASSERT_EQ(kZorMaster_Connected, Login(u"Ivy", u"correct horse"));
  ASSERT_TRUE(ZorMaster_IsListServerReady());
  const double until = Plat_GetTimeMs() + 30000;
  bool done = false;
  while (!done && Plat_GetTimeMs() < until)
  {
    // The same call asks for the list and reports its completion, so what the pump reads in one
    // pass can be reported by the next.
    done = Master_RequestServerList(Plat_GetTimeMs());
    ZorMaster_PumpDatagramSocket();
    Plat_SleepMs(5);
  }
  EXPECT_TRUE(done) << "the count 0 arrived";
}

namespace
{
// The file is opened and read afresh on each call, so a loop that waits for a line sees what the
// running service has added since.
std::string ServiceLog(const std::string& users)
{
  std::ifstream log(users + ".log");
  return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

// The text hook returns the key itself, so a name built from a text key shows that key and no
// translation. The caller still has to set the input sync and desync objects.
SNetSessionEnv RealClockEnv()
{
  SNetSessionEnv env;
  env.now = [](void*) { return Plat_GetTimeMs(); };
  env.text = [](void*, const char16_t* key) { return key; };
  return env;
}
} // namespace

// A hosting session over the real plug-in announces itself from its listening socket; the list
// shows it with its players, and its join id finds it again.
TEST_F(MasterServiceTest, AHostIsListedWithItsPlayersAndFoundByItsJoinId)
{
  ASSERT_EQ(kZorMaster_Connected, Login(u"Ivy", u"correct horse"));
  SNetSessionConfig config;
  config.name = u"Ivy's table";
  // The port lies between 20000 and 39999 and follows the process id, so parallel runs seldom
  // meet: id 45123 gives 25123.
  config.port = static_cast<uint16_t>(20000 + getpid() % 20000);
  // Host and client run in one process, so each gets its own pair. Declared before the sessions,
  // these objects are destroyed after them.
  CNetInputSync hostSync, clientSync;
  CNetDesync hostDesync, clientDesync;
  SNetSessionEnv hostEnv = RealClockEnv();
  hostEnv.inputSync = &hostSync;
  hostEnv.desync = &hostDesync;
  CZorvaneNetSession host(config, hostEnv);
  host.Start(1, &s_net);
  ASSERT_TRUE(host.IsHost());

  // The acknowledgement comes back to the listening socket, which the session's pass reads.
  uint16_t serverId = 0;
  uint64_t joinId = 0;
  // Both ids stay 0 until the acknowledgement has been read, so a nonzero server id ends the wait.
  // The deadline keeps a lost answer from hanging the test.
  for (const double until = Plat_GetTimeMs() + 20000; serverId == 0 && Plat_GetTimeMs() < until; Plat_SleepMs(5))
  {
    host.Update();
    host.UpdateMasterListing();
    ZorMaster_GetListing(&serverId, &joinId);
  }
  ASSERT_NE(0, serverId);
  ASSERT_NE(0u, joinId);

  bool done = false;
  for (const double until = Plat_GetTimeMs() + 20000; !done && Plat_GetTimeMs() < until; Plat_SleepMs(5))
  {
    done = Master_RequestServerList(Plat_GetTimeMs());
    ZorMaster_PumpDatagramSocket();
  }
  ASSERT_TRUE(done);
  SMasterServerEntry entries[kMasterListSlots];
  bool received[kMasterListSlots];
  ASSERT_EQ(1, ZorMaster_CopyList(entries, received));
  // The listed name is the session's name, a separator and the text key that the hook returned
  // unchanged. The host counts as a player itself, hence the 1 below.
  EXPECT_EQ(std::string("Ivy's table - STR_SVNAME_NOLOADS"), entries[0].name);
  EXPECT_EQ(1u, entries[0].playerCount);
  EXPECT_EQ(std::string("1.01"), entries[0].version);
  EXPECT_EQ(77u, entries[0].machineHash);
  EXPECT_GT(entries[0].addressLength, 0);

  // A client joins directly; the next announce counts it.
  SNetSessionConfig clientConfig;
  clientConfig.name = u"Guest";
  clientConfig.hostText = "127.0.0.1";
  clientConfig.port = config.port;
  SNetSessionEnv clientEnv = RealClockEnv();
  clientEnv.inputSync = &clientSync;
  clientEnv.desync = &clientDesync;
  CZorvaneNetSession client(clientConfig, clientEnv);
  client.Start(2, &s_net);
  // Both sessions advance in the same loop because the join needs each side to answer the other.
  // Waiting for the service's log line, not for the host's own count, shows that the new number
  // arrived there.
  for (const double until = Plat_GetTimeMs() + 20000;
       ServiceLog(s_users).find("announce: 2 players") == std::string::npos && Plat_GetTimeMs() < until;
       Plat_SleepMs(5))
  {
    host.Update();
    client.Update();
    host.UpdateMasterListing();
  }
  // The loop also ends at its deadline, so the result is checked once more.
  EXPECT_NE(std::string::npos, ServiceLog(s_users).find("announce: 2 players"));

  // The join id finds the session again: the answer is entry 0.
  ASSERT_EQ(kZorMaster_Connected, Login(u"Ivy", u"correct horse"));
  SMasterServerEntry found{};
  bool got = false;
  for (const double until = Plat_GetTimeMs() + 20000; !got && Plat_GetTimeMs() < until; Plat_SleepMs(5))
  {
    // The lookup is sent again on each pass, since a datagram can be lost, until entry 0 can be
    // copied.
    Master_SendDatagram(kMasterMsg_JoinLookup, 77, joinId);
    ZorMaster_PumpDatagramSocket();
    got = ZorMaster_CopyEntry(0, &found);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string("Ivy's table - STR_SVNAME_NOLOADS"), found.name);
  EXPECT_EQ(0, found.index);
  // The entry looks the same as the one from the list, so this log line is what shows that the
  // lookup reached the service.
  EXPECT_NE(std::string::npos, ServiceLog(s_users).find("join lookup"));
  EXPECT_EQ(std::string::npos, ServiceLog(s_users).find("horse")) << "the service logs no secret";
}
