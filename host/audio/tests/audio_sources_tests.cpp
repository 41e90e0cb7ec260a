// Wave and sequence sources, the handle API and the AudSeq parser.
#include "host/audio/audio_sources.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Captured lines, each as level, colon and text. SetUp empties the list, and tests that expect
// messages clear it again between checks.
std::vector<std::string> s_log;

// Putting the level in front lets one string comparison check both: level 1 with "Invalid
// AudSeq.\n" is stored as "1:Invalid AudSeq.\n".
const SLogSink kCaptureSink = {
    [] { return true; },
    [] { return true; },
    [](int32_t level, const char* text) { s_log.push_back(std::to_string(level) + ":" + text); },
};

// Samples 0, 1, 2, ... as a shared wave of `count` samples.
TAudioBytes RampWave(uint32_t count)
{
  // Two bytes per sample. Values name their position up to sample 32767; beyond that the cast to
  // int16_t wraps, so longer waves suit tests that look at timing and not at values.
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[size_t(count) * 2]);
  for (uint32_t i = 0; i < count; ++i)
  {
    const int16_t v = int16_t(i);
    std::memcpy(bytes.get() + 2 * i, &v, 2);
  }
  return bytes;
}

std::vector<int16_t> Render(CZorvaneAudioSource& source, uint32_t frames)
{
  // The fill value makes frames the source failed to write stand out, where a zero fill would pass
  // for silence.
  std::vector<int16_t> out(size_t(frames) * 2, 0x7777);
  // A source has to report the full count even when it ran out and padded the rest with silence.
  EXPECT_EQ(source.Render(out.data(), frames), frames);
  return out;
}

// Reduces stereo frames to their left values, checking on the way that both channels match. The
// expected lists can then hold one value per frame.
std::vector<int16_t> Lefts(const std::vector<int16_t>& frames)
{
  std::vector<int16_t> lefts;
  for (size_t i = 0; i < frames.size(); i += 2)
  {
    EXPECT_EQ(frames[i], frames[i + 1]) << "mono on both channels at frame " << i / 2;
    lefts.push_back(frames[i]);
  }
  return lefts;
}

// The end is excluded, so Iota(0, 5) gives five values and Iota(0, 0) none.
std::vector<int16_t> Iota(int16_t from, int16_t to) // [from, to)
{
  std::vector<int16_t> v;
  for (int16_t i = from; i < to; ++i)
    v.push_back(i);
  return v;
}

std::vector<int16_t> Concat(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AudioSourcesTest : public ::testing::Test
{
protected:
  // The shut-down comes first because it makes handles count from 1 again, and several tests
  // compare exact handles.
  void SetUp() override
  {
    Audio_Shutdown();
    s_log.clear();
    Log_SetSink(&kCaptureSink);
  }
  // The sink is taken out before the shut-down, so nothing logged there reaches the captured list.
  void TearDown() override
  {
    Log_SetSink(nullptr);
    Audio_Shutdown();
  }
};

TEST_F(AudioSourcesTest, WaveRendersLoopsAndFinishes)
{
  struct Case
  {
    const char* name;
    uint32_t samples;
    bool loop;
    std::vector<uint32_t> blocks;
    // Blocks are rendered one after another from the same source, so the list also shows that the
    // read position carries over. With 100 looping samples, a block of 150 ends after value 49 and
    // the next block must go on at 50.
    std::vector<int16_t> expected; // left values of all blocks in a row
    bool finished;
  };
  const Case kCases[] = {
      {"plays then pads with silence", 5, false, {3, 4}, Concat(Iota(0, 5), {0, 0}), true},
      {"loop wraps inside a block",
       100,
       true,
       {150, 10},
       Concat(Concat(Iota(0, 100), Iota(0, 50)), Iota(50, 60)),
       false},
      {"loop shorter than a third of a block wraps again", 3, true, {8}, {0, 1, 2, 0, 1, 2, 0, 1}, false},
      {"empty loop is silent and finished", 0, true, {4}, {0, 0, 0, 0}, true},
      {"exact length finishes", 4, false, {4}, Iota(0, 4), true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The size argument counts bytes, hence two per sample.
    CZorvaneMonoWaveSource wave(RampWave(c.samples), uint64_t(c.samples) * 2, c.loop, 0);
    std::vector<int16_t> got;
    for (uint32_t frames : c.blocks)
      got = Concat(got, Lefts(Render(wave, frames)));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(wave.IsFinished(), c.finished);
  }
}

TEST_F(AudioSourcesTest, WaveOfOneSecondAndOddSizes)
{
  // 50 blocks of 960 frames are exactly the 48000 samples. The source must turn finished with the
  // block that takes its last sample, without needing a further, silent one.
  CZorvaneMonoWaveSource second(RampWave(48000), uint64_t(48000) * 2, false, 0);
  for (int i = 0; i < 50; ++i)
  {
    EXPECT_FALSE(second.IsFinished());
    Render(second, 960);
  }
  EXPECT_TRUE(second.IsFinished());
  EXPECT_DOUBLE_EQ(second.GetPosition(), 1000000.0);

  // An odd byte size ends at its last whole sample instead of never finishing.
  CZorvaneMonoWaveSource odd(RampWave(3), 5, false, 0);
  // Five bytes hold two whole samples, so the third frame is silence although the buffer has a
  // third sample.
  EXPECT_EQ(Lefts(Render(odd, 3)), (std::vector<int16_t>{0, 1, 0}));
  EXPECT_TRUE(odd.IsFinished());
  // Null bytes count as an empty wave whatever size is given with them.
  CZorvaneMonoWaveSource none(nullptr, 100, false, 0);
  EXPECT_EQ(Lefts(Render(none, 2)), (std::vector<int16_t>{0, 0}));
  EXPECT_TRUE(none.IsFinished());
}

TEST_F(AudioSourcesTest, WaveSeekTable)
{
  struct Case
  {
    double to;
    uint64_t size;
    double position; // after the seek, microseconds
  };
  // A target past the end stops at the end: one second is sample 48000, but 5000 bytes hold 2500
  // samples, which read back as 52083.33 microseconds. Negative and not-a-number targets go to the
  // start, and infinity goes to the end.
  const Case kCases[] = {
      {1000000.0, 200000, 1000000.0}, // byte 96000
      {1000000.0, 5000, 2500 * 20.833333333333332},
      {30.0, 200000, 20.833333333333332}, // 1.44 samples round down
      {-5.0, 200000, 0.0},
      {NAN, 200000, 0.0},
      {INFINITY, 5000, 2500 * 20.833333333333332},
      {1e300, 5000, 2500 * 20.833333333333332},
  };
  for (const Case& c : kCases)
  {
    // The samples are zeroed since their values don't matter here; the test reads back just the
    // position.
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[c.size]());
    CZorvaneMonoWaveSource wave(bytes, c.size, false, 0);
    wave.Seek(c.to);
    EXPECT_DOUBLE_EQ(wave.GetPosition(), c.position) << c.to;
  }
}

TEST_F(AudioSourcesTest, ApplyParamsCopiesPlacementAndKeepsConvolutionState)
{
  CZorvaneMonoWaveSource wave(RampWave(48000), uint64_t(48000) * 2, false, 0);
  SAudioSpatialParam p;
  p.position[0] = 3.0f;
  p.setIndex = 2;
  // These two values belong to the convolution state. They differ from the defaults so that a copy
  // of them into the source would show.
  p.spectrumSize = 99;
  p.prevGain = 7.0f;
  wave.ApplyParams(&p);
  ASSERT_TRUE(wave.m_params);
  EXPECT_EQ(wave.m_params->position[0], 3.0f);
  EXPECT_EQ(wave.m_params->setIndex, 2);
  EXPECT_EQ(wave.m_params->spectrumSize, 0u); // the source's own state, not the caller's
  EXPECT_EQ(wave.m_params->prevGain, 1.0f);
  EXPECT_EQ(wave.m_currentVolume, 1.0);

  // Gives the source a state of its own, so the calls below can show that it survives both with
  // and without keepParams.
  wave.m_params->spectrumSize = 64;
  // keepParams holds back the placement alone: the new position is ignored, while the volume and
  // the start position in the same record still apply.
  p.keepParams = 1;
  p.position[0] = 9.0f;
  p.applyVolume = 1;
  p.volume = 0.25f;
  p.applyStart = 1;
  p.startPosition = 500000.0;
  wave.ApplyParams(&p);
  EXPECT_EQ(wave.m_params->position[0], 3.0f); // kept
  EXPECT_EQ(wave.m_params->spectrumSize, 64u);
  EXPECT_EQ(wave.m_currentVolume, 0.25);
  // Current and target volume are set together, so the new volume applies at once and no ramp runs
  // towards it.
  EXPECT_EQ(wave.m_targetVolume, 0.25);
  EXPECT_DOUBLE_EQ(wave.m_volumeStep, 1.0 / 48000.0);
  EXPECT_DOUBLE_EQ(wave.GetPosition(), 500000.0);

  // The same record without keepParams now moves the source to 9, yet spectrumSize stays 64 and
  // doesn't become the caller's 99.
  p.keepParams = 0;
  wave.ApplyParams(&p);
  EXPECT_EQ(wave.m_params->position[0], 9.0f);
  EXPECT_EQ(wave.m_params->spectrumSize, 64u);
  // Null takes the placement away from the source altogether.
  wave.ApplyParams(nullptr);
  EXPECT_FALSE(wave.m_params);
}

TEST_F(AudioSourcesTest, HandleApiActsOnListedSourcesOnly)
{
  const uint64_t h = Audio_PlayWave(RampWave(480), uint64_t(480) * 2, false, nullptr, 0);
  EXPECT_EQ(h, 1u);
  EXPECT_FALSE(Audio_IsSourceFinished(h));
  // Starting at -1 shows that the call really wrote the 0 expected next.
  double pos = -1.0;
  EXPECT_TRUE(Audio_GetSourcePosition(h, &pos));
  EXPECT_EQ(pos, 0.0);
  // A null output still tells whether the handle is listed.
  EXPECT_TRUE(Audio_GetSourcePosition(h, nullptr));
  Audio_EnableSourceLevel(h);
  std::vector<int16_t> out(480 * 2);
  HostApi_RenderHostAudio(out.data(), 240, 48000);
  // The pull renders values 0 to 239 on both channels. Their mean is 119.5, and the level is that
  // mean over 32767.
  EXPECT_NEAR(Audio_GetSourceLevel(h), 119.5 / 32767.0, 1e-7);
  EXPECT_TRUE(Audio_GetSourcePosition(h, &pos));
  // 240 frames at 48 kHz are 5 milliseconds.
  EXPECT_DOUBLE_EQ(pos, 5000.0);
  Audio_SetSourceOption(h, 1, 5);
  // After a stop the handle is unknown: it reads as finished with level 0, and asking for its
  // position fails. The second stop below has to be harmless.
  Audio_StopSource(h);
  EXPECT_TRUE(Audio_IsSourceFinished(h));
  EXPECT_EQ(Audio_GetSourceLevel(h), 0.0f);
  EXPECT_FALSE(Audio_GetSourcePosition(h, &pos));
  Audio_StopSource(h);

  const int16_t samples[] = {1000, -1000, 3};
  // Refused calls use up no handle, which is why the next source gets 2.
  EXPECT_EQ(Audio_PlaySamples(nullptr, 6), 0u);
  EXPECT_EQ(Audio_PlaySamples(samples, 0), 0u);
  // The size is in bytes: six bytes make three mono samples, so the fourth frame of the pull is
  // silent.
  const uint64_t copied = Audio_PlaySamples(samples, sizeof samples);
  EXPECT_EQ(copied, 2u);
  HostApi_RenderHostAudio(out.data(), 4, 48000);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 8),
            (std::vector<int16_t>{1000, 1000, -1000, -1000, 3, 3, 0, 0}));
  // The first pull played the source to its end; this one lets the mixer drop it from the list.
  HostApi_RenderHostAudio(out.data(), 4, 48000);
  EXPECT_FALSE(HostApi_HasHostAudio()); // finished and removed
}

TEST_F(AudioSourcesTest, WaveWithPlacementAsksForTheMixerThread)
{
  Audio_PlayWave(RampWave(4), uint64_t(4) * 2, false, nullptr, 0);
  // A default record, with no impulse-response set chosen, is enough: being given a placement at
  // all is what asks for the thread. The first wave passes null.
  SAudioSpatialParam p;
  const uint64_t placed = Audio_PlayWave(RampWave(4), uint64_t(4) * 2, false, &p, 0);
  EXPECT_EQ(placed, 2u);
  Audio_StopSource(1);
  Audio_StopSource(2);
  EXPECT_TRUE(HostApi_HasHostAudio()); // threaded mode lasts until shut-down
  Audio_Shutdown();
  EXPECT_FALSE(HostApi_HasHostAudio());
}

// --- AudSeq ---

SAudioSequence* Parse(const std::string& json, uint32_t* size = nullptr)
{
  SAudioSequence* record = nullptr;
  uint32_t recordSize = 0;
  // The text is passed with its length, so the parser gets no terminator counted in.
  const bool ok = AudSeq_Parse(&record, &recordSize, json.data(), uint32_t(json.size()));
  if (size)
    *size = recordSize;
  if (!ok)
  {
    // Callers see null for a refusal. On success they own the record, and the tests pass it on to
    // AudSeq_Share.
    AudSeq_Free(record);
    return nullptr;
  }
  return record;
}

// `items` is the inside of the array, with objects separated by commas; an empty string gives an
// empty array.
std::string Seq(const std::string& items)
{
  return R"({"ZorvAudioSequence": {"Sequences": [)" + items + "]}}";
}

TEST_F(AudioSourcesTest, AudSeqParsesTimesNamesAndNextIndices)
{
  uint32_t size = 0;
  std::shared_ptr<SAudioSequence> seq = AudSeq_Share(Parse(Seq(R"(
      {"Name": "a", "StartTimeMSec": 1500, "DurationSec": 2},
      {"Name": "b", "StartTimeUSec": 7, "StartTimeSec": 1, "DurationUSec": 3, "DurationMSec": 9},
      {"Name": "b", "StartTimeSec": 0.5, "Next": "b"},
      {"StartTimeUSec": 18446744073709551615, "Next": "a"})"),
                                                           &size));
  ASSERT_TRUE(seq);
  // A 16-byte header and 32 bytes per item: 144 bytes for four items.
  EXPECT_EQ(size, 16u + 4 * 32);
  EXPECT_EQ(seq->magic, kAudSeqMagic);
  EXPECT_EQ(seq->version, 1u);
  ASSERT_EQ(seq->itemCount, 4u);
  const SAudioSequenceItem* it = seq->Items();
  EXPECT_EQ(it[0].start, 1500000.0);
  EXPECT_EQ(it[0].duration, 2000000.0);
  // Without a "Next" key an item leads to the one after it.
  EXPECT_EQ(it[0].next, 1);
  EXPECT_EQ(it[1].start, 7.0); // the first key present wins, in the order USec, MSec, Sec
  EXPECT_EQ(it[1].duration, 3.0);
  EXPECT_EQ(it[2].start, 500000.0);
  EXPECT_EQ(it[2].duration, 0.0); // no duration is allowed
  // Items 1 and 2 are both named "b", so item 2 ends up pointing at itself.
  EXPECT_EQ(it[2].next, 2);       // a later duplicate name wins
  // The largest 64-bit value must be accepted; as a double it rounds to 2 to the power of 64.
  EXPECT_EQ(it[3].start, 18446744073709551615.0);
  EXPECT_EQ(it[3].next, 0);
  EXPECT_EQ(it[3].captured, 0);
  EXPECT_TRUE(AudSeq_Check(seq.get(), size));
  EXPECT_TRUE(s_log.empty());
}

TEST_F(AudioSourcesTest, AudSeqRefusesBadText)
{
  struct Case
  {
    const char* name;
    std::string json;
    // The whole captured line, with the level in front and the line break at the end.
    const char* message;
  };
  const Case kCases[] = {
      {"not JSON", "{", "1:Error parsing AudSeq: Error 4 at offset 1\n"},
      {"no marker", R"({"Other": {}})", "1:Invalid AudSeq.\n"},
      {"root is an array", "[1]", "1:Invalid AudSeq.\n"},
      {"marker is a number", R"({"ZorvAudioSequence": 3})", "1:Invalid AudSeq.\n"},
      {"no sequences", R"({"ZorvAudioSequence": {}})", "1:Empty AudSeq.\n"},
      {"sequences not an array", R"({"ZorvAudioSequence": {"Sequences": {}}})", "1:Empty AudSeq.\n"},
      {"empty sequences", Seq(""), "1:Empty AudSeq.\n"},
      {"item not an object", Seq("1"), "1:Sequence 0 of AudSeq is not an object.\n"},
      {"unknown next", Seq(R"({"StartTimeSec": 0}, {"StartTimeSec": 1, "Next": "x"})"),
       "1:Bad Next sequence reference in sequence 1: x\n"},
      {"next not a string", Seq(R"({"StartTimeSec": 0, "Next": 0})"),
       "1:Bad Next sequence reference in sequence 0: (not a string)\n"},
      {"no start", Seq(R"({"DurationSec": 1})"), "1:Start time not specified in sequence 0\n"},
      {"start not a number", Seq(R"({"StartTimeSec": "1"})"), "1:Start time not specified in sequence 0\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    s_log.clear();
    EXPECT_EQ(Parse(c.json), nullptr);
    // One line per refusal: parsing stops at the first fault and must not report it again further
    // up.
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0], c.message);
  }
  SAudioSequence* record = nullptr;
  uint32_t size = 0;
  // Null text and zero length are refused as well, whatever the other argument says.
  EXPECT_FALSE(AudSeq_Parse(&record, &size, nullptr, 5));
  EXPECT_FALSE(AudSeq_Parse(&record, &size, "{}", 0));
}

TEST_F(AudioSourcesTest, AudSeqRecordCheck)
{
  uint32_t size = 0;
  std::shared_ptr<SAudioSequence> good = AudSeq_Share(Parse(Seq(R"({"StartTimeSec": 0}, {"StartTimeSec": 1})"), &size));
  ASSERT_TRUE(good);
  struct Case
  {
    const char* name;
    // Changes a fresh copy of the valid record in the one way the case is about. The lambdas
    // capture nothing, so they convert to this plain function pointer.
    void (*spoil)(SAudioSequence&);
    uint64_t size;
    bool ok;
  };
  // Two items make 80 bytes, so 79 is one short, and next may be -1, 0 or 1. The count 0x10000000
  // times 32 is 2 to the power of 33, which wraps to 0 in 32-bit arithmetic and would then seem to
  // fit.
  const Case kCases[] = {
      {"intact", [](SAudioSequence&) {}, size, true},
      {"record shorter than its items", [](SAudioSequence&) {}, size - 1, false},
      {"shorter than the header", [](SAudioSequence&) {}, 15, false},
      {"wrong magic", [](SAudioSequence& s) { s.magic ^= 1; }, size, false},
      {"wrong version", [](SAudioSequence& s) { s.version = 2; }, size, false},
      {"no items", [](SAudioSequence& s) { s.itemCount = 0; }, size, false},
      {"count beyond the size", [](SAudioSequence& s) { s.itemCount = 0x10000000; }, size, false},
      {"next beyond the items", [](SAudioSequence& s) { s.Items()[0].next = 2; }, size, false},
      {"next below -1", [](SAudioSequence& s) { s.Items()[1].next = -2; }, size, false},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> copy(size);
    std::memcpy(copy.data(), good.get(), size);
    auto* record = reinterpret_cast<SAudioSequence*>(copy.data());
    c.spoil(*record);
    EXPECT_EQ(AudSeq_Check(record, c.size), c.ok) << c.name;
  }
  EXPECT_FALSE(AudSeq_Check(nullptr, 100));
}

// A sequence over a ramp wave whose sample i has value i, so every rendered value names the
// inner position it came from. Durations in microseconds: 1 frame = 20.8333 us.
struct SSeqFixture
{
  std::shared_ptr<SAudioSequence> record;
  uint32_t size = 0;
  // Stays 0 when the sequence was refused.
  uint64_t handle = 0;
};

// Parses the items and plays them through the mixer. The default 30000 samples stay within
// int16_t, so each value still names its position; `kind` 0 plays the bytes as a wave.
SSeqFixture PlaySeq(const std::string& items, bool loop, uint32_t waveSamples = 30000, uint32_t kind = 0)
{
  SSeqFixture f;
  f.record = AudSeq_Share(Parse(Seq(items), &f.size));
  SAudSeqInner inner;
  inner.kind = kind;
  inner.bytes = RampWave(waveSamples);
  inner.size = uint64_t(waveSamples) * 2;
  f.handle = Audio_PlaySequence(f.record, f.size, inner, loop, nullptr, 0);
  return f;
}

// Pulls at the mixer's own 48 kHz, so no resampling alters the values. Commands queued beforehand
// take effect at the start of this pull.
std::vector<int16_t> PullLefts(uint32_t frames)
{
  std::vector<int16_t> out(size_t(frames) * 2);
  HostApi_RenderHostAudio(out.data(), frames, 48000);
  return Lefts(out);
}

double Position(uint64_t handle)
{
  double p = -1.0;
  EXPECT_TRUE(Audio_GetSourcePosition(handle, &p));
  return p;
}

// Items of 5 frames (104.1667 us) starting at 2, 4 and 6 ms: inner samples 96, 192 and 288.
constexpr double kItem = 104.16666666666667;
constexpr const char* kThree = R"(
    {"Name": "a", "StartTimeMSec": 2, "DurationUSec": 104.16666666666667},
    {"Name": "b", "StartTimeMSec": 4, "DurationUSec": 104.16666666666667},
    {"Name": "c", "StartTimeMSec": 6, "DurationUSec": 104.16666666666667})";

TEST_F(AudioSourcesTest, SequenceChainsItemsAndEnds)
{
  SSeqFixture f = PlaySeq(kThree, false);
  ASSERT_EQ(f.handle, 2u); // the inner wave took handle 1
  // One pull crosses an item boundary without a gap: five frames of a, then the first two of b.
  EXPECT_EQ(PullLefts(7), Concat(Iota(96, 101), {192, 193}));
  // The remaining three frames of b, all five of c, then two of silence, since c has no successor.
  EXPECT_EQ(PullLefts(10), Concat(Concat(Iota(194, 197), Iota(288, 293)), {0, 0}));
  EXPECT_TRUE(Audio_IsSourceFinished(f.handle));
}

TEST_F(AudioSourcesTest, SequenceLoopSectionReturnsToItsCapturedPosition)
{
  std::string items = kThree;
  // Replaces the last closing brace, the one of c, so that c leads back to b.
  items.replace(items.rfind('}'), 1, R"(, "Next": "b"})");
  SSeqFixture f = PlaySeq(items, false);
  EXPECT_EQ(PullLefts(5), Iota(96, 101));
  // The position is time along the chain: 104.17 microseconds after a, although the inner wave
  // stands at 4 milliseconds.
  EXPECT_NEAR(Position(f.handle), kItem, 1e-6); // at the start of b
  // b, c, then b again: the loop never ends, and back at b the position reads as when b was
  // first entered, not the time played so far.
  EXPECT_EQ(PullLefts(10), Concat(Iota(192, 197), Iota(288, 293)));
  EXPECT_NEAR(Position(f.handle), kItem, 1e-6);
  EXPECT_EQ(PullLefts(7), Concat(Iota(192, 197), {288, 289}));
  // Two frames into c, so 250 microseconds along the chain, although 22 frames, about 458
  // microseconds, have been played by now.
  EXPECT_NEAR(Position(f.handle), 2 * kItem + 2 * 20.833333333333332, 1e-6);
  EXPECT_FALSE(Audio_IsSourceFinished(f.handle));
}

TEST_F(AudioSourcesTest, SequenceLoopFlagRestartsAndSeeksWalkTheChain)
{
  SSeqFixture f = PlaySeq(kThree, true);
  // 15 frames play the whole chain; the loop flag then starts again at item 0 for the last two.
  EXPECT_EQ(PullLefts(17), Concat(Concat(Concat(Iota(96, 101), Iota(192, 197)), Iota(288, 293)), {96, 97}));
  struct Case
  {
    double to;
    int16_t first; // first value after the seek
  };
  // A target is measured along the chain. 150 lies 45.83 past the start of b, so the inner wave
  // goes to 4045.83 microseconds, which is sample 194.2 and rounds down.
  static constexpr Case kCases[] = {
      {0.0, 96},    {150.0, 194}, // 45.8 us into b: the inner source seeks to sample 194
      {310.0, 292},               // 101.7 us into c
      {1e9, 96},                  // beyond the chain: item 0 from its start
      {NAN, 96},
  };
  // All seeks act on one playing sequence; targets are absolute, so the order of the cases doesn't
  // matter.
  for (const Case& c : kCases)
  {
    SAudioCommand seek;
    seek.kind = kAudioCommandSeek;
    seek.handle = f.handle;
    seek.position = c.to;
    Audio_QueueCommand(seek);
    EXPECT_EQ(PullLefts(1)[0], c.first) << c.to;
  }
}

TEST_F(AudioSourcesTest, SequenceOfEmptyItemsEndsInsteadOfSpinning)
{
  struct Case
  {
    const char* name;
    std::string items;
    bool loop;
    std::vector<int16_t> lefts;
  };
  // An item shorter than one frame counts as empty too: 0.1 microseconds is 0.0048 frames. In the
  // first case 21 microseconds is sample 1 and 62.5 microseconds are three frames, which gives 1,
  // 2, 3 and then silence.
  const Case kCases[] = {
      {"zero-length items step over",
       R"({"StartTimeUSec": 0}, {"StartTimeUSec": 21, "DurationUSec": 62.5})",
       false,
       {1, 2, 3, 0}},
      {"looping chain of empty items",
       R"({"StartTimeUSec": 0}, {"StartTimeUSec": 100, "Next": "x"}, {"Name": "x", "StartTimeUSec": 5, "DurationUSec": 0.1})",
       true,
       {0, 0, 0}},
      {"empty loop section",
       R"({"StartTimeUSec": 0, "DurationUSec": 41.666666666666664}, {"Name": "y", "StartTimeUSec": 0, "Next": "y"})",
       false,
       {0, 1, 0, 0}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Each case needs an empty mixer, because sources left from the case before would be added to
    // its output.
    Audio_Shutdown();
    SSeqFixture f = PlaySeq(c.items, c.loop);
    ASSERT_NE(f.handle, 0u);
    // A seek beyond every item ends its walk after one pass and starts from item 0.
    SAudioCommand seek;
    seek.kind = kAudioCommandSeek;
    seek.handle = f.handle;
    seek.position = 1e9;
    Audio_QueueCommand(seek);
    // That the pull returns at all is half the check: stepping from one empty item to the next has
    // to stop within the block.
    EXPECT_EQ(PullLefts(uint32_t(c.lefts.size())), c.lefts);
    EXPECT_TRUE(Audio_IsSourceFinished(f.handle));
  }
}

TEST_F(AudioSourcesTest, SequenceRefusals)
{
  // The record is valid here, so the refusal comes from the kind alone; each refused kind is
  // logged with its number.
  EXPECT_EQ(PlaySeq(kThree, false, 100, 3).handle, 0u);
  EXPECT_EQ(PlaySeq(kThree, false, 100, 7).handle, 0u);
  ASSERT_EQ(s_log.size(), 2u);
  EXPECT_EQ(s_log[0], "1:Invalid ext res for AudSeq: 3\n");
  EXPECT_EQ(s_log[1], "1:Invalid ext res for AudSeq: 7\n");
  s_log.clear();
  SSeqFixture f = PlaySeq(kThree, false);
  // The record is shared, so this changes it in place. Playing it a second time has to check it
  // again and refuse it.
  f.record->version = 2;
  SAudSeqInner inner;
  inner.bytes = RampWave(10);
  inner.size = 20;
  EXPECT_EQ(Audio_PlaySequence(f.record, f.size, inner, false, nullptr, 0), 0u);
  EXPECT_EQ(Audio_PlaySequence(nullptr, f.size, inner, false, nullptr, 0), 0u);
  EXPECT_TRUE(s_log.empty()); // a wrong record is refused silently
}
} // namespace
