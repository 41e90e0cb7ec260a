// Spatial audio: set blobs and their checks, derived sets, angles and fall-off, panning, and the
// convolution against a direct time-domain convolution in doubles.
#include "host/audio/audio_sources.h"
#include "host/audio/spatial.h"

#include "host/media/zlib_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// Builds small head-response sets in memory, registers them with the spatial audio code and checks
// the indices, angles, gains and samples that come back. A layout goes through a table of floats
// to a blob of header plus payload, and the same table then feeds a plain convolution in doubles
// that the engine's output is compared with. The set list, the hooks and the listener are
// process-wide, so the fixture resets them around each test and set indices count from 0 again.
// The hooks read two file-level variables, which tests change to switch spatial audio or supply a
// default set. Output is interleaved left and right.
struct SBlobLayout
{
  uint32_t length = 16, azimuths = 4, elevations = 1, rate = 48000;
  float azMin = 0.0f, azMax = 360.0f, elMin = 0.0f, elMax = 10.0f;
  bool compress = false;
};

// The response of grid point (e, a), channel c: a short decaying wiggle whose shape depends on
// all three, so a wrong pair shows in the output.
float ResponseValue(uint32_t e, uint32_t a, uint32_t c, uint32_t s)
{
  return float(std::sin(0.7 * s + a + 2.0 * e + 1.5 * c) * std::exp(-0.15 * s) * (0.6 + 0.1 * a));
}

// Values lie by elevation, then azimuth, then channel, then sample, so one grid point is a run of
// L left values followed by L right ones. With L = 16 the pair of point (0, 1) starts at float 32
// and its right half at 48. The convolution tests index the table by this same rule, so a change
// of order has to be made there too.
std::vector<float> Table(const SBlobLayout& layout, const std::function<float(uint32_t, uint32_t, uint32_t, uint32_t)>& f)
{
  std::vector<float> t(size_t(layout.length) * layout.azimuths * layout.elevations * 2);
  for (uint32_t e = 0; e < layout.elevations; ++e)
    for (uint32_t a = 0; a < layout.azimuths; ++a)
      for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t s = 0; s < layout.length; ++s)
          t[((size_t(e) * layout.azimuths + a) * 2 + c) * layout.length + s] = f(e, a, c, s);
  return t;
}

// The header is written last because its stored size is known only after the optional packing. No
// separate flag is set for packing: a raw payload has equal stored and raw sizes, and that is all
// the header says about it. The table must match the layout's counts, since the raw size is taken
// from the table and the counts from the layout.
std::vector<uint8_t> MakeBlob(const SBlobLayout& layout, const std::vector<float>& table)
{
  SAudioIRSetHeader h;
  h.magic = kHrirMagic;
  h.version = kHrirVersion;
  h.length = layout.length;
  h.azimuthCount = layout.azimuths;
  h.elevationCount = layout.elevations;
  h.sampleRate = layout.rate;
  h.azimuthMin = layout.azMin;
  h.azimuthMax = layout.azMax;
  h.elevationMin = layout.elMin;
  h.elevationMax = layout.elMax;
  h.rawSize = table.size() * 4;
  std::vector<uint8_t> data(table.size() * 4);
  std::memcpy(data.data(), table.data(), data.size());
  if (layout.compress)
  {
    // Deflate can make short or noisy data longer than its input, so the buffer has 1024 bytes to
    // spare and is cut to the returned length afterwards.
    std::vector<uint8_t> packed(data.size() + 1024);
    const int64_t n = Zlib_Deflate(packed.data(), data.data(), data.size(), 9, 15, packed.size());
    EXPECT_GT(n, 0);
    packed.resize(size_t(n));
    data = packed;
  }
  h.storedSize = data.size();
  std::vector<uint8_t> blob(kHrirHeaderBytes);
  Hrir_WriteHeader(h, blob.data());
  blob.insert(blob.end(), data.begin(), data.end());
  return blob;
}

std::vector<uint8_t> MakeBlob(const SBlobLayout& layout)
{
  return MakeBlob(layout, Table(layout, ResponseValue));
}

// Returns the set's index, or -1 when the blob is refused. Rate 0 keeps the blob's own rate, so
// for a 48000 Hz blob it finds the same set as asking for 48000.
int32_t Register(const std::vector<uint8_t>& blob, uint32_t rate = 0)
{
  return Audio_LoadHRIRSet(blob.data(), uint32_t(blob.size()), rate);
}

// Give T explicitly: it fixes how many bytes are overwritten, and a plain literal would write an
// int where a 64-bit size belongs. The copy goes through memcpy because offsets such as 44 and 52
// are not aligned for eight bytes. The offset plus the size of T must lie inside the blob.
template<typename T> void Poke(std::vector<uint8_t>& blob, size_t offset, T v)
{
  std::memcpy(blob.data() + offset, &v, sizeof v);
}

// The hook reads this on each call, so HostApi_IsSpatialAudioEnabled follows a change at once.
// Tests that need the mixer or the default set to react also call Audio_RefreshSpatialSwitch after
// changing it.
bool s_spatialOn = false;

class SpatialTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Drops sets and sounds left by an earlier test; the tests expect their first set to get index
    // 0.
    Audio_Shutdown();
    s_spatialOn = false;
    SAudioMixerHooks hooks;
    // The lambda can do without a capture because the flag has static storage, which also keeps it
    // valid for as long as the hook is installed.
    hooks.spatialSetting = [] { return s_spatialOn ? 1 : 0; };
    AudioMixer_SetHooks(hooks);
    Audio_RefreshSpatialSwitch();
    // With the listener at the origin and these axes, a sound at +x is ahead and one at +y is to
    // the right. The positions in all the tests below rely on this.
    const float origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    Audio_SetListener(origin, x, y, z);
  }
  void TearDown() override
  {
    Audio_Shutdown();
    // Empty hooks keep later tests in the same program from calling back into this file's state.
    AudioMixer_SetHooks({});
  }
};

// Each case spoils one good blob in its own way and must get -1. The offsets are byte positions in
// the stored header, written here as plain numbers, so moving a header field means updating them.
// The good blob has L = 16, A = 4, E = 1 and a raw size of 16 x 4 x 1 x 8 = 512 bytes.
TEST_F(SpatialTest, BlobChecks)
{
  const SBlobLayout good;
  struct Case
  {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const Case kCases[] = {
      {"75 bytes", [](std::vector<uint8_t>& b) { b.resize(75); }},
      {"wrong magic", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 0, 0xB19A5598); }},
      {"version 2", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 4, 2); }},
      {"L = 4097", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 8, 4097); }},
      {"L = 0", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 8, 0); }},
      {"A = 0", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 12, 0); }},
      {"E = 0", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 16, 0); }},
      {"rate 0", [](std::vector<uint8_t>& b) { Poke<uint32_t>(b, 20, 0); }},
      {"reversed azimuths", [](std::vector<uint8_t>& b) { Poke<float>(b, 28, 400.0f); }},
      {"empty elevations", [](std::vector<uint8_t>& b) { Poke<float>(b, 40, 0.0f); }},
      {"azimuth not a number", [](std::vector<uint8_t>& b) { Poke<float>(b, 32, NAN); }},
      {"stored size beyond the blob", [](std::vector<uint8_t>& b) { Poke<uint64_t>(b, 44, b.size() - 75); }},
      {"raw size not L x A x E x 8", [](std::vector<uint8_t>& b) { Poke<uint64_t>(b, 52, 16 * 4 * 8 - 8); }},
      {"huge counts",
       [](std::vector<uint8_t>& b)
       {
         // Both counts at 2^32 - 1 push L x A x E x 8 beyond 64 bits, so a size check that
         // multiplies without guarding against wrap-around would compare a meaningless product.
         Poke<uint32_t>(b, 12, 0xFFFFFFFF);
         Poke<uint32_t>(b, 16, 0xFFFFFFFF);
         Poke<uint64_t>(b, 52, 0);
       }},
      {"raw size above the cap",
       [](std::vector<uint8_t>& b)
       {
         // Here the counts and the raw size agree: 4096 x 4096 x 8 = 134217728 bytes. The product
         // check has nothing to object to, which leaves the size itself as a ground for refusal.
         Poke<uint32_t>(b, 8, 4096);
         Poke<uint32_t>(b, 12, 4096);
         Poke<uint64_t>(b, 52, uint64_t(4096) * 4096 * 8);
       }},
      {"stored stream that is not zlib",
       [](std::vector<uint8_t>& b)
       {
         // A stored size of 100 differs from the raw 512, so the payload is no longer plain
         // floats. The low four bits of a zlib stream's first byte name the method and must be 8
         // for deflate; 0x12 has 2 there.
         Poke<uint64_t>(b, 44, 100);
         b[kHrirHeaderBytes] = 0x12;
       }},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Each case starts from a new blob, so damage from one case cannot hide what the next one
    // checks.
    std::vector<uint8_t> blob = MakeBlob(good);
    c.spoil(blob);
    EXPECT_EQ(Register(blob), -1);
  }
  // A zlib stream that inflates to less than the raw size.
  SBlobLayout packed = good;
  packed.compress = true;
  std::vector<uint8_t> blob = MakeBlob(packed);
  // Both the count and the raw size are raised, to 2 and 1024 bytes, so the header agrees with
  // itself and the shortage shows only once the stream has been inflated to its 512 bytes.
  Poke<uint64_t>(blob, 52, uint64_t(16) * 4 * 2 * 8); // claims a second elevation
  Poke<uint32_t>(blob, 16, 2);
  EXPECT_EQ(Register(blob), -1);
  // None of the refusals may leave a half-made set behind, or the indices expected next would be
  // shifted.
  EXPECT_EQ(Spatial_GetSetCount(), 0u);

  EXPECT_EQ(Register(MakeBlob(good)), 0);
  EXPECT_EQ(Register(MakeBlob(packed)), 1); // the same floats stored raw or packed differ as blobs
  EXPECT_EQ(Register(MakeBlob(packed)), 1);
  EXPECT_EQ(Spatial_GetSetCount(), 2u);
}

TEST_F(SpatialTest, SetsAreFoundAgainAndDerivedOncePerRate)
{
  struct Case
  {
    uint32_t length, fftSize;
  };
  // The transform size is the smallest power of two strictly above the length: 200 gives 256, but
  // 128 also gives 256 rather than 128, and 1 gives 2.
  static constexpr Case kSizes[] = {{128, 256}, {200, 256}, {256, 512}, {1, 2}};
  for (const Case& c : kSizes)
  {
    SBlobLayout layout;
    layout.length = c.length;
    const int32_t index = Register(MakeBlob(layout));
    ASSERT_GE(index, 0);
    SAudioIRInfo info;
    ASSERT_TRUE(Spatial_GetSetInfo(index, &info));
    EXPECT_EQ(info.fftSize, c.fftSize) << c.length;
  }
  // Clears the four sets made above so that the indices below start at 0.
  Audio_Shutdown();
  SBlobLayout layout;
  layout.length = 128;
  const std::vector<uint8_t> blob = MakeBlob(layout);
  EXPECT_EQ(Register(blob), 0);
  EXPECT_EQ(Register(blob, 48000), 0);
  EXPECT_EQ(Register(blob, 44100), 1);
  EXPECT_EQ(Register(blob, 44100), 1);
  EXPECT_EQ(Register(blob), 0);
  // A null blob with a rate still goes through the derivation: the default is set 0, and its 44100
  // Hz version already exists as set 1.
  EXPECT_EQ(Audio_LoadHRIRSet(nullptr, 0, 44100), 1); // the default set is set 0 once one exists
  SAudioIRInfo derived;
  ASSERT_TRUE(Spatial_GetSetInfo(1, &derived));
  EXPECT_EQ(derived.length, 118u); // (uint32)(44100 / 48000 x 128 + 0.5)
  EXPECT_EQ(derived.fftSize, 128u);
  EXPECT_EQ(derived.sampleRate, 44100u);
  EXPECT_EQ(derived.key, 0u);
  EXPECT_EQ(Spatial_GetSetCount(), 2u);
  EXPECT_FALSE(Spatial_GetSetInfo(2, &derived));
  EXPECT_FALSE(Spatial_GetSetInfo(-1, &derived));

  // A rate whose IR length would pass 4096 is refused: its tail would overflow callers' room.
  SBlobLayout longSet;
  // One azimuth and one elevation keep the table at 8192 floats even with the longest allowed
  // response.
  longSet.length = 4096;
  longSet.azimuths = 1;
  const std::vector<uint8_t> longBlob = MakeBlob(longSet);
  EXPECT_EQ(Register(longBlob), 2);
  EXPECT_EQ(Register(longBlob, 47990), 3); // 4095 samples
  // Doubling the rate would need 8192 samples. The next line fails at the other end: 4096 / 48000
  // + 0.5 is about 0.585, which truncates to a length of 0.
  EXPECT_EQ(Register(longBlob, 96000), -1);
  EXPECT_EQ(Register(longBlob, 1), -1); // below one sample
}

TEST_F(SpatialTest, AnglesAndFallOff)
{
  struct AngleCase
  {
    const char* name;
    float d[3];
    float azimuth, elevation;
  };
  // The vector points from the sound to the listener, so a sound ahead has a negative x. Azimuth
  // comes from the arc cosine of -x, with the sign of y choosing between the angle and 360 minus
  // it; straight above and zero distance both have x = 0 and so give 90. A vector longer than 1
  // must be clamped, since the arc cosine of 2 is not a number.
  static constexpr AngleCase kAngles[] = {
      {"ahead", {-1, 0, 0}, 0.0f, 0.0f},
      {"left", {0, 1, 0}, 90.0f, 0.0f},
      {"behind", {1, 0, 0}, 180.0f, 0.0f},
      {"right", {0, -1, 0}, 270.0f, 0.0f},
      {"above", {0, 0, -1}, 90.0f, 90.0f},
      {"zero distance", {0, 0, 0}, 90.0f, 0.0f},
      {"longer than a unit vector", {-2, 0, 0}, 0.0f, 0.0f},
  };
  for (const AngleCase& c : kAngles)
  {
    float az = -1, el = -1;
    Spatial_Angles(c.d, &az, &el);
    EXPECT_NEAR(az, c.azimuth, 1e-3) << c.name;
    EXPECT_NEAR(el, c.elevation, 1e-3) << c.name;
  }
  struct GainCase
  {
    float radius;
    uint8_t quadratic;
    float distance, gain;
  };
  // Inside the radius the linear gain is 1 - distance / radius, so 5 of 10 gives 0.5, and the
  // quadratic form squares that to 0.25. Beyond the radius the gain is 0 rather than negative. A
  // radius of zero or less means no fall-off, which also avoids dividing by it.
  static constexpr GainCase kGains[] = {
      {10, 1, 5, 0.25f}, {10, 0, 5, 0.5f}, {10, 1, 20, 0.0f}, {0, 1, 50, 1.0f}, {10, 1, 0, 1.0f}, {-10, 1, 5, 1.0f},
  };
  for (const GainCase& c : kGains)
  {
    SAudioSpatialParam p;
    p.radius = c.radius;
    p.quadraticFalloff = c.quadratic;
    EXPECT_FLOAT_EQ(Spatial_DistanceGain(p, c.distance), c.gain) << c.radius << " " << c.distance;
  }
}

// A wave source at a position, mixed once; returns the first frames of the pull.
std::vector<int16_t> MixPlaced(const SAudioSpatialParam& p, int16_t value, uint32_t frames)
{
  // The array form of shared_ptr releases the buffer with delete[], and shared ownership lets the
  // player hold the samples beyond this function. Each mono frame takes two bytes.
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[size_t(frames) * 2]);
  for (uint32_t i = 0; i < frames; ++i)
    std::memcpy(bytes.get() + 2 * i, &value, 2);
  Audio_PlayWave(bytes, uint64_t(frames) * 2, false, &p, 0);
  std::vector<int16_t> out(size_t(frames) * 2);
  AudioMixer_MixSources(out.data(), frames, 48000);
  return out;
}

TEST_F(SpatialTest, SoundsWithoutASetArePanned)
{
  struct Case
  {
    const char* name;
    float position[3];
    float gain;
    int16_t left, right;
  };
  // Without a set the direction splits the sample linearly between the channels: straight to one
  // side gives 10000 and 0, ahead gives 5000 each, and doubling the gain restores 10000 on both. A
  // position or gain that is not finite must give silence, not a converted garbage value.
  static constexpr Case kCases[] = {
      {"to the right", {0, 5, 0}, 1.0f, 0, 10000},
      {"to the left", {0, -5, 0}, 1.0f, 10000, 0},
      {"ahead", {5, 0, 0}, 1.0f, 5000, 5000},
      {"ahead at double gain", {5, 0, 0}, 2.0f, 10000, 10000},
      {"position not a number", {NAN, 0, 0}, 1.0f, 0, 0},
      {"infinite gain", {5, 0, 0}, INFINITY, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Removes the previous case's sound, which would otherwise be able to add to this mix.
    Audio_Shutdown();
    SAudioSpatialParam p;
    std::copy(c.position, c.position + 3, p.position);
    p.gain = c.gain;
    // The previous gain equals the current one, so the first frame, which is the one checked, has
    // no gain change to pass through.
    p.prevGain = c.gain;
    p.setIndex = 5; // beyond the list: no set
    const std::vector<int16_t> out = MixPlaced(p, 10000, 4);
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[1], c.right);
  }
}

// Direct convolution in doubles of the mono input with a pair, scaled as the engine scales.
std::vector<double> Direct(const std::vector<int16_t>& mono, const float* response, uint32_t length, uint32_t span)
{
  std::vector<double> y(span, 0.0);
  // The condition s <= k keeps the unsigned k - s from wrapping, and input past the end counts as
  // silence, which produces the tail. With 7 input samples and L = 16, output 20 is built from s =
  // 14 and 15 alone.
  for (uint32_t k = 0; k < span; ++k)
    for (uint32_t s = 0; s < length && s <= k; ++s)
      if (k - s < mono.size())
        y[k] += double(mono[k - s]) * response[s];
  return y;
}

// The record is passed by reference because the engine remembers the last pair in it and
// crossfades from that on the next call. The output has room for the longest tail and is filled
// with 0x5555, so values that the call left alone can be told from written ones.
std::vector<int16_t> Spatialize(SAudioSpatialParam& p, const std::vector<int16_t>& mono, int32_t* tail)
{
  std::vector<int16_t> out(mono.size() * 2 + kSpatialTailValues, 0x5555);
  Audio_SpatializeMono(out.data(), tail, &p, mono.data(), uint32_t(mono.size()));
  return out;
}

// The peaks add up to at most 15000, which fits 16 bits, and the two frequencies keep neighbouring
// samples different enough for a shifted result to show.
std::vector<int16_t> TestSignal(uint32_t count)
{
  std::vector<int16_t> m(count);
  for (uint32_t i = 0; i < count; ++i)
    m[i] = int16_t(12000 * std::sin(0.31 * i) + 3000 * std::cos(2.1 * i));
  return m;
}

TEST_F(SpatialTest, ConvolutionMatchesDirectConvolution)
{
  const SBlobLayout layout; // L = 16, N = 32, four azimuths, one elevation from 0 to 10 degrees
  const std::vector<float> table = Table(layout, ResponseValue);
  ASSERT_EQ(Register(MakeBlob(layout, table)), 0);
  struct Case
  {
    const char* name;
    float position[3];
    uint32_t a; // the grid column straight on
  };
  // Four columns over 360 degrees stand 90 apart, so these directions land exactly on columns 0, 1
  // and 2 and no interpolation enters the comparison.
  static constexpr Case kCases[] = {{"ahead", {5, 0, 0}, 0}, {"left", {0, -5, 0}, 1}, {"behind", {-5, 0, 0}, 2}};
  // Of the three lengths, 50 is not a multiple of the response length, 48 is, and 7 is shorter
  // than it, so full, partial and lone short blocks all occur. The tail length must not depend on
  // which one it is.
  for (const Case& c : kCases)
    for (uint32_t count : {50u, 48u, 7u})
    {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(count));
      SAudioSpatialParam p;
      p.setIndex = 0;
      std::copy(c.position, c.position + 3, p.position);
      const std::vector<int16_t> mono = TestSignal(count);
      int32_t tail = -1;
      const std::vector<int16_t> out = Spatialize(p, mono, &tail);
      EXPECT_EQ(tail, 32);
      // The convolution itself has count + 15 frames; the engine writes one more, for which the
      // direct sum is 0.
      const uint32_t span = count + 16;
      const float* pair = table.data() + size_t(c.a) * 2 * 16;
      const std::vector<double> left = Direct(mono, pair, 16, span);
      const std::vector<double> right = Direct(mono, pair + 16, 16, span);
      for (uint32_t k = 0; k < span; ++k)
      {
        // Each value is truncated once per overlapping block: at most two blocks overlap.
        ASSERT_LE(std::fabs(out[2 * k] - left[k]), 2.0) << k;
        ASSERT_LE(std::fabs(out[2 * k + 1] - right[k]), 2.0) << k;
      }
      EXPECT_EQ(out[2 * span], 0x5555); // nothing beyond the span
    }
}

TEST_F(SpatialTest, PairInterpolationIsPlanarAndDoesNotWrap)
{
  // Each grid point's pair is one impulse whose height names the point: 0.1 x (a + 1) + e, the
  // right channel negated.
  SBlobLayout layout;
  layout.elevations = 2;
  layout.elMax = 40.0f;
  const auto impulse = [](uint32_t e, uint32_t a, uint32_t c, uint32_t s)
  {
    // Point (0, 0) gets 0.1, (0, 1) gets 0.2 and (1, 0) gets 1.1, so a single output value tells
    // which points were mixed and how strongly.
    const float h = 0.1f * float(a + 1) + float(e);
    return s == 0 ? (c ? -h : h) : 0.0f;
  };
  ASSERT_EQ(Register(MakeBlob(layout, Table(layout, impulse))), 0);
  struct Case
  {
    const char* name;
    double azimuth, elevation; // degrees
    float height;
  };
  // Columns are 90 degrees apart and rows 40 / 2 = 20, so 67.5 and 15 both fall three quarters of
  // the way along. The first sum is 0.925. At 350 degrees, position 3.89, the last column's 0.4 is
  // used unmixed; blending towards column 0 would pull it down to about 0.13.
  const Case kCases[] = {
      // fh = fr = 0.75: weights -0.5, 0.75, 0.75 over (0, 0), (0, 1), (1, 0).
      {"weight goes negative", 67.5, 15.0, -0.5f * 0.1f + 0.75f * 0.2f + 0.75f * 1.1f},
      {"on a grid point", 90.0, 0.0, 0.2f},
      {"last column does not wrap to the first", 350.0, 0.0, 0.4f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const double az = c.azimuth * M_PI / 180.0, el = c.elevation * M_PI / 180.0;
    // d = listener - sound: -d.x = cos(azimuth), -d.z = sin(elevation), d.y >= 0 (left side).
    double dx = -std::cos(az), dz = -std::sin(el);
    // Makes the vector one unit long, so its x and z alone carry the two angles. The max guards
    // against a tiny negative remainder from rounding, whose square root would not be a number.
    // The sign of y then picks the side, which separates 350 degrees from 10.
    double dy = std::sqrt(std::max(0.0, 1.0 - dx * dx - dz * dz));
    if (c.azimuth > 180.0)
      dy = -dy;
    SAudioSpatialParam p;
    p.setIndex = 0;
    p.position[0] = float(-dx);
    p.position[1] = float(-dy);
    p.position[2] = float(-dz);
    // One sample of 16384 turns the first output frame into the pair's height times 16384: 0.2
    // gives about 3277. The remaining response values are zero, so later frames do not matter.
    const std::vector<int16_t> out = Spatialize(p, {16384}, nullptr);
    EXPECT_NEAR(out[0], c.height * 16384.0f, 2.0);
    EXPECT_NEAR(out[1], -c.height * 16384.0f, 2.0);
  }
}

TEST_F(SpatialTest, CrossfadeOnlyWhenThePairChanges)
{
  const SBlobLayout layout;
  const std::vector<float> table = Table(layout, ResponseValue);
  ASSERT_EQ(Register(MakeBlob(layout, table)), 0);
  const std::vector<int16_t> mono = TestSignal(40);
  const uint32_t span = 56;
  const std::vector<double> ahead = Direct(mono, table.data(), 16, span);
  const std::vector<double> left = Direct(mono, table.data() + 2 * 16, 16, span);
  SAudioSpatialParam p;
  p.setIndex = 0;
  p.position[0] = 5.0f;
  // Its output is ignored; the call is there to make the record remember the pair for straight
  // ahead.
  Spatialize(p, mono, nullptr);
  // Same place: no crossfade, the result is the pair's own.
  std::vector<int16_t> out = Spatialize(p, mono, nullptr);
  for (uint32_t k = 0; k < span; ++k)
    ASSERT_LE(std::fabs(out[2 * k] - ahead[k]), 2.0) << k;
  // Moved to the left: one block fades from the old pair's result to the new one over the span.
  p.position[0] = 0.0f;
  p.position[1] = -5.0f;
  out = Spatialize(p, mono, nullptr);
  for (uint32_t k = 0; k < span; ++k)
  {
    // At k = 0 the result is entirely the old pair's and at k = 28, half of 56, an even mix. The
    // allowance is 3 rather than 2 because blending two truncated results adds another rounding.
    const double want = ahead[k] + (left[k] - ahead[k]) * k / span;
    ASSERT_LE(std::fabs(out[2 * k] - want), 3.0) << k;
  }
  // The previous call stored the new pair, so the same position gives the left pair from the first
  // frame, with no fade.
  out = Spatialize(p, mono, nullptr);
  for (uint32_t k = 0; k < span; ++k)
    ASSERT_LE(std::fabs(out[2 * k] - left[k]), 2.0) << k;
}

TEST_F(SpatialTest, SpatializeMonoRefusals)
{
  ASSERT_EQ(Register(MakeBlob(SBlobLayout())), 0);
  SAudioSpatialParam p;
  const std::vector<int16_t> mono = TestSignal(8);
  struct Case
  {
    const char* name;
    int32_t setIndex;
    float x;
    int32_t tail;
    int16_t first;
  };
  // An unusable set index leaves the output untouched and reports no tail. A bad position with a
  // valid set still writes: silence, with the usual tail of 32, so a caller that adds the tail in
  // gets defined values.
  const Case kCases[] = {
      {"negative set", -1, 5.0f, 0, 0x5555},
      {"set beyond the list", 1, 5.0f, 0, 0x5555},
      {"position not a number", 0, NAN, 32, 0},
  };
  for (const Case& c : kCases)
  {
    p.setIndex = c.setIndex;
    p.position[0] = c.x;
    int32_t tail = -1;
    const std::vector<int16_t> out = Spatialize(p, mono, &tail);
    EXPECT_EQ(tail, c.tail) << c.name;
    EXPECT_EQ(out[0], c.first) << c.name;
  }
  int32_t tail = -1;
  Audio_SpatializeMono(nullptr, &tail, &p, mono.data(), 8);
  EXPECT_EQ(tail, 0);
  // With every pointer null the call simply has to return.
  Audio_SpatializeMono(nullptr, nullptr, nullptr, nullptr, 8);
  EXPECT_EQ(HostApi_GetSpatialTailLength(), 16384u);
}

TEST_F(SpatialTest, MixerCarriesTheTailIntoLaterBlocks)
{
  // Every pair delays by 15 samples: an impulse at frame 7 of the first block comes out at frame
  // 22, which is frame 6 of the third block of 8.
  SBlobLayout layout;
  ASSERT_EQ(Register(MakeBlob(layout, Table(layout, [](uint32_t, uint32_t, uint32_t c, uint32_t s)
                                          { return s == 15 ? (c ? 0.25f : 0.5f) : 0.0f; }))),
            0);
  // The trailing parentheses zero the 24 frames; the one nonzero sample sits at byte 14, which is
  // frame 7.
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[48]());
  const int16_t one = 20000;
  std::memcpy(bytes.get() + 14, &one, 2);
  SAudioSpatialParam p;
  p.setIndex = 0;
  p.position[0] = 5.0f;
  Audio_PlayWave(bytes, 48, false, &p, 0);
  // The buffer is reused without clearing. Frame 6 still holds the impulse when the fourth block
  // is mixed and must come out as 0, so the mix has to overwrite its output, not add to it.
  std::vector<int16_t> out(16);
  std::vector<int16_t> all;
  for (int block = 0; block < 4; ++block)
  {
    AudioMixer_MixSources(out.data(), 8, 48000);
    all.insert(all.end(), out.begin(), out.end());
  }
  for (size_t k = 0; k < all.size() / 2; ++k)
  {
    EXPECT_NEAR(all[2 * k], k == 22 ? 10000 : 0, 1.0) << k;
    EXPECT_NEAR(all[2 * k + 1], k == 22 ? 5000 : 0, 1.0) << k;
  }
}

TEST_F(SpatialTest, SwitchingSpatialOnUsesSetZeroForSoundsWithoutOne)
{
  const SBlobLayout layout;
  const std::vector<float> table = Table(layout, ResponseValue);
  // Registered before the switch is turned on, so that this set is number 0 and serves as the
  // default.
  ASSERT_EQ(Register(MakeBlob(layout, table)), 0);
  s_spatialOn = true;
  Audio_RefreshSpatialSwitch();
  SAudioSpatialParam p;
  p.position[0] = 5.0f;
  // The record's set index is left alone; it is the switch that sends the sound through set 0
  // instead of the panner. Straight ahead uses column 0, hence the start of the table in the
  // comparison.
  const std::vector<int16_t> out = MixPlaced(p, 1000, 8);
  const std::vector<double> direct = Direct(std::vector<int16_t>(8, 1000), table.data(), 16, 8);
  for (uint32_t k = 0; k < 8; ++k)
    EXPECT_LE(std::fabs(out[2 * k] - direct[k]), 2.0) << k;
}

TEST_F(SpatialTest, PlacementRecordEntries)
{
  SAudioSpatialParam* p = HostApi_CreateSpatialParam();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->gain, 1.0f);
  EXPECT_EQ(p->quadraticFalloff, 1);
  EXPECT_EQ(p->setIndex, -1);
  EXPECT_EQ(p->secondSetIndex, -1);
  EXPECT_EQ(p->prevGain, 1.0f);
  const float at[3] = {1, 2, 3};
  p->blend = 0.5f;
  HostApi_SetSpatialParam(p, at, 4, 10.0f, 0.5f);
  EXPECT_EQ(p->position[2], 3.0f);
  EXPECT_EQ(p->setIndex, 4);
  EXPECT_EQ(p->radius, 10.0f);
  EXPECT_EQ(p->gain, 0.5f);
  EXPECT_EQ(p->blend, 0.5f); // nothing else changes
  // A null position keeps the old coordinates, and the null record in the next call must be
  // ignored.
  HostApi_SetSpatialParam(p, nullptr, 1, 0.0f, 1.0f);
  EXPECT_EQ(p->position[2], 3.0f);
  HostApi_SetSpatialParam(nullptr, at, 1, 0.0f, 1.0f);
  HostApi_DestroySpatialParam(p);
  HostApi_DestroySpatialParam(nullptr);
  EXPECT_FALSE(HostApi_IsSpatialAudioEnabled());
  s_spatialOn = true;
  EXPECT_TRUE(HostApi_IsSpatialAudioEnabled());
}
} // namespace

namespace
{
// Owns the bytes that the hook hands out by pointer. Resizing or clearing it can invalidate that
// pointer, so it is changed only between registrations.
std::vector<uint8_t> s_hrirBuffer;

// Returning false when the buffer is empty says that no set was supplied, and the built-in one is
// used then. A buffer with bad contents is different: it is passed on and refused.
bool HrirBuffer(const void** data, uint32_t* size)
{
  if (s_hrirBuffer.empty())
    return false;
  *data = s_hrirBuffer.data();
  *size = uint32_t(s_hrirBuffer.size());
  return true;
}

class DefaultSetTest : public SpatialTest
{
protected:
  void SetUp() override
  {
    // The base set-up comes first because setting hooks replaces the whole table; the spatial
    // switch is therefore given again next to the new entry. The buffer outlives a single test and
    // is cleared here.
    SpatialTest::SetUp();
    SAudioMixerHooks hooks;
    hooks.spatialSetting = [] { return s_spatialOn ? 1 : 0; };
    hooks.defaultHRIR = HrirBuffer;
    AudioMixer_SetHooks(hooks);
    s_hrirBuffer.clear();
  }
};

// Sums in doubles because a few full-scale squares already exceed 32 bits. The frames asked for
// must all lie within the interleaved buffer.
double Energy(const std::vector<int16_t>& out, uint32_t channel, uint32_t frames)
{
  double e = 0.0;
  for (uint32_t k = 0; k < frames; ++k)
    e += double(out[2 * k + channel]) * out[2 * k + channel];
  return e;
}

TEST_F(DefaultSetTest, BuiltInSetIsAHeadThatShadowsTheFarEar)
{
  EXPECT_EQ(Audio_LoadHRIRSet(nullptr, 0, 0), 0);
  SAudioIRInfo info;
  ASSERT_TRUE(Spatial_GetSetInfo(0, &info));
  EXPECT_EQ(info.length, 128u);
  EXPECT_EQ(info.fftSize, 256u);
  EXPECT_EQ(info.sampleRate, 48000u);
  struct Case
  {
    const char* name;
    float position[3];
    int louder; // 0 left, 1 right, -1 about equal
  };
  static constexpr Case kCases[] = {
      {"left", {0, -5, 0}, 0}, {"right", {0, 5, 0}, 1}, {"ahead", {5, 0, 0}, -1}, {"behind", {-5, 0, 0}, -1}};
  const std::vector<int16_t> mono = TestSignal(480);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SAudioSpatialParam p;
    p.setIndex = 0;
    std::copy(c.position, c.position + 3, p.position);
    int32_t tail = 0;
    const std::vector<int16_t> out = Spatialize(p, mono, &tail);
    EXPECT_EQ(tail, 256);
    // 480 input frames plus the 128 of the response cover everything written, so the untouched
    // fill value beyond them does not count as sound.
    const double left = Energy(out, 0, 480 + 128), right = Energy(out, 1, 480 + 128);
    // Silence would turn the left-to-right ratio below into 0 / 0.
    ASSERT_GT(left + right, 0.0);
    if (c.louder == 0)
      EXPECT_GT(left, 2.0 * right);
    else if (c.louder == 1)
      EXPECT_GT(right, 2.0 * left);
    else
      EXPECT_NEAR(left / right, 1.0, 0.05);
  }
}

TEST_F(DefaultSetTest, CommandLineSetReplacesTheBuiltInOne)
{
  s_hrirBuffer = MakeBlob(SBlobLayout());
  EXPECT_EQ(Audio_LoadHRIRSet(nullptr, 0, 0), 0);
  SAudioIRInfo info;
  ASSERT_TRUE(Spatial_GetSetInfo(0, &info));
  EXPECT_EQ(info.length, 16u);
  // Needed before the next request: while a set 0 exists, it is returned as the default and the
  // buffer is not looked at.
  Audio_Shutdown();
  // Cuts the blob off inside its header. The result is -1, not a quiet return to the built-in set.
  s_hrirBuffer.resize(75);
  EXPECT_EQ(Audio_LoadHRIRSet(nullptr, 0, 0), -1);
  // Switching spatial audio on registers the default set.
  Audio_Shutdown();
  s_hrirBuffer.clear();
  s_spatialOn = true;
  Audio_RefreshSpatialSwitch();
  EXPECT_EQ(Spatial_GetSetCount(), 1u);
}
} // namespace
