// A script's sound through the real mixer and the real audio plug-in under SDL's disk driver: a
// 1 kHz WAV made by sox is loaded (177), played (271) and stopped (273). What the device played
// peaks at 1 kHz within one FFT bin, and is silent once the stop has reached the device.
//
// The waits are bounded and follow the file the disk driver writes (on its own clock), so
// scheduling can only delay the test, never change what it measures.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/audio/audio_mixer.h"
#include "host/audio/fft.h"
#include "platform/clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/plugin_loading/test_plugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace
{

std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Stereo frames of 16-bit samples the disk driver has written so far.
std::vector<int16_t> Played(const std::string& path)
{
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> v(bytes.size() / 2);
  if (!v.empty())
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

size_t Frames(const std::string& path)
{
  return Played(path).size() / 2;
}

// Frame at which the tone begins (silence plays before the stream starts); past the end if none.
size_t Onset(const std::vector<int16_t>& stereo)
{
  size_t at = 0;
  while (at < stereo.size() && std::abs(int(stereo[at])) < 1000)
    ++at;
  return at / 2;
}

constexpr uint32_t kRate = 48000;
constexpr size_t kFftFrames = 16384;
constexpr size_t kSkipFrames = 2400;

bool WaitFor(const std::function<bool()>& done)
{
  for (int i = 0; i < 1500; ++i)
  {
    if (done())
      return true;
    Plat_SleepMs(20);
  }
  return done();
}

class ScriptHostSoundDisk : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    Audio_Shutdown();
  }
  void TearDown() override
  {
    VM_UnloadAll(&m.vm);
    Audio_Shutdown();
    CVMServiceTest::TearDown();
  }
};

TEST_F(ScriptHostSoundDisk, SoxToneThroughPlayAndStop)
{
  char dir[] = "/tmp/zorv-script-sound-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir, tone = folder + "/tone.wav", played = folder + "/played.raw";
  // Two seconds of tone: far longer than the test listens before and after the stop.
  const std::string command =
      "sox -n -r 48000 -c 1 -b 16 -e signed-integer " + tone + " synth 2 sine 1000 vol 0.5 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> wave = ReadFile(tone);
  ASSERT_GT(wave.size(), 44u);

  const uint32_t base = LoadModule();
  ASSERT_NE(base, 0u);
  const uint32_t resource = Cell();
  Call(177, resource, Words({Put(wave.data(), wave.size()), base}), uint32_t(wave.size()));
  ASSERT_NE(Get(resource), 0u) << "the WAV is refused";
  const uint32_t sound = Cell();
  Call(271, Words({sound, resource, 0, 0}));
  ASSERT_NE(Get(sound), 0u);

  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  FakeHost_Reset();
  static SZorvaneHostApi s_api;
  s_api = *FakeHost_GetApi();
  s_api.HostApi_HasHostAudio = HostApi_HasHostAudio;
  s_api.HostApi_RenderHostAudio = HostApi_RenderHostAudio;
  auto plugin = TestPlugin_Load("Zorvane_Audio_DirectSound_Multi", &s_api, std::string(bin) + "/Plugins/");
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& audio = plugin->record;
  ASSERT_TRUE(audio.AudioPlugin_Open(16, kRate, 2, 100, 50, 0));

  const bool heard = WaitFor(
      [&]
      {
        const std::vector<int16_t> out = Played(played);
        return Onset(out) + kSkipFrames + kFftFrames <= out.size() / 2;
      });
  Call(273, sound);
  const size_t atStop = Frames(played);
  // What the plug-in had mixed before the stop still plays (its buffer is 100 ms); 0.6 s later the
  // tone, had it gone on, would still fill the file.
  const bool after = WaitFor([&] { return Frames(played) >= atStop + kRate * 6 / 10; });
  audio.AudioPlugin_Close();
  const std::vector<int16_t> out = Played(played);
  std::remove(tone.c_str());
  std::remove(played.c_str());
  rmdir(dir);
  ASSERT_TRUE(heard) << "too little was played";
  ASSERT_TRUE(after) << "too little was played after the stop";

  std::vector<float> left(kFftFrames);
  const size_t start = Onset(out) + kSkipFrames;
  for (size_t i = 0; i < kFftFrames; ++i)
    left[i] = out[2 * (start + i)] / 32768.0f;
  std::vector<TambComplex> bins(kFftFrames / 2 + 1);
  FFT_Forward(bins.data(), left.data(), uint32_t(kFftFrames));
  size_t peak = 1;
  for (size_t k = 1; k < bins.size(); ++k)
    if (std::hypot(bins[k].re, bins[k].im) > std::hypot(bins[peak].re, bins[peak].im))
      peak = k;
  const double binHz = double(kRate) / kFftFrames;
  EXPECT_NEAR(double(peak) * binHz, 1000.0, binHz);

  const size_t quietFrom = atStop + kRate * 3 / 10;
  int peakAfterStop = 0;
  for (size_t i = 2 * quietFrom; i < out.size(); ++i)
    peakAfterStop = std::max(peakAfterStop, std::abs(int(out[i])));
  EXPECT_EQ(peakAfterStop, 0) << "sound after the stop";
}

} // namespace
