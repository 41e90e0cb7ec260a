// The capture extension's record and table, without a sound server and with one: the test starts
// its own PulseAudio daemon with a null output, plays a sine into it and captures the output's
// monitor. When the daemon cannot start the test fails and says why.
#include "capture_mmdev/mmdev_plugin.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string ScratchDir(const char* name)
{
  const std::string dir = ::testing::TempDir() + name;
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

struct SPlugin
{
  SZorvanePluginRecord record{};
  const SMMDevApi* api = nullptr;

  SPlugin()
  {
    MMDevPlugin_FillRecord(&record, nullptr);
    api = static_cast<const SMMDevApi*>(record.Plugin_GetExtensionAPI(kMMDevApiName, nullptr));
  }
  ~SPlugin() { record.Plugin_OnUnload(); }
};

TEST(MMDevPlugin, RecordAndTableWithoutAServer)
{
  const std::string dir = ScratchDir("zorv_no_pulse");
  setenv("PULSE_SERVER", ("unix:" + dir + "/nothing-here").c_str(), 1);
  SPlugin plugin;
  EXPECT_EQ(plugin.record.Plugin_GetType(), kPluginTypeExtension);
  EXPECT_STREQ(plugin.record.Plugin_GetDescription(), "MM device extension component.");
  EXPECT_EQ(plugin.record.VideoPlugin_BeginFrame, nullptr);
  ASSERT_NE(plugin.api, nullptr);
  EXPECT_EQ(plugin.record.Plugin_GetExtensionAPI("MMDev_GetMMDevAPI2", nullptr), nullptr);
  EXPECT_EQ(plugin.record.Plugin_GetExtensionAPI(nullptr, nullptr), nullptr);
  EXPECT_EQ(plugin.api->MMDevApi_GetDeviceCount(), -1);
  EXPECT_FALSE(plugin.api->MMDevApi_Init(nullptr));
  EXPECT_EQ(plugin.api->MMDevApi_GetDeviceCount(), -1);
  EXPECT_FALSE(plugin.api->MMDevApi_Init(nullptr)); // enumerated once
  EXPECT_EQ(std::u16string(plugin.api->MMDevApi_GetDeviceName(-1)), u"<invalid index>");
  EXPECT_FALSE(plugin.api->MMDevApi_StartCapture(0));
  EXPECT_FALSE(plugin.api->MMDevApi_StartCapture(0)); // a failed start leaves no count behind
  int16_t out[4] = {1, 2, 3, 4};
  EXPECT_EQ(plugin.api->MMDevApi_ReadFrames(out, 2, 2, true), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(plugin.api->MMDevApi_GetSampleRate(), 0);
  plugin.api->MMDevApi_StopCapture(); // unbalanced: nothing happens
  unsetenv("PULSE_SERVER");
}

// A private PulseAudio daemon with a null output named "zorvtest", stopped at the end.
class CPulseDaemon
{
public:
  explicit CPulseDaemon(const std::string& dir) : m_dir(dir)
  {
    const std::string socket = dir + "/native";
    // exec: the recorded id is the daemon's own, so the destructor stops the daemon itself.
    const std::string cmd = "(cd '" + dir + "' && exec env HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir +
                            "' pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no"
                            " -L 'module-native-protocol-unix socket=" +
                            socket + " auth-anonymous=1' -L 'module-null-sink sink_name=zorvtest rate=48000'" +
                            " > pulse.log 2>&1) & echo $! > '" + dir + "/pulse.pid'";
    std::system(cmd.c_str());
    std::ifstream("" + dir + "/pulse.pid") >> m_pid;
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // Wait for the socket to answer (a bound on a hang, not a measure of speed).
    for (int i = 0; i < 200 && !m_ready; ++i)
    {
      m_ready = std::system("pactl info > /dev/null 2>&1") == 0;
      if (!m_ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~CPulseDaemon()
  {
    if (m_pid > 0)
    {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    unsetenv("PULSE_SERVER");
  }
  bool Ready() const { return m_ready; }
  std::string Log() const
  {
    std::ifstream in(m_dir + "/pulse.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  std::string m_dir;
  pid_t m_pid = -1;
  bool m_ready = false;
};

TEST(MMDevPlugin, CapturesASinePlayedIntoTheServer)
{
  const std::string dir = ScratchDir("zorv_pulse");
  CPulseDaemon daemon(dir);
  ASSERT_TRUE(daemon.Ready()) << "the PulseAudio daemon did not start (is pulseaudio installed?):\n"
                              << daemon.Log();
  SPlugin plugin;
  ASSERT_TRUE(plugin.api->MMDevApi_Init(nullptr));
  int32_t monitor = -1;
  for (int32_t i = 0; i < plugin.api->MMDevApi_GetDeviceCount(); ++i)
    if (std::u16string(plugin.api->MMDevApi_GetDeviceName(i)).find(u"(zorvtest.monitor)") != std::u16string::npos)
      monitor = i;
  ASSERT_GE(monitor, 0);
  EXPECT_EQ(plugin.api->MMDevApi_GetDefaultDevice(), monitor); // the server's default source
  EXPECT_EQ(std::u16string(plugin.api->MMDevApi_GetDeviceName(-1)),
            std::u16string(plugin.api->MMDevApi_GetDeviceName(monitor)));
  EXPECT_EQ(std::u16string(plugin.api->MMDevApi_GetDeviceName(plugin.api->MMDevApi_GetDeviceCount())),
            u"<invalid index>");

  ASSERT_TRUE(plugin.api->MMDevApi_StartCapture(monitor));
  ASSERT_TRUE(plugin.api->MMDevApi_StartCapture(monitor)); // counted
  EXPECT_TRUE(plugin.api->MMDevApi_IsLoopback());
  EXPECT_EQ(plugin.api->MMDevApi_GetSampleRate(), 48000);
  std::system(("sox -n -t raw -r 48000 -e signed -b 16 -c 2 - synth 4 sine 1000 2> /dev/null | "
               "pacat --raw --rate=48000 --channels=2 --format=s16le --device=zorvtest > '" +
               dir + "/pacat.log' 2>&1 &")
                  .c_str());

  // Read 20 ms blocks until half a second of sound has arrived (bounded against a hang).
  std::vector<int16_t> left;
  std::vector<int16_t> block(2 * 968);
  for (int i = 0; i < 1000 && left.size() < 24000; ++i)
  {
    const int32_t got = plugin.api->MMDevApi_ReadFrames(block.data(), 960, 968, true);
    for (int32_t f = 0; f < got; ++f)
      if (!left.empty() || block[2 * size_t(f)] != 0)
        left.push_back(block[2 * size_t(f)]);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  plugin.api->MMDevApi_StopCapture();
  EXPECT_EQ(plugin.api->MMDevApi_GetSampleRate(), 48000); // one start still counted
  plugin.api->MMDevApi_StopCapture();
  EXPECT_EQ(plugin.api->MMDevApi_GetSampleRate(), 0);
  ASSERT_GE(left.size(), 24000u) << "no sound came back from the monitor";
  int crossings = 0;
  for (size_t i = 1; i < 24000; ++i)
    crossings += (left[i - 1] < 0) != (left[i] < 0);
  // 1000 Hz over 0.5 s crosses zero about 1000 times.
  EXPECT_NEAR(crossings, 1000, 20);
}
} // namespace
