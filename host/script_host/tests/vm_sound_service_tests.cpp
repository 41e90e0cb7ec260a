// Sound resources and playback called as the gate calls them, against a fake mixer that records
// what the services hand it: resource kinds and their checks, the messages, parameter records,
// ramps and seeks as queued commands, and the sounds a VM reset stops.
#include "host/script_host/tests/vm_service_fixture.h"
#include "host/script_host/vm_sound.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// What the fake mixer was asked to do.
struct SFakeSound
{
  std::string what;
  uint64_t handle = 0;
  // Holds a share of the buffer, not a copy of its contents, so each record counts in use_count().
  // The release test depends on that.
  TAudioBytes bytes;
  uint64_t size = 0;
  bool loop = false;
  uint32_t flags = 0;
  bool hasParams = false;
  SAudioSpatialParam params;
  // 99 is only a starting value. Sequence alone overwrites it, after Play has pushed the record.
  uint32_t innerKind = 99;
};

// The entry points are plain functions with no context argument, so the state they share is
// static. It outlives a test, and SetUp has to clear it.
struct SFakeMixer
{
  static inline std::vector<SFakeSound> played;
  static inline std::vector<SAudioCommand> commands;
  static inline std::vector<std::string> calls;
  // Handles started and not yet stopped. Nothing here ends by itself, so a sound stays live until
  // Stop is called on it.
  static inline std::set<uint64_t> live;
  // Incremented before use, so the first handle is 101. SetUp leaves it alone, so a handle from
  // one test does not come back in the next.
  static inline uint64_t next = 100;

  // Copies the parameter record, because only the pointer is passed and the caller's record may be
  // gone when the test looks. hasParams keeps a null pointer apart from a record full of defaults.
  static uint64_t Play(const char* what, TAudioBytes bytes, uint64_t size, bool loop, const SAudioSpatialParam* p,
                       uint32_t flags)
  {
    SFakeSound s{what, ++next, bytes, size, loop, flags, p != nullptr, p ? *p : SAudioSpatialParam{}};
    played.push_back(s);
    live.insert(next);
    return next;
  }
  static uint64_t Wave(TAudioBytes b, uint64_t n, bool l, const SAudioSpatialParam* p, uint32_t f)
  {
    return Play("wave", b, n, l, p, f);
  }
  static uint64_t Mod(TAudioBytes b, uint64_t n, bool l, const SAudioSpatialParam* p, uint32_t f)
  {
    return Play("mod", b, n, l, p, f);
  }
  static uint64_t Mp3(TAudioBytes b, uint64_t n, bool l, const SAudioSpatialParam* p, uint32_t f)
  {
    return Play("mp3", b, n, l, p, f);
  }
  // Plays the bytes of the inner resource and ignores the sequence itself, then adds the inner
  // kind to the record Play has just pushed.
  static uint64_t Sequence(std::shared_ptr<SAudioSequence>, uint32_t, const SAudSeqInner& inner, bool l,
                           const SAudioSpatialParam* p, uint32_t f)
  {
    const uint64_t h = Play("sequence", inner.bytes, inner.size, l, p, f);
    played.back().innerKind = inner.kind;
    return h;
  }
  static void Option(uint64_t h, uint32_t option, uint64_t value)
  {
    calls.push_back("option " + std::to_string(h) + " " + std::to_string(option) + " " + std::to_string(value));
  }
  // std::to_string prints a float with six decimals, so a gain of 0.5 is logged as "gain
  // 0.500000".
  static void Params(uint64_t h, const SAudioSpatialParam* p)
  {
    calls.push_back("params " + std::to_string(h) + " gain " + std::to_string(p->gain));
  }
  static void Stop(uint64_t h)
  {
    calls.push_back("stop " + std::to_string(h));
    live.erase(h);
  }
  // A handle that was never started also counts as finished, since only membership in live is
  // asked.
  static bool Finished(uint64_t h) { return live.count(h) == 0; }
  static void Queue(const SAudioCommand& c) { commands.push_back(c); }
  // A live sound is at a fixed 1000 ms. For any other handle the result is false and *ms is left
  // as it was.
  static bool Position(uint64_t h, double* ms)
  {
    if (live.count(h) == 0)
      return false;
    *ms = 1000.0;
    return true;
  }
  // Gives the size back, so a test can tell that the call got through: 8 bytes in, 8 out. A -1 for
  // such a call must come from the service.
  static int32_t Hrir(const void*, uint32_t size, uint32_t) { return int32_t(size); }
  // Logs one component of the first vector and one of the last, enough to show that neither end of
  // the argument list was swapped.
  static void Listener(const float* p, const float*, const float*, const float* up)
  {
    calls.push_back("listener " + std::to_string(p[0]) + " " + std::to_string(up[2]));
  }
};

// Filled by position, so the order must follow the fields of SVMSoundApi. Wave, Mod and Mp3 share
// one signature, and the compiler would not notice two of them exchanged.
const SVMSoundApi kFake{SFakeMixer::Wave,   SFakeMixer::Mod,      SFakeMixer::Mp3,  SFakeMixer::Sequence,
                        SFakeMixer::Option, SFakeMixer::Params,   SFakeMixer::Stop, SFakeMixer::Finished,
                        SFakeMixer::Queue,  SFakeMixer::Position, SFakeMixer::Hrir, SFakeMixer::Listener};

// A canonical mono 16-bit 48 kHz WAVE with the given samples.
std::vector<uint8_t> Wave(const std::vector<int16_t>& samples)
{
  // 44 header bytes and two per sample: three samples make a file of 50 bytes.
  std::vector<uint8_t> w(44 + samples.size() * 2);
  // Writes the low n bytes of v, lowest first: 48000 is 0xBB80 and becomes 80 BB 00 00.
  auto put = [&](size_t at, uint32_t v, int n)
  {
    for (int i = 0; i < n; ++i)
      w[at + i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(w.data(), "RIFF", 4);
  // The RIFF size leaves out the tag and the size field themselves: 50 bytes in all give 42.
  put(4, uint32_t(w.size() - 8), 4);
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 1, 2);
  put(24, 48000, 4);
  // Bytes per second follow from the other fields: 48000 samples of 2 bytes are 96000. A change of
  // channels, width or rate must change this field and the block size of 2 below with it.
  put(28, 96000, 4);
  put(32, 2, 2);
  put(34, 16, 2);
  std::memcpy(w.data() + 36, "data", 4);
  put(40, uint32_t(samples.size() * 2), 4);
  std::memcpy(w.data() + 44, samples.data(), samples.size() * 2);
  return w;
}

class ScriptHostSound : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    // The recorded calls are static and would otherwise still hold the previous test's entries,
    // which the tests index from 0.
    SFakeMixer::played.clear();
    SFakeMixer::commands.clear();
    SFakeMixer::calls.clear();
    SFakeMixer::live.clear();
    m.vm.soundApi = &kFake;
    base = LoadModule();
    ASSERT_NE(base, 0u);
  }
  // Puts the raw bytes of v into VM memory and returns their address. The ramp and seek services
  // take addresses of numbers, and T decides the width: 4 bytes for a float, 8 for a double.
  template<typename T> uint32_t Value(T v) { return Put(&v, sizeof(T)); }

  /// Creates a resource with service n from the bytes; the handle cell.
  uint32_t Create(uint32_t n, const std::vector<uint8_t>& bytes, uint32_t owner = 0, uint32_t inner = 0)
  {
    // A pattern that is neither 0 nor a likely handle, so a cell the service cleared can be told
    // from one it never wrote.
    const uint32_t cell = Cell(0xEEEEEEEEEEEEEEEEull);
    const uint32_t data = Put(bytes.data(), bytes.size());
    // The request block is {data, owner, inner}, and the byte count travels beside it. An owner of
    // 0 stands for the loaded module, and inner is the address of a cell holding another
    // resource's handle.
    Call(n, cell, int32_t(Words({data, owner != 0 ? owner : base, inner})), int32_t(bytes.size()));
    return cell;
  }
  // Returns the address of the cell that receives the sound handle, not the handle. Callers read
  // it with Get, or pass the address on to the control services.
  uint32_t Play(uint32_t resource, uint32_t flags, uint32_t params = 0)
  {
    const uint32_t out = Cell(0xEEEEEEEEEEEEEEEEull);
    Call(271, Words({out, resource, flags, params}));
    return out;
  }

  uint32_t base = 0;
};

// The tag occupies bytes 1,080 to 1,083, so 1,084 is the smallest size with room for it. A shorter
// buffer stays all zeros.
std::vector<uint8_t> Mod(const char* tag, size_t size = 1084)
{
  std::vector<uint8_t> b(size, 0);
  if (size >= 1084)
    std::memcpy(b.data() + 1080, tag, 4);
  return b;
}

// Adds no terminator: the sequence service is given the length.
std::vector<uint8_t> Text(const std::string& s)
{
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST_F(ScriptHostSound, ResourceKindsAndTheirChecks)
{
  const std::string seq = R"({"ZorvAudioSequence": {"Sequences": [{"Name": "a", "StartTimeMSec": 0}]}})";
  struct Case
  {
    const char* what;
    uint32_t service;
    std::vector<uint8_t> bytes;
    int kind; ///< -1: refused
    const char* message;
  };
  // 0xFF 0xFB has the eleven set bits of a frame sync; in 0xDF the third highest bit is clear, so
  // the sync is broken. The 4-byte case repeats the first four bytes of the accepted one, which
  // leaves the length as the only ground for refusing it. A refused case with a null message does
  // not look at the log.
  const Case cases[] = {
      {"wave", 177, Wave({1, 2, 3}), 0, nullptr},
      {"a wave that does not decode", 177, Text("RIFF....WAVEjunk"), -1, nullptr},
      {"MOD M.K.", 267, Mod("M.K."), 1, nullptr},
      {"MOD 8CHN", 267, Mod("8CHN"), 1, nullptr},
      {"MOD with another tag", 267, Mod("ABCD"), -1,
       "Failed resource validation. The resource is invalid or unsupported.\n"},
      {"MOD of 1,083 bytes", 267, Mod("M.K.", 1083), -1,
       "Failed resource validation. The resource is invalid or unsupported.\n"},
      {"MP3 frame sync", 268, {0xFF, 0xFB, 0x90, 0x00, 0x00}, 2, nullptr},
      {"MP3 ID3 tag", 268, {0x49, 0x44, 0x33, 0x03, 0x00}, 2, nullptr},
      {"MP3 without a sync",
       268,
       {0xFF, 0xDF, 0x90, 0x00, 0x00},
       -1,
       "Failed resource validation. The resource is invalid or unsupported.\n"},
      {"MP3 of 4 bytes",
       268,
       {0xFF, 0xFB, 0x90, 0x00},
       -1,
       "Failed resource validation. The resource is invalid or unsupported.\n"},
      {"sequence", 279, Text(seq), 3, nullptr},
      {"a sequence that does not parse", 279, Text("{"), -1, "Failed to parse AudSeq.\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_log.clear();
    const uint32_t cell = Create(c.service, c.bytes);
    const SVMSoundResource* r = VMSound_Resource(&m.vm, Get(cell));
    if (c.kind < 0)
    {
      EXPECT_EQ(Get(cell), 0u) << "the cell is cleared first";
      EXPECT_EQ(r, nullptr);
    }
    else
    {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->kind, uint32_t(c.kind));
    }
    if (c.message != nullptr)
    {
      ASSERT_FALSE(s_log.empty());
      EXPECT_EQ(s_log.back(), c.message);
    }
    else if (c.kind >= 0)
    {
      EXPECT_TRUE(s_log.empty());
    }
  }
  EXPECT_EQ(Get(Create(267, Mod("M.K."), base + 16)), 0u) << "an owner that names no module";
  // Starts at 7, so the 0 read afterwards shows that the service cleared it. The request block is
  // readable here; only the data address inside it is out of range.
  const uint32_t cell = Cell(7);
  Call(267, cell, int32_t(Words({next + 0x100000, base})), 1084);
  EXPECT_EQ(Get(cell), 0u) << "data outside memory";
  // Two samples of 2 bytes make 4: the size counts decoded samples, without the 44 header bytes.
  const uint32_t wave = Create(177, Wave({5, -5}));
  EXPECT_EQ(VMSound_Resource(&m.vm, Get(wave))->size, 4u) << "the decoded samples";
}

TEST_F(ScriptHostSound, PlayByKindWithParametersAndFlags)
{
  const uint32_t wave = Create(177, Wave({1, 2, 3, 4}));
  const uint32_t mod = Create(267, Mod("M.K."));
  // The 48-byte record as a script lays it out: position at 0, radius 12, gain 16, flags 20, the
  // two set indices 24 and 28, blend 32, volume 36 and the start in milliseconds, a double, at 40.
  // Writing by offset ties the test to that layout.
  uint8_t params[48] = {};
  const float position[3] = {1.0f, 2.0f, 3.0f}, radius = 9.0f, gain = 0.5f, blend = 0.25f, volume = 0.75f;
  // Flags inside the record, separate from the flags word of the play call. With both bits set,
  // applyVolume and applyStart are both expected.
  const uint32_t flags = 4 | 8;
  const int32_t set = 2, second = -1;
  const double startMs = 1500.0;
  std::memcpy(params, position, 12);
  std::memcpy(params + 12, &radius, 4);
  std::memcpy(params + 16, &gain, 4);
  std::memcpy(params + 20, &flags, 4);
  std::memcpy(params + 24, &set, 4);
  std::memcpy(params + 28, &second, 4);
  std::memcpy(params + 32, &blend, 4);
  std::memcpy(params + 36, &volume, 4);
  std::memcpy(params + 40, &startMs, 8);

  const uint32_t out = Play(wave, 1 | 4, Put(params, 48));
  ASSERT_EQ(SFakeMixer::played.size(), 1u);
  const SFakeSound& w = SFakeMixer::played[0];
  EXPECT_EQ(Get(out), w.handle);
  EXPECT_EQ(w.what, "wave");
  EXPECT_EQ(w.size, 8u);
  EXPECT_TRUE(w.loop);
  EXPECT_EQ(w.flags, 5u) << "the whole flags word goes on";
  ASSERT_TRUE(w.hasParams);
  EXPECT_EQ(w.params.position[2], 3.0f);
  EXPECT_EQ(w.params.radius, 9.0f);
  EXPECT_EQ(w.params.gain, 0.5f);
  EXPECT_EQ(w.params.setIndex, 2);
  EXPECT_EQ(w.params.secondSetIndex, -1);
  EXPECT_EQ(w.params.blend, 0.25f);
  EXPECT_TRUE(w.params.applyVolume);
  EXPECT_EQ(w.params.volume, 0.75f);
  EXPECT_TRUE(w.params.applyStart);
  EXPECT_EQ(w.params.startPosition, 1500000.0) << "ms become the mixer's microseconds";

  // The mixer's loop argument stays false here. Looping is asked for by a separate option call on
  // the handle that Mod returned.
  Play(mod, 2);
  EXPECT_EQ(SFakeMixer::played.back().what, "mod");
  EXPECT_FALSE(SFakeMixer::played.back().loop);
  EXPECT_FALSE(SFakeMixer::played.back().hasParams);
  ASSERT_EQ(SFakeMixer::calls.size(), 1u);
  EXPECT_EQ(SFakeMixer::calls[0], "option " + std::to_string(SFakeMixer::played.back().handle) + " 2 1")
      << "flag bit 1 turns the MOD's own looping on";

  const uint32_t zero = Cell(0), untouched = Play(zero, 0);
  EXPECT_EQ(Get(untouched), 0xEEEEEEEEEEEEEEEEull) << "a resource cell of 0 writes nothing";
  // Flipping bit 40 leaves the low 32 bits equal to the real handle's, so the upper half must be
  // checked as well.
  const uint32_t forged = Play(Cell(Get(wave) ^ (uint64_t(1) << 40)), 0);
  EXPECT_EQ(Get(forged), 0u) << "a handle that names no resource plays nothing";

  // Sequences: with a wave inside, and with no inner resource.
  const std::string seq = R"({"ZorvAudioSequence": {"Sequences": [{"Name": "a", "StartTimeMSec": 0}]}})";
  const uint32_t withInner = Create(279, Text(seq), 0, wave);
  // A cell that holds 0, unlike the inner address 0 that Create passes by default. The resource is
  // still created; the refusal comes when it is played.
  const uint32_t withoutInner = Create(279, Text(seq), 0, Cell(0));
  Play(withInner, 0);
  EXPECT_EQ(SFakeMixer::played.back().what, "sequence");
  EXPECT_EQ(SFakeMixer::played.back().innerKind, kAudSeqInnerWave);
  EXPECT_EQ(SFakeMixer::played.back().size, 8u);
  s_log.clear();
  const size_t count = SFakeMixer::played.size();
  EXPECT_EQ(Get(Play(withoutInner, 0)), 0u);
  EXPECT_EQ(SFakeMixer::played.size(), count);
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_EQ(s_log[0], "AudSeq with no external resource.\n");

  // 186: once, no loop, no parameters, flags 0, no handle anywhere.
  Call(186, mod);
  // The refused sequence was not recorded and the one before it was a "sequence", so "mod" at the
  // back can only come from the call to 186.
  EXPECT_EQ(SFakeMixer::played.back().what, "mod");
  EXPECT_EQ(SFakeMixer::played.back().flags, 0u);
  s_log.clear();
  Call(186, withoutInner);
  EXPECT_EQ(s_log.size(), 1u);
}

TEST_F(ScriptHostSound, ControlsByHandle)
{
  const uint32_t wave = Create(177, Wave({1, 2}));
  const uint32_t sound = Play(wave, 0);
  const uint64_t h = Get(sound);
  const uint32_t unknown = Cell(12345);

  const float target = 1.0f, rate = 48000.0f, start = 0.25f;
  EXPECT_EQ(Call(275, Words({sound, Value(target), Value(rate)})), 0);
  EXPECT_EQ(Call(276, Words({sound, Value(start), Value(target), Value(rate)})), 0);
  EXPECT_EQ(Call(277, Words({unknown, Value(250.0)})), 1) << "a seek is queued without a check";
  // The cell with the handle cannot be read. The answer is still 1, but nothing is queued, which
  // is why four calls leave three commands.
  EXPECT_EQ(Call(277, Words({0xFFFFFFF0u, 0})), 1);
  ASSERT_EQ(SFakeMixer::commands.size(), 3u);
  EXPECT_EQ(SFakeMixer::commands[0].kind, kAudioCommandVolumeRamp);
  EXPECT_EQ(SFakeMixer::commands[0].handle, h);
  EXPECT_EQ(SFakeMixer::commands[0].startGiven, 0);
  EXPECT_EQ(SFakeMixer::commands[0].targetVolume, 1.0f);
  EXPECT_EQ(SFakeMixer::commands[0].rate, 48000.0f);
  EXPECT_EQ(SFakeMixer::commands[1].startGiven, 1);
  EXPECT_EQ(SFakeMixer::commands[1].startVolume, 0.25f);
  EXPECT_EQ(SFakeMixer::commands[2].kind, kAudioCommandSeek);
  EXPECT_EQ(SFakeMixer::commands[2].handle, 12345u);
  // Milliseconds again become microseconds: 250 gives 250000.
  EXPECT_EQ(SFakeMixer::commands[2].position, 250000.0);

  const uint32_t result = Cell();
  EXPECT_EQ(Call(278, Words({sound, result})), 1);
  EXPECT_EQ(*VMView_Get<double>(&m.vm.cpu, result), 1000.0);
  EXPECT_EQ(Call(278, Words({unknown, result})), 0);

  uint8_t params[48] = {};
  const float gain = 0.5f;
  std::memcpy(params + 16, &gain, 4);
  Call(272, sound, int32_t(Put(params, 48)));
  // A record that cannot be read does not reach the mixer, so the count below stays at 1.
  Call(272, sound, int32_t(0xFFFFFFF0u));
  ASSERT_EQ(SFakeMixer::calls.size(), 1u);
  EXPECT_EQ(SFakeMixer::calls[0], "params " + std::to_string(h) + " gain 0.500000");

  EXPECT_EQ(Call(274, sound), 0);
  Call(273, sound);
  EXPECT_EQ(Call(274, sound), 1) << "after the stop";
  // An unknown handle and an unreadable cell both answer "finished", so a script that polls for
  // the end does not wait on them for ever.
  EXPECT_EQ(Call(274, unknown), 1);
  EXPECT_EQ(Call(274, 0), 1);

  const float v[4][3] = {{4, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 7}};
  Call(270, Words({Put(v[0], 12), Put(v[1], 12), Put(v[2], 12), Put(v[3], 12)}));
  EXPECT_EQ(SFakeMixer::calls.back(), "listener 4.000000 7.000000");
  const uint8_t blob[8] = {};
  EXPECT_EQ(Call(269, Put(blob, 8), 8), 8);
  EXPECT_EQ(Call(269, 0, 8), -1) << "no data: refused, not the default set";
  EXPECT_EQ(Call(269, next, 0x7FFFFFFF), -1);
}

TEST_F(ScriptHostSound, ReleaseKeepsPlayingBuffersAndResetStopsSounds)
{
  const uint32_t wave = Create(177, Wave({1, 2}));
  Play(wave, 1);
  Play(wave, 1);
  // Three shares are left after the release: this one and one in each of the two play records. A
  // fourth would mean that the resource had kept its own.
  const TAudioBytes shared = SFakeMixer::played[0].bytes;
  Call(178, wave, int32_t(base));
  EXPECT_EQ(VMSound_Resource(&m.vm, Get(wave)), nullptr) << "released";
  EXPECT_EQ(shared.use_count(), 3) << "the playing sounds still hold the samples";
  Call(178, Cell(Get(wave)), int32_t(base));
  // A resource cell of 0 would leave the result cell untouched, so the 0 here shows that the cell
  // still holds the old handle and that the lookup fails.
  EXPECT_EQ(Get(Play(wave, 0)), 0u) << "a released resource plays nothing";

  SFakeMixer::calls.clear();
  VM_UnloadAll(&m.vm);
  EXPECT_EQ(SFakeMixer::calls.size(), 2u) << "both looping sounds stopped";
  EXPECT_TRUE(SFakeMixer::live.empty());
}

} // namespace

namespace
{

// The same services over the host's own mixer: a ramp a script queues takes effect at the next
// mix, one volume step per output sample at the rate the script gave.
class ScriptHostSoundMixer : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    Audio_Shutdown();
    base = LoadModule();
    ASSERT_NE(base, 0u);
  }
  void TearDown() override
  {
    // The unload stops the sounds the VM started, so it has to come while the mixer is still
    // there.
    VM_UnloadAll(&m.vm);
    Audio_Shutdown();
    CVMServiceTest::TearDown();
  }
  uint32_t base = 0;
};

TEST_F(ScriptHostSoundMixer, RampsStepOncePerSampleAtTheirRate)
{
  struct Case
  {
    float rate;
    std::vector<int16_t> lefts;
  };
  // The first sample has the start volume, and each later one moves by rate / 48000 towards the
  // target. At 24000 that is 0.5 a sample: 0, 10000, 20000. At 48000 the target is reached in one
  // step, and a rate of 0 jumps there as well.
  const Case cases[] = {{48000.0f, {0, 20000, 20000}}, {24000.0f, {0, 10000, 20000}}, {0.0f, {0, 20000, 20000}}};
  // A constant signal, so each output sample is simply volume times 20000, and long enough not to
  // end within the three frames rendered.
  const std::vector<uint8_t> wave = Wave(std::vector<int16_t>(100, 20000));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.rate);
    const uint32_t resource = Cell();
    Call(177, resource, Words({Put(wave.data(), wave.size()), base}), uint32_t(wave.size()));
    const uint32_t sound = Cell();
    Call(271, Words({sound, resource, 0, 0}));
    ASSERT_NE(Get(sound), 0u);
    const float start = 0.0f, target = 1.0f;
    Call(276, Words({sound, Put(&start, 4), Put(&target, 4), Put(&c.rate, 4)}));
    // Output is interleaved stereo, two values per frame; the left channel is at the even indices.
    std::vector<int16_t> out(2 * c.lefts.size());
    HostApi_RenderHostAudio(out.data(), uint32_t(c.lefts.size()), 48000);
    for (size_t i = 0; i < c.lefts.size(); ++i)
      EXPECT_EQ(out[2 * i], c.lefts[i]) << i;
    // Stopped before the next case, whose output would otherwise have this sound mixed in.
    Call(273, sound);
    EXPECT_EQ(Call(274, sound), 1);
  }
}

} // namespace
