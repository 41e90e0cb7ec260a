// The frame audio hand-off with a recording audio plug-in record.
#include "host/audio/frame_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// One entry per write call. The plug-in lambdas below capture nothing, so what they record has to
// live at file scope, and RecordingPlugin clears it for each test.
std::vector<std::vector<int16_t>> s_writes;
uint32_t s_wanted = 0;
uint32_t s_stops = 0;

SZorvanePluginRecord RecordingPlugin()
{
  s_writes.clear();
  s_wanted = 0;
  s_stops = 0;
  SZorvanePluginRecord r{};
  // count is in int16 values, two per stereo frame. The samples are copied so that they can be
  // compared after the call has returned.
  r.AudioPlugin_Write = [](const int16_t* samples, int32_t count) { s_writes.emplace_back(samples, samples + count); };
  r.AudioPlugin_GetWantedFrames = [] { return s_wanted; };
  r.AudioPlugin_Stop = [] { ++s_stops; };
  return r;
}

class FrameAudioTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_record = RecordingPlugin();
    m_env.audio = &m_record;
    m_env.outputOn = true;
  }
  // Returns the block written by this call, or an empty vector if the plug-in got no write.
  // Silence is different: it comes back as a full block of zeros.
  std::vector<int16_t> Submit(const std::vector<int16_t>& samples, uint32_t rate = 48000)
  {
    const size_t before = s_writes.size();
    Host_SubmitFrameAudio(m_state, m_env, samples.empty() ? nullptr : samples.data(), int(samples.size()), rate);
    return s_writes.size() > before ? s_writes.back() : std::vector<int16_t>();
  }

  SZorvanePluginRecord m_record{};
  SFrameAudioEnv m_env;
  SFrameAudioState m_state;
};

TEST(FrameAudioTables, FramesPerStepAndCatchUp)
{
  struct Case
  {
    uint32_t perStep;
    double refresh;
    uint32_t frames;
  };
  // The result is 48000 / (refresh * perStep): 60 Hz gives 800, four frames per step give 200, and
  // 59.94 Hz gives 800.8, which becomes 801. A refresh of 0 counts as 60 Hz.
  static constexpr Case kCases[] = {{1, 60.0, 800}, {4, 60.0, 200}, {1, 59.94, 801},
                                    {1, 0.0, 800},  {1, 54.7, 878}, {1, 5.0, 9600}};
  for (const Case& c : kCases)
    EXPECT_EQ(FrameAudio_FramesPerStep(c.perStep, c.refresh), c.frames) << c.refresh;
  EXPECT_EQ(FrameAudio_CatchUpLimit(true, 0), 512u);
  EXPECT_EQ(FrameAudio_CatchUpLimit(false, 0), 0u);
  EXPECT_EQ(FrameAudio_CatchUpLimit(false, 1), 8u);
  EXPECT_EQ(FrameAudio_CatchUpLimit(false, 2), 32u);
  EXPECT_EQ(FrameAudio_CatchUpLimit(false, 3), 128u);
  // A setting above 3 gets the same limit as 3.
  EXPECT_EQ(FrameAudio_CatchUpLimit(false, 7), 128u);
}

TEST_F(FrameAudioTest, BlockLengthIsAlwaysTheTotal)
{
  struct Case
  {
    uint32_t perStep;
    double refresh;
    int32_t catchUp;
    uint32_t wanted;
    bool fastForward;
    size_t total;
  };
  // Totals count int16 values, and the catch-up limit is added to values, not frames: 2 * 800 + 32
  // = 1632, and 2 * 200 + 512 = 912 in fast-forward. Nothing is added when the plug-in wants 0.
  // The two slowest rates stop at 10112 values, where 5 Hz would otherwise need 19200.
  static constexpr Case kCases[] = {
      {1, 60.0, 2, 100, false, 1632}, {1, 60.0, 1, 100, false, 1608}, {1, 60.0, 0, 100, false, 1600},
      {4, 60.0, 1, 1000, true, 912},  {1, 59.94, 1, 0, false, 1602},  {1, 5.0, 3, 500, false, 10112},
      {1, 0.0, 1, 0, false, 1600},    {1, 9.0, 0, 0, false, 10112},
  };
  // 735 stereo frames are 1/60 s at 44100 Hz, so the converter has to change the length. m_state
  // carries over from one submit to the next, and the length must still be exact in each mode.
  const std::vector<int16_t> frame(1470, 1000);
  for (const Case& c : kCases)
  {
    m_env.framesPerStep = c.perStep;
    m_env.refreshRate = c.refresh;
    m_env.bufferCatchUp = c.catchUp;
    m_env.fastForward = c.fastForward;
    s_wanted = c.wanted;
    for (int32_t mode = 0; mode <= 5; ++mode)
    {
      m_env.interpolation = mode;
      EXPECT_EQ(Submit(frame, 44100).size(), c.total) << c.refresh << " mode " << mode;
    }
  }
}

TEST_F(FrameAudioTest, SilenceAndSkippedFrames)
{
  std::vector<int16_t> out = Submit({});
  ASSERT_EQ(out.size(), 1600u);
  EXPECT_EQ(out, std::vector<int16_t>(1600, 0));
  EXPECT_TRUE(m_state.restart);
  Submit(std::vector<int16_t>(1600, 5));
  EXPECT_FALSE(m_state.restart);
  m_env.rewinding = true;
  // With one rewind state the block is silent; with five, as in RewindReversesFrames, it is played
  // backwards.
  m_env.rewindStates = 1;
  EXPECT_EQ(Submit(std::vector<int16_t>(1600, 5)), std::vector<int16_t>(1600, 0));
  m_env.rewinding = false;
  m_env.captureMuting = true;
  EXPECT_EQ(Submit(std::vector<int16_t>(1600, 5)), std::vector<int16_t>(1600, 0));
  m_env.captureMuting = false;
  // These flags suppress the write altogether, where the muted cases above still write zeros. Each
  // is cleared again so that it is tested alone.
  for (bool* skip : {&m_env.fullSpeed, &m_env.netplayReplaying, &m_env.hiddenRunAhead})
  {
    *skip = true;
    EXPECT_TRUE(Submit(std::vector<int16_t>(1600, 5)).empty());
    *skip = false;
  }
  m_env.outputOn = false;
  EXPECT_TRUE(Submit(std::vector<int16_t>(1600, 5)).empty());
}

TEST_F(FrameAudioTest, LowPassStepAndClamp)
{
  // The filter moves by cutoff / 65536 of the difference, here one half. From 0 towards 32767 the
  // first frame gives 16383 and the next 16383 + 8192 = 24575. Left and right keep separate
  // memories, so out[1] equals out[0].
  m_env.lowPassCutoff = 32768;
  std::vector<int16_t> step(1600, 32767);
  std::vector<int16_t> out = Submit(step);
  EXPECT_EQ(out[0], 16383);
  EXPECT_EQ(out[2], 24575);
  EXPECT_EQ(out[1], 16383);
  // Far above the menu's range: treated as 48000, no overflow on full-scale swings.
  m_env.lowPassCutoff = 2000000000;
  // Both channels flip between the extremes on each frame. A difference of 65535 times 48000 is
  // about 3.1e9, more than a signed 32-bit product can hold.
  std::vector<int16_t> swing(1600);
  for (size_t i = 0; i < swing.size(); ++i)
    swing[i] = (i / 2) % 2 ? -32768 : 32767;
  out = Submit(swing);
  SFrameAudioState reference;
  SFrameAudioEnv at48000 = m_env;
  at48000.lowPassCutoff = 48000;
  reference.lowPassLeft = reference.lowPassRight = 0;
  // Both filters must start from the same memory, or the first frames would differ whatever the
  // cutoff.
  m_state.lowPassLeft = m_state.lowPassRight = 0;
  out = Submit(swing);
  // out was copied before this call, so s_writes.back() now holds the reference block.
  Host_SubmitFrameAudio(reference, at48000, swing.data(), int(swing.size()), 48000);
  EXPECT_EQ(out, s_writes.back());
  EXPECT_EQ(out[0], 23999); // 48000 / 65536 of full scale
}

TEST_F(FrameAudioTest, RewindReversesFrames)
{
  m_env.rewinding = true;
  m_env.rewindStates = 5;
  m_env.refreshRate = 16000.0; // three frames per step
  m_env.bufferCatchUp = 0;
  // Whole frames are reversed, while left and right keep their places within each frame.
  EXPECT_EQ(Submit({1, -1, 2, -2, 3, -3}), std::vector<int16_t>({3, -3, 2, -2, 1, -1}));
}

TEST_F(FrameAudioTest, FlushAndStopRestartTheConverter)
{
  CAsyncAudioContext context(m_state, m_env);
  context.Flush();
  EXPECT_EQ(s_stops, 1u);
  EXPECT_TRUE(m_state.restart);
  context.SubmitAudio(std::vector<int16_t>(1600, 1).data(), 1600, 48000);
  EXPECT_FALSE(m_state.restart);
  // The context was built earlier but sees this change, so the next Flush no longer stops the
  // plug-in. Audio_StopOutput still does, since it is not given the environment.
  m_env.outputOn = false;
  context.Flush();
  EXPECT_EQ(s_stops, 1u);
  Audio_StopOutput(m_state, &m_record);
  EXPECT_EQ(s_stops, 2u);
}

// A script VM over a flat memory; the handler is a function the test sets.
class CFakeScriptVm final : public CScriptAudioVm
{
public:
  using Handler = void (*)(CFakeScriptVm& vm, uint32_t block);
  explicit CFakeScriptVm(Handler handler) : m_handler(handler) {}
  bool HasAudioHandler() override { return true; }
  // Each block is placed at address 64, so only one can be in use at a time. 0 reports failure,
  // here for requests above 65472 bytes.
  uint32_t AllocBlock(uint32_t bytes) override { return bytes <= m_memory.size() - 64 ? 64 : 0; }
  void FreeBlock(uint32_t) override { ++frees; }
  uint8_t* Memory() override { return m_memory.data(); }
  uint32_t MemorySize() override { return uint32_t(m_memory.size()); }
  void DispatchEvent(uint32_t event, uint32_t value) override
  {
    EXPECT_EQ(event, 11u);
    m_handler(*this, value);
  }
  uint32_t Word(uint32_t address)
  {
    uint32_t v;
    std::memcpy(&v, &m_memory[address], 4);
    return v;
  }
  void SetWord(uint32_t address, uint32_t v) { std::memcpy(&m_memory[address], &v, 4); }
  /// Moves memory to a new, larger place, as a handler's allocation may.
  void Grow(size_t size)
  {
    std::vector<uint8_t> moved(size, 0);
    std::memcpy(moved.data(), m_memory.data(), m_memory.size());
    // The old storage is freed on return, so a pointer taken from Memory() before the call must be
    // fetched again.
    m_memory.swap(moved);
  }
  int frees = 0;

private:
  Handler m_handler;
  std::vector<uint8_t> m_memory = std::vector<uint8_t>(64 * 1024, 0);
};

TEST_F(FrameAudioTest, ScriptHookSeesAndChangesTheSamples)
{
  m_env.bufferCatchUp = 0;
  m_env.interpolation = 1;
  CFakeScriptVm halve(
      [](CFakeScriptVm& vm, uint32_t block)
      {
        // Word 0 of the block is the count of int16 values, +4 the rate and +16 the address of the
        // samples, which start right after it at +20. The handler changes a result by rewriting
        // these words.
        EXPECT_EQ(vm.Word(block), 1600u);
        EXPECT_EQ(vm.Word(block + 4), 48000u);
        EXPECT_EQ(vm.Word(block + 16), block + 20);
        vm.SetWord(block, 800);
      });
  m_env.script = &halve;
  // Each value is its own frame number, so the output shows which source frame it came from. A
  // count of 800 values keeps frames 0..399, hence 399 at the end.
  std::vector<int16_t> ramp(1600);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = int16_t(i / 2);
  const std::vector<int16_t> out = Submit(ramp);
  ASSERT_EQ(out.size(), 1600u);
  // The first 400 frames are stretched over the whole block.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1598], 399);
  EXPECT_EQ(halve.frees, 1);
}

TEST_F(FrameAudioTest, ScriptResultIsReadFromMemoryTheHandlerMoved)
{
  m_env.bufferCatchUp = 0;
  CFakeScriptVm grow(
      [](CFakeScriptVm& vm, uint32_t block)
      {
        vm.Grow(256 * 1024);
        // This address lies beyond the first 64 KiB, so it is valid only against the new size.
        // Growing has to come before the writes.
        const uint32_t at = 200 * 1024;
        // i counts int16 values while SetWord takes bytes, hence 2 * i. One word fills the left
        // and right of a frame with 5.
        for (uint32_t i = 0; i < 1600; i += 2)
          vm.SetWord(at + 2 * i, 0x00050005);
        vm.SetWord(block + 16, at);
      });
  m_env.script = &grow;
  const std::vector<int16_t> out = Submit(std::vector<int16_t>(1600, 77));
  EXPECT_EQ(out, std::vector<int16_t>(1600, 5)) << "the samples come from the grown memory";
}

TEST_F(FrameAudioTest, ScriptResultsOutsideTheBlockOrMemoryAreIgnored)
{
  m_env.bufferCatchUp = 0;
  const auto check = [&](CFakeScriptVm::Handler handler)
  {
    // The VM dies with this call, so m_env.script has to be set anew for each handler. A refused
    // result must leave the submitted samples in use and still free the block once.
    CFakeScriptVm vm(handler);
    m_env.script = &vm;
    const std::vector<int16_t> out = Submit(std::vector<int16_t>(1600, 77));
    EXPECT_EQ(out, std::vector<int16_t>(1600, 77));
    EXPECT_EQ(vm.frees, 1);
  };
  check([](CFakeScriptVm& vm, uint32_t block) { vm.SetWord(block, 0x7FFFFFFF); });
  // Adding the 3200 bytes of samples to this address wraps in 32 bits to 2944, which would look
  // like a place inside the memory.
  check([](CFakeScriptVm& vm, uint32_t block) { vm.SetWord(block + 16, 0xFFFFFF00u); });
  // The start, 65436, is inside the memory, but 3200 bytes from there end at 68636, past 65536.
  check([](CFakeScriptVm& vm, uint32_t block) { vm.SetWord(block + 16, 64 * 1024 - 100); });
}
} // namespace
