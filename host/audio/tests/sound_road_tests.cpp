// End to end: a sine made by sox goes through the frame hand-off (44.1 kHz frames stretched to
// 48 kHz) and the real audio plug-in, which plays it through SDL's disk driver into a file. The
// played sine must match an ideal 1 kHz sine: the RMS of what a least-squares fit leaves over is
// below 3 % of the amplitude (the cubic resampler maps each frame's first and last samples onto
// the block's ends, a phase ripple of about 1 %), and the amplitude within 2 %.
//
// Nothing here depends on how the threads are scheduled: the frames are handed over as fast as
// the plug-in takes them, and the plug-in's stream does not start before its ring holds more
// than the part that is measured, so the device (on its own clock) plays that part without a gap.
#include "host/audio/audio_sources.h"
#include "host/audio/frame_audio.h"
#include "host/audio/music/music_sources.h"
#include "platform/clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <unistd.h>

#include "music_fixtures.h"

namespace
{
std::vector<int16_t> ReadRaw(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> values(bytes.size() / 2);
  if (!values.empty()) // an empty file has no data pointer to copy from
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
  return values;
}

struct SFit
{
  double amplitude;
  double residualRms;
};

// Least-squares fit of a sin + b cos at `hz` over the left channel of `frames` frames.
SFit FitSine(const int16_t* stereo, size_t frames, double hz, double rate)
{
  const double w = 2.0 * std::numbers::pi * hz / rate;
  double a = 0, b = 0;
  for (size_t n = 0; n < frames; ++n)
  {
    a += stereo[2 * n] * std::sin(w * double(n));
    b += stereo[2 * n] * std::cos(w * double(n));
  }
  a *= 2.0 / double(frames);
  b *= 2.0 / double(frames);
  double sum = 0;
  for (size_t n = 0; n < frames; ++n)
  {
    const double r = stereo[2 * n] - (a * std::sin(w * double(n)) + b * std::cos(w * double(n)));
    sum += r * r;
  }
  return {std::hypot(a, b), std::sqrt(sum / double(frames))};
}

// The stream starts once its ring holds one chunk and a write follows: with a chunk of half a
// second, at least 0.5 s plus one frame lie in the ring before the device plays any of it.
constexpr int32_t kChunkMs = 500;
constexpr size_t kRingAtStartFrames = 24000 + 800;
// Measured: 0.4 s (400 whole periods) from 0.05 s after the sine begins, past the resampler's
// first block.
constexpr size_t kSkipFrames = 2400;
constexpr size_t kFitFrames = 19200;
static_assert(kSkipFrames + kFitFrames < kRingAtStartFrames);

// The frame at which the sine begins (the output plays silence before the stream starts).
size_t FindOnset(const std::vector<int16_t>& stereo)
{
  size_t at = 0;
  while (at < stereo.size() && std::abs(int(stereo[at])) < 1000)
    ++at;
  return at / 2;
}

bool HoldsTheMeasuredPart(const std::vector<int16_t>& stereo)
{
  const size_t onset = FindOnset(stereo);
  return onset < stereo.size() / 2 && stereo.size() / 2 >= onset + kSkipFrames + kFitFrames;
}

TEST(SoundRoad, SoxSineComesOutOfTheDiskDriverResampled)
{
  char dir[] = "/tmp/zorv-sound-road-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::string sine = folder + "/sine.raw", played = folder + "/played.raw";
  const std::string command =
      "sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " + sine + " synth 0.9 sine 1000 vol 0.5 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  FakeHost_Reset();
  auto plugin = TestPlugin_Load("Zorvane_Audio_DirectSound_Multi", FakeHost_GetApi(), std::string(bin) + "/Plugins/");
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& audio = plugin->record;
  ASSERT_TRUE(audio.AudioPlugin_Open(16, 48000, 2, 100, kChunkMs, 0));

  SFrameAudioEnv env;
  env.audio = &audio;
  env.outputOn = true;
  env.bufferCatchUp = 0;
  SFrameAudioState state;
  const std::vector<int16_t> input = ReadRaw(sine);
  ASSERT_EQ(input.size(), 39690u * 2);
  // One frame's sound (1/60 s) at a time, as the machine's thread submits it.
  for (size_t at = 0; at + 1470 <= input.size(); at += 1470)
  {
    Host_SubmitFrameAudio(state, env, input.data() + at, 1470, 44100);
    ASSERT_EQ(state.lastTotal, 1600u);
  }
  // The stream starts on a write that finds a chunk in the ring; when the plug-in took every frame
  // in one pass, no write has found it yet. A silent frame after the sine, once the plug-in has
  // taken all the rest, starts it.
  for (int i = 0; i < 1000 && audio.AudioPlugin_GetQueuedSamples() != 0; ++i)
    Plat_SleepMs(5);
  Host_SubmitFrameAudio(state, env, nullptr, 0, 44100);
  // The disk driver writes the file on its own clock; wait (bounded) until the measured part is
  // there. Scheduling can only delay it, never change it.
  for (int i = 0; i < 1500 && !HoldsTheMeasuredPart(ReadRaw(played)); ++i)
    Plat_SleepMs(20);
  audio.AudioPlugin_Close();

  const std::vector<int16_t> output = ReadRaw(played);
  ASSERT_TRUE(HoldsTheMeasuredPart(output)) << "too little was played";
  const size_t start = FindOnset(output) + kSkipFrames;
  const SFit fit = FitSine(output.data() + 2 * start, kFitFrames, 1000.0, 48000.0);
  EXPECT_NEAR(fit.amplitude, 16384.0, 16384.0 * 0.02);
  EXPECT_LT(fit.residualRms, fit.amplitude * 0.03);
  std::remove(sine.c_str());
  std::remove(played.c_str());
  rmdir(dir);
}
// Plays the host's own sound through the real audio plug-in under SDL's disk driver: the mixer is
// emptied, `addSources` lists what should play, and the plug-in's feeding thread pulls it through
// entries 53 and 54 until the measured part has been written (bounded wait). `output` receives
// what was played.
void PlayHostSound(const char* dirTemplate, const std::function<void()>& addSources, std::vector<int16_t>& output)
{
  std::string dirName = dirTemplate;
  ASSERT_NE(mkdtemp(dirName.data()), nullptr);
  const std::string played = dirName + "/played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  FakeHost_Reset();
  static SZorvaneHostApi s_api;
  s_api = *FakeHost_GetApi();
  s_api.HostApi_HasHostAudio = HostApi_HasHostAudio;
  s_api.HostApi_RenderHostAudio = HostApi_RenderHostAudio;
  Audio_Shutdown();
  addSources();

  auto plugin = TestPlugin_Load("Zorvane_Audio_DirectSound_Multi", &s_api, std::string(bin) + "/Plugins/");
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& audio = plugin->record;
  ASSERT_TRUE(audio.AudioPlugin_Open(16, 48000, 2, 100, 50, 0));
  // The disk driver writes on its own clock; wait (bounded) until the measured part is there.
  for (int i = 0; i < 1500 && !HoldsTheMeasuredPart(ReadRaw(played)); ++i)
    Plat_SleepMs(20);
  audio.AudioPlugin_Close();
  Audio_Shutdown();
  output = ReadRaw(played);
  std::remove(played.c_str());
  rmdir(dirName.c_str());
}

// The host's own sound: a looping 1 kHz wave source is pulled by the real audio plug-in's feeding
// thread through entries 53 and 54 (mixed directly at the device's 48 kHz) into its second
// buffer, which the disk driver plays. The same fit as above holds it to an ideal sine.
TEST(SoundRoad, WaveSourceComesOutOfTheAudioPlugin)
{
  std::vector<int16_t> output;
  PlayHostSound("/tmp/zorv-host-sound-XXXXXX", [] {
    std::shared_ptr<uint8_t[]> wave(new uint8_t[96000]);
    for (uint32_t i = 0; i < 48000; ++i)
    {
      const auto v = int16_t(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0)));
      std::memcpy(wave.get() + 2 * i, &v, 2);
    }
    ASSERT_EQ(Audio_PlayWave(wave, 96000, true, nullptr, 0), 1u);
  }, output);
  ASSERT_TRUE(HoldsTheMeasuredPart(output)) << "too little was played";
  const size_t start = FindOnset(output) + kSkipFrames;
  const SFit fit = FitSine(output.data() + 2 * start, kFitFrames, 1000.0, 48000.0);
  EXPECT_NEAR(fit.amplitude, 16384.0, 16384.0 * 0.02);
  EXPECT_LT(fit.residualRms, fit.amplitude * 0.03);
}

// A MIDI tune through the same road: a held note of the organ family, created and listed as the
// front end does, pulled by the plug-in's feeding thread (here through the mixer thread the MIDI
// creator asks for). Its strongest frequency is the note's, 2.6 semitones flat as our MIDI
// playback keeps it: 2 x 515 x 16 / 2^21 x 48000 = 377.2 Hz for note 69.
TEST(SoundRoad, MidiSourceComesOutOfTheAudioPluginAtItsPitch)
{
  std::vector<int16_t> output;
  PlayHostSound("/tmp/zorv-midi-road-XXXXXX", [] {
    const std::vector<uint8_t> midi = MidiFromCsv("road", "0, 0, Header, 1, 1, 96\n"
                                                          "1, 0, Start_track\n"
                                                          "1, 0, Program_c, 0, 16\n"
                                                          "1, 0, Note_on_c, 0, 69, 127\n"
                                                          "1, 768, Note_off_c, 0, 69, 0\n"
                                                          "1, 768, End_track\n"
                                                          "0, 0, End_of_file\n");
    auto source = Audio_CreateMidiSource(ShareBytes(midi), uint32_t(midi.size()));
    ASSERT_TRUE(source->Context().m_valid);
    ASSERT_NE(Audio_AddSource(std::move(source)), 0u);
  }, output);
  ASSERT_TRUE(HoldsTheMeasuredPart(output)) << "too little was played";
  const size_t start = FindOnset(output) + kSkipFrames;
  std::vector<float> left(16384);
  for (size_t i = 0; i < left.size(); i++)
    left[i] = output[2 * (start + i)] / 32768.0f;
  EXPECT_NEAR(PeakFrequency(left), 2.0 * 515.0 * 16.0 / double(1u << 21) * 48000.0, 48000.0 / 16384);
}
} // namespace
