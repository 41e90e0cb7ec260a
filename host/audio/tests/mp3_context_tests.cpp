// MP3 playback: our frame header reader on hand-built headers, and streams made at test time by
// sox and lame, decoded and compared with mpg123 (the same library, run as a program) and with
// sox's own decoder, with exact byte, sample and time bookkeeping.
#include "host/audio/music/mp3_header.h"
#include "host/audio/music/music_sources.h"

#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SStream
{
  std::vector<uint8_t> mp3;
  std::string path;
};

// A sine of `seconds` at `rate` Hz encoded by lame at `bitrate` (mono with `mono`).
SStream MakeStream(const std::string& name, uint32_t rate, double seconds, uint32_t bitrate, bool mono = false,
                   const std::string& lameExtra = "")
{
  const std::string base = ::testing::TempDir() + "zorv_mp3_" + name;
  const std::string sox = "sox -n -r " + std::to_string(rate) + " -c " + (mono ? "1" : "2") + " -b 16 " + base +
                          ".wav synth " + std::to_string(seconds) + " sine 440 sine 660 vol 0.5 2>/dev/null";
  EXPECT_EQ(std::system(sox.c_str()), 0) << sox;
  const std::string lame = "lame --quiet -b " + std::to_string(bitrate) + (mono ? " -m m " : " -m s ") + lameExtra +
                           " " + base + ".wav " + base + ".mp3";
  EXPECT_EQ(std::system(lame.c_str()), 0) << lame;
  std::remove((base + ".wav").c_str());
  return {ReadFile(base + ".mp3"), base + ".mp3"};
}

// 16-bit values of a tool's raw output.
std::vector<int16_t> RawValues(const std::string& command, const std::string& rawPath)
{
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> bytes = ReadFile(rawPath);
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  std::remove(rawPath.c_str());
  return v;
}

// Renders in blocks of at most 1024 frames, as the mixer does (a larger block receives only what
// the buffer holds).
std::vector<int16_t> RenderAll(CZorvaneMP3Context& ctx, uint32_t frames)
{
  std::vector<int16_t> out(size_t(frames) * 2);
  for (uint32_t done = 0; done < frames; done += 1024)
    ctx.Render(out.data() + 2 * size_t(done), std::min(1024u, frames - done));
  return out;
}

TEST(MP3Header, HandBuiltHeaders)
{
  struct Case
  {
    const char* name;
    uint8_t b[4];
    bool valid;
    uint32_t version, layer, bitrate, rate, channels, frameBytes, samples;
  };
  static constexpr Case kCases[] = {
    {"MPEG-1 III 128k 44.1k", {0xFF, 0xFB, 0x90, 0x64}, true, 1, 3, 128, 44100, 2, 417, 1152},
    {"padding adds a byte", {0xFF, 0xFB, 0x92, 0x64}, true, 1, 3, 128, 44100, 2, 418, 1152},
    {"MPEG-1 III 128k 48k", {0xFF, 0xFB, 0x94, 0x00}, true, 1, 3, 128, 48000, 2, 384, 1152},
    {"MPEG-1 III 320k 32k mono", {0xFF, 0xFB, 0xE8, 0xC0}, true, 1, 3, 320, 32000, 1, 1440, 1152},
    {"MPEG-2 III 64k 22.05k", {0xFF, 0xF3, 0x80, 0x44}, true, 2, 3, 64, 22050, 2, 208, 576},
    {"MPEG-2.5 III 8k 8k", {0xFF, 0xE3, 0x18, 0x44}, true, 25, 3, 8, 8000, 2, 72, 576},
    {"MPEG-1 II 192k 48k", {0xFF, 0xFD, 0xA4, 0x04}, true, 1, 2, 192, 48000, 2, 576, 1152},
    {"MPEG-1 I 384k 44.1k", {0xFF, 0xFF, 0xC0, 0x04}, true, 1, 1, 384, 44100, 2, 416, 384},
    {"MPEG-1 II 32k 48k", {0xFF, 0xFD, 0x14, 0x04}, true, 1, 2, 32, 48000, 2, 96, 1152},
    {"MPEG-2 I 32k 16k", {0xFF, 0xF7, 0x18, 0x04}, true, 2, 1, 32, 16000, 2, 96, 384},
    {"MPEG-2 II 8k 24k", {0xFF, 0xF5, 0x14, 0x04}, true, 2, 2, 8, 24000, 2, 48, 1152},
    {"MPEG-2 I 256k 24k padded", {0xFF, 0xF7, 0xE6, 0x04}, true, 2, 1, 256, 24000, 2, 516, 384},
    {"free format refused", {0xFF, 0xFB, 0x00, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    {"bitrate 15 refused", {0xFF, 0xFB, 0xF0, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    {"rate 3 refused", {0xFF, 0xFB, 0x9C, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    {"layer 0 refused", {0xFF, 0xF9, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    {"version 01 refused", {0xFF, 0xEB, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    {"emphasis 2 refused", {0xFF, 0xFB, 0x90, 0x66}, false, 0, 0, 0, 0, 0, 0, 0},
    {"no sync", {0xFF, 0x7B, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SMP3Header h{};
    ASSERT_EQ(MP3_ParseHeader(c.b, 4, &h), c.valid);
    EXPECT_FALSE(MP3_ParseHeader(c.b, 3, &h)) << "three bytes are not a header";
    if (!c.valid)
      continue;
    MP3_ParseHeader(c.b, 4, &h);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.bitrate, c.bitrate);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.frameBytes, c.frameBytes);
    EXPECT_EQ(h.samples, c.samples);
  }
}

// MPEG-1 Layer I counts its bitrate in steps of 32 kbit/s: index k is 32 x k.
TEST(MP3Header, LayerOneBitratesAreMultiplesOf32)
{
  for (uint8_t k = 1; k < 15; k++)
  {
    const uint8_t b[4] = {0xFF, 0xFF, uint8_t(k << 4 | 0x04), 0x04}; // 48 kHz
    SMP3Header h{};
    ASSERT_TRUE(MP3_ParseHeader(b, 4, &h)) << int(k);
    EXPECT_EQ(h.bitrate, 32u * k);
    EXPECT_EQ(h.frameBytes, (12 * 32 * k * 1000 / 48000) * 4);
  }
}

// `count` frames of MPEG-1 III 128k 48k (384 bytes, zero data) after `junk`.
std::vector<uint8_t> Frames(std::vector<uint8_t> junk, uint32_t count)
{
  for (uint32_t f = 0; f < count; f++)
  {
    const size_t at = junk.size();
    junk.resize(at + 384, 0);
    junk[at] = 0xFF, junk[at + 1] = 0xFB, junk[at + 2] = 0x94, junk[at + 3] = 0x00;
  }
  return junk;
}

TEST(MP3Header, FindingFramesPastJunk)
{
  std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}; // 128 bytes of tag
  std::vector<uint8_t> tag(128, 0xFF); // a tag full of false syncs
  id3.insert(id3.end(), tag.begin(), tag.end());
  std::vector<uint8_t> falseSync = {0x00, 0xFF, 0xFB, 0x94, 0x00, 0x11, 0x22}; // no frame follows it
  const std::vector<uint8_t> oneFrame = Frames({}, 1);
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    bool found;
    size_t offset;
  };
  const Case cases[] = {
    {"frame at once", Frames({}, 2), true, 0},
    {"after an ID3v2 tag", Frames(id3, 2), true, 138},
    {"after garbage", Frames({1, 2, 3}, 2), true, 3},
    {"false sync skipped", Frames(falseSync, 2), true, 7},
    {"single frame at the end", Frames({9}, 1), true, 1},
    {"frame cut short", std::vector<uint8_t>(oneFrame.begin(), oneFrame.end() - 1), false, 0},
    {"no frame", std::vector<uint8_t>(1000, 0x55), false, 0},
    {"empty", {}, false, 0},
    {"tag claiming more than the data", {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    size_t offset = 99;
    SMP3Header h{};
    ASSERT_EQ(MP3_FindFrame(c.bytes.data(), c.bytes.size(), &offset, &h), c.found);
    if (c.found)
    {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(h.frameBytes, 384u);
    }
  }
}

TEST(MP3Decode, EqualsMpg123WithoutGaplessAndCountsFrames)
{
  struct Case
  {
    const char* name;
    const char* lameExtra;
    uint32_t junk; // bytes before the first frame
  };
  static constexpr Case kCases[] = {
    {"plain", "", 0},
    {"with ID3 tags", "--add-id3v2 --pad-id3v2-size 300 --tt zorvane --ta test", 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const SStream s = MakeStream(std::string("eq48_") + (c.junk ? "id3" : "plain"), 48000, 1.0, 128, false,
                                 c.lameExtra);
    ASSERT_FALSE(s.mp3.empty());
    EXPECT_EQ(s.mp3[0] == 'I', c.junk != 0);
    const std::string raw = s.path + ".raw";
    const std::vector<int16_t> reference =
      RawValues("mpg123 --no-gapless -q -s " + s.path + " > " + raw, raw); // stereo, 48 kHz
    ASSERT_EQ(reference.size() % 2304, 0u);
    const uint32_t referenceFrames = uint32_t(reference.size() / 2304);

    CZorvaneMP3Context ctx(ShareBytes(s.mp3), s.mp3.size(), kMP3InitPending);
    // Each 48 kHz frame adds 2304 values and 24000 us; the frame's bytes count the tag before it.
    RenderAll(ctx, 1152);
    EXPECT_EQ(ctx.m_position, 24000.0);
    EXPECT_EQ(ctx.Buffered(), 0u);
    EXPECT_EQ(ctx.FrameInfo().sampleRate, 48000);
    EXPECT_EQ(ctx.FrameInfo().channels, 2);
    EXPECT_EQ(ctx.FrameInfo().frameBytes, ctx.FrameInfo().frameOffset + 384);
    EXPECT_EQ(ctx.m_offset, uint64_t(ctx.FrameInfo().frameBytes));
    EXPECT_EQ(ctx.FrameInfo().frameOffset > 0, c.junk != 0);

    // The rest: our first frame is lame's Info frame, decoded as data (silence), which the
    // program skips; after it the values are the same.
    std::vector<int16_t> ours = RenderAll(ctx, (referenceFrames + 5) * 1152);
    EXPECT_GE(ctx.m_offset, ctx.m_size);
    EXPECT_EQ(ctx.m_position, 24000.0 * (referenceFrames + 1));
    ASSERT_GE(ours.size(), reference.size());
    for (size_t i = 0; i < reference.size(); i++)
      ASSERT_EQ(ours[i], reference[i]) << "value " << i;
    for (size_t i = reference.size(); i < ours.size(); i++)
      ASSERT_EQ(ours[i], 0) << "silence after the end, value " << i;
    std::remove(s.path.c_str());
  }
}

TEST(MP3Decode, CloseToSoxsOwnDecoder)
{
  const SStream s = MakeStream("snr", 48000, 1.0, 256);
  const std::string raw = s.path + ".sox.raw";
  const std::vector<int16_t> other =
    RawValues("sox -t mp3 " + s.path + " -t raw -r 48000 -c 2 -b 16 -e signed-integer " + raw + " 2>/dev/null", raw);
  CZorvaneMP3Context ctx(ShareBytes(s.mp3), s.mp3.size(), kMP3InitPending);
  const std::vector<int16_t> ours = RenderAll(ctx, 60 * 1152);
  // Align by the shift (whole stereo samples) that matches best, then compare the middle part.
  double best = 0.0;
  for (int shift = -3000; shift <= 3000; shift++)
  {
    double signal = 0.0, noise = 0.0;
    for (size_t i = 20000; i < 80000; i++)
    {
      const long j = long(i) + 2L * shift;
      if (j < 0 || size_t(j) >= other.size() || i >= ours.size())
        continue;
      signal += double(other[size_t(j)]) * other[size_t(j)];
      const double d = double(ours[i]) - other[size_t(j)];
      noise += d * d;
    }
    if (noise > 0 && signal > 0)
      best = std::max(best, 10.0 * std::log10(signal / noise));
    else if (signal > 0)
      best = 200.0;
  }
  EXPECT_GT(best, 60.0);
  std::remove(s.path.c_str());
}

TEST(MP3Decode, ResampledRatesAndSeek)
{
  struct Case
  {
    const char* name;
    uint32_t rate, bitrate;
    uint32_t samplesPerFrame;
    uint32_t firstValues; // one frame at 48 kHz
  };
  static constexpr Case kCases[] = {
    {"44.1 kHz", 44100, 128, 1152, 2508},
    {"22.05 kHz", 22050, 64, 576, 2508},
    {"8 kHz", 8000, 16, 576, 6912},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const SStream s = MakeStream("rate" + std::to_string(c.rate), c.rate, 3.0, c.bitrate);
    CZorvaneMP3Context ctx(ShareBytes(s.mp3), s.mp3.size(), kMP3InitPending);
    RenderAll(ctx, 1);
    EXPECT_EQ(ctx.FrameInfo().sampleRate, int32_t(c.rate));
    EXPECT_EQ(ctx.Buffered() + 2, c.firstValues);
    EXPECT_NEAR(ctx.m_position, c.samplesPerFrame * 1e6 / c.rate, 1e-6);
    // The largest request buffers values beyond 0x9000 without running past the buffer.
    RenderAll(ctx, 0x4800);
    RenderAll(ctx, 0x4800);
    std::remove(s.path.c_str());
  }

  // A seek to 2.5 s at 44.1 kHz passes 95 frames (to 2481632.65 us) and skips 810 samples of the
  // 96th; after the render the position is that frame's end.
  const SStream s = MakeStream("seek", 44100, 3.0, 128);
  CZorvaneMP3Context ctx(ShareBytes(s.mp3), s.mp3.size(), kMP3InitPending);
  ctx.Seek(2500000.0);
  EXPECT_EQ(ctx.m_position, 2500000.0);
  RenderAll(ctx, 10);
  EXPECT_NEAR(ctx.m_position, 96 * 1152 * 1e6 / 44100, 1e-3);
  // 342 samples were left of the frame: 2 x 342 x 48000 / 44100 + 0.5 = 744 values, 20 taken.
  EXPECT_EQ(ctx.Buffered(), 744u - 20u);
  RenderAll(ctx, 1000); // the seek is done: decoding goes on with the next frame
  EXPECT_NEAR(ctx.m_position, 97 * 1152 * 1e6 / 44100, 1e-3);

  // Beyond the end: the offset reaches the size, the position is the stream's length.
  CZorvaneMP3Source far(ShareBytes(s.mp3), s.mp3.size(), false, 0);
  far.Seek(1e12);
  std::vector<int16_t> out(200, 0x5555);
  far.Render(out.data(), 100);
  EXPECT_TRUE(far.IsFinished());
  EXPECT_GT(far.GetPosition(), 3e6);
  EXPECT_LT(far.GetPosition(), 3.1e6);
  for (int16_t v : out)
    ASSERT_EQ(v, 0);
  std::remove(s.path.c_str());
}

TEST(MP3Source, MonoGarbageAndLoop)
{
  // A mono stream decodes nothing and never ends.
  const SStream mono = MakeStream("mono", 48000, 0.5, 64, true);
  CZorvaneMP3Source m(ShareBytes(mono.mp3), mono.mp3.size(), false, 0);
  std::vector<int16_t> out(4800, 0x5555);
  m.Render(out.data(), 2400);
  for (int16_t v : out)
    ASSERT_EQ(v, 0);
  EXPECT_FALSE(m.IsFinished());
  std::remove(mono.path.c_str());

  // Garbage is passed as one decode without samples and ends the stream; looping on it gives
  // silence instead of restarting for ever.
  const std::vector<uint8_t> garbage(5000, 0x42);
  for (bool loop : {false, true})
  {
    CZorvaneMP3Source g(ShareBytes(garbage), garbage.size(), loop, 0);
    std::fill(out.begin(), out.end(), int16_t(0x5555));
    g.Render(out.data(), 2400);
    for (int16_t v : out)
      ASSERT_EQ(v, 0);
    EXPECT_EQ(g.IsFinished(), !loop);
  }
  CZorvaneMP3Source empty(nullptr, 100, true, 0);
  empty.Render(out.data(), 2400);
  EXPECT_TRUE(empty.IsFinished());

  // A looping stream carries on with its start right after its end, in the same render.
  const SStream s = MakeStream("loop", 48000, 0.1, 128);
  CZorvaneMP3Context once(ShareBytes(s.mp3), s.mp3.size(), kMP3InitPending);
  const std::vector<int16_t> single = RenderAll(once, 48000);
  size_t length = single.size();
  while (length > 0 && single[length - 1] == 0)
    length--;
  length = (length + 2303) / 2304 * 2304; // whole frames
  CZorvaneMP3Source looping(ShareBytes(s.mp3), s.mp3.size(), true, 0);
  std::vector<int16_t> twice(length * 2);
  looping.Render(twice.data(), uint32_t(length)); // 2 x length values: two passes
  ASSERT_LT(length, size_t(0x4800)) << "one render";
  for (size_t i = 0; i < length; i++)
  {
    ASSERT_EQ(twice[i], single[i]) << i;
    ASSERT_EQ(twice[length + i], single[i]) << "second pass, value " << i;
  }
  EXPECT_FALSE(looping.IsFinished());
  std::remove(s.path.c_str());
}

} // namespace
