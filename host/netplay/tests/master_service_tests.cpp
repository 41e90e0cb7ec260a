// The login and the list fetch through the real network plug-in against the test master service,
// whose users file holds digests the argon2 program made (through the Python oracle).
#include "host/config/config_settings.h"
#include "host/netplay/master_client.h"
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
SZorvanePluginRecord s_net;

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
    const std::string users = "/tmp/zorv_master_users_" + std::to_string(getpid());
    {
      std::ofstream out(users);
      out << "Ivy " << Oracle("Ivy", "correct horse") << " ok\n";
      out << "Jo " << Oracle("Jo", "pw") << " banned\n";
      out << "Kim " << Oracle("Kim", "pw") << " deprecated\n";
    }
    const std::string command = std::string("echo $$; exec ") + std::getenv("ZORV_TEST_BIN_DIR") +
                                "/zorv_test_master --users " + users + " 2>" + users + ".log";
    s_pipe = popen(command.c_str(), "r");
    char line[64];
    unsigned http = 0;
    if (s_pipe != nullptr && std::fgets(line, sizeof(line), s_pipe) != nullptr)
      s_pid = std::atoi(line);
    if (s_pipe != nullptr && std::fgets(line, sizeof(line), s_pipe) != nullptr)
      std::sscanf(line, "http %u", &http);
    s_url = "http://127.0.0.1:" + std::to_string(http);
    s_users = users;
    NetworkPlugin_FillRecord(&s_net, nullptr);
    s_net.NetworkPlugin_Init();
  }
  static void TearDownTestSuite()
  {
    Master_Stop();
    ZorMaster_CloseDatagramSocket();
    s_net.NetworkPlugin_Shutdown();
    if (s_pid > 0)
      kill(s_pid, SIGTERM);
    if (s_pipe != nullptr)
      pclose(s_pipe);
    std::remove(s_users.c_str());
  }
  void SetUp() override
  {
    ASSERT_NE(0, s_pid);
    ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &s_net; }, []() -> uint64_t { return 77; },
                        []() { return Plat_GetTimeMs(); },
                        [](const SNetAddress*, const void*, uint32_t) { return false; }});
    SetText(g_Settings.Network.ZorMasterLogin, 128, std::u16string(s_url.begin(), s_url.end()));
    SetText(g_Settings.Network.ForceZorMaster, 128, u"");
  }
  void TearDown() override { ZorMaster_ResetHooks(); }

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
    done = Master_RequestServerList(Plat_GetTimeMs());
    ZorMaster_PumpDatagramSocket();
    Plat_SleepMs(5);
  }
  EXPECT_TRUE(done) << "the count 0 arrived";
}
