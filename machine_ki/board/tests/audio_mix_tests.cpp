// The machine's audio mix: the numbers of delivery, panning and saturation, then the mix itself
// on the demo sound program's real output, with DSP instances panned or spatialised through a
// host table that records what it is given.
#include "machine_ki/board/ki_audio_mix.h"
#include "machine_ki/board/tests/machine_fixture.h"
#include "machine_ki/board/tests/ring_tone.h"
#include "machine_ki/board/tests/state_stream_walk.h"
#include "tools/ki_sound_demo/ki_sound_demo.h"

#include <cmath>
#include <limits>

namespace
{
TEST(AudioMixNumbers, DeliveriesAreWholeFramesWithATwoValueCatchUp)
{
  // 31250 / 60 is 520.83 samples, cut to 520 and then doubled for the two channels, giving 1040.
  // Doubling first would give 1041, which ends in the middle of a stereo pair.
  EXPECT_EQ(KIMix_ValuesPerFrame(31250, 60.0), 1040u);
  EXPECT_EQ(KIMix_ValuesPerFrame(31250, 15.0), 4166u);
  EXPECT_EQ(KIMix_ValuesPerFrame(31250, 0.0), 0u);
  struct SCase
  {
    uint32_t waiting, perFrame, delivered;
  };
  // The catch-up is one stereo pair, so a delivery stays on a frame boundary. With 1521 waiting
  // and 1040 per frame, 481 would be left, one above the limit, so 1042 go out. A frame size of 0
  // delivers nothing however much waits.
  for (const SCase& c : {
           SCase{1039, 1040, 0},
           SCase{1040, 1040, 1040},
           SCase{1040 + 480, 1040, 1040}, // 480 left is not more than min(F, 480)
           SCase{1040 + 481, 1040, 1042},
           SCase{200 + 200, 200, 200}, // min(F, 480) is F for small frames
           SCase{200 + 201, 200, 202},
           SCase{5000, 0, 0},
       })
    EXPECT_EQ(KIMix_DeliverCount(c.waiting, c.perFrame), c.delivered) << c.waiting << " of " << c.perFrame;
}

TEST(AudioMixNumbers, PanningFollowsDistanceAndTheSecondAxis)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct SCase
  {
    const char* name;
    SKIPanPlace place;
    float left, right;
  };
  // In each place the second triple is the axis, the third the instance's position and the last
  // number the radius. The two half-way cases lie 5 units out along the axis line itself, so one
  // channel gets 0.25 and the other nothing.
  const SCase cases[] = {
      {"at the listener", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 10}, 0.5f, 0.5f},
      {"at the radius", {{0, 0, 0}, {1, 0, 0}, {0, 10, 0}, 10}, 0.0f, 0.0f},
      {"past the radius", {{0, 0, 0}, {1, 0, 0}, {0, 30, 0}, 10}, 0.0f, 0.0f},
      {"half way, along the axis", {{0, 0, 0}, {1, 0, 0}, {-5, 0, 0}, 10}, 0.25f, 0.0f},
      {"half way, against the axis", {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 10}, 0.0f, 0.25f},
      {"radius 0 is not attenuated", {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, 0}, 0.5f, 0.5f},
      {"a NaN position is silent", {{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, 10}, 0.0f, 0.0f},
      {"an infinite position is silent", {{0, 0, 0}, {1, 0, 0}, {inf, 0, 0}, 10}, 0.0f, 0.0f},
      {"a NaN axis is silent", {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}, 10}, 0.0f, 0.0f},
  };
  for (const SCase& c : cases)
  {
    // No expected gain is negative, so an output that KIMix_PanGains leaves unwritten fails the
    // comparison. A NaN result fails too, because EXPECT_NEAR does not accept it.
    float l = -1, r = -1;
    KIMix_PanGains(c.place, &l, &r);
    EXPECT_NEAR(l, c.left, 1e-6) << c.name;
    EXPECT_NEAR(r, c.right, 1e-6) << c.name;
  }
}

TEST(AudioMixNumbers, ChangedGainsRampOverTheFrameAndSettle)
{
  const SKIPanPlace centre{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 10};
  const std::vector<int16_t> mono(4, 1000);
  std::vector<int32_t> mix(8, 0);
  SKIPanGains gains{1, 0.0f, 0.0f}; // last frame silent
  KIMix_Pan(mix, mono, centre, &gains);
  // The gain climbs from 0 to 0.5 over four samples, a step of 0.125. The first sample still uses
  // the old gain, so 1000 becomes 0, 125, 250 and 375, and 0.5 itself is first heard in the next
  // frame.
  EXPECT_EQ(mix, (std::vector<int32_t>{0, 0, 125, 125, 250, 250, 375, 375}));
  std::fill(mix.begin(), mix.end(), 0);
  // The same gains object is passed again, so a flat 500 also shows that the first call stored its
  // target gains as the start of the next ramp.
  KIMix_Pan(mix, mono, centre, &gains);
  EXPECT_EQ(mix, std::vector<int32_t>(8, 500)) << "unchanged gains apply whole";
  SKIPanGains fresh{0, 0.0f, 0.0f};
  std::fill(mix.begin(), mix.end(), 0);
  KIMix_Pan(mix, mono, centre, &fresh);
  EXPECT_EQ(mix, std::vector<int32_t>(8, 500)) << "without valid gains there is no ramp";
  // The call marks the gains valid, so a later change ramps from them instead of jumping.
  EXPECT_EQ(fresh.rampValid, 1u);

  EXPECT_EQ(KIMix_Saturate(40000), 32767);
  EXPECT_EQ(KIMix_Saturate(-40000), -32768);
  EXPECT_EQ(KIMix_Saturate(-1234), -1234);
}

// A host table whose spatial services record their calls: on when `enabled`, every instance's
// stereo is its mono doubled on the left and negated on the right, with a tail of 8 values of 7.
struct SFakeSpatial
{
  // The table's entries are plain function pointers made from lambdas without captures, so what
  // they record has to be static. It therefore outlives a test: Table() clears the counters and
  // vectors, while `enabled` is cleared by the fixture's SetUp.
  static inline bool enabled = false;
  static inline int created = 0, destroyed = 0, listenerCalls = 0;
  static inline float listenerAxis2[3] = {};
  static inline std::vector<float> radii, gainsSet;
  static SZorvaneHostApi Table()
  {
    created = destroyed = listenerCalls = 0;
    radii.clear();
    gainsSet.clear();
    SZorvaneHostApi h{};
    h.HostApi_IsSpatialAudioEnabled = [] { return enabled; };
    // This length must match the loop in HostApi_SpatializeMono that writes eight tail values.
    h.HostApi_GetSpatialTailLength = [] { return 8u; };
    // The handle 3 is checked again in HostApi_SetSpatialParam, which ties the response used for
    // each instance to the one registered here.
    h.HostApi_RegisterHRIR = [](const void*, uint32_t, uint32_t) { return 3; };
    h.HostApi_SetListener = [](const float*, const float*, const float* a2, const float*)
    {
      ++listenerCalls;
      std::memcpy(listenerAxis2, a2, sizeof(listenerAxis2));
    };
    h.HostApi_CreateSpatialParam = []
    {
      ++created;
      // Each call gives a distinct non-null value, 0x1001 and then 0x1002. They serve only as
      // handles: nothing in this table dereferences them.
      return reinterpret_cast<SAudioSpatialParam*>(uintptr_t{0x1000} + created);
    };
    h.HostApi_DestroySpatialParam = [](SAudioSpatialParam*) { ++destroyed; };
    h.HostApi_SetSpatialParam = [](SAudioSpatialParam*, const float*, int32_t ir, float radius, float gain)
    {
      EXPECT_EQ(ir, 3);
      radii.push_back(radius);
      gainsSet.push_back(gain);
    };
    h.HostApi_SpatializeMono = [](int16_t* stereo, int32_t* tail, SAudioSpatialParam*, const int16_t* mono, uint32_t n)
    {
      for (uint32_t j = 0; j < n; ++j)
      {
        // A sample of 1000 becomes 500 on the left and -500 on the right. The division drops the
        // fraction toward zero, and the expectations in the spatial test repeat it in the same
        // form.
        stereo[2 * j] = static_cast<int16_t>(mono[j] / 2);
        stereo[2 * j + 1] = static_cast<int16_t>(-(mono[j] / 2));
      }
      // The tail is assigned, not added to, so a combined tail of 14 for two instances can only
      // come from the mix summing them.
      for (int t = 0; t < 8; ++t)
        tail[t] = 7;
    };
    return h;
  }
};

struct MixMachine : MachineFixture
{
  SZorvaneHostApi host = SFakeSpatial::Table();
  static inline std::vector<int16_t> delivered;
  static inline std::vector<uint32_t> deliveries;

  void SetUp() override
  {
    SFakeSpatial::enabled = false;
    // The hooks are handed over in the machine's constructor, so the host table is put into them
    // first and this SetUp builds its own machine.
    SKIMachineHooks h = Hooks(this);
    h.hostApi = &host;
    machine = std::make_unique<CKIMachine>(&cpu, &settings, h);
    machine->m_host = this;
    machine->m_pfnFrameKind = [](CZorvaneMachineBase* m) { return Of(m)->frameKind; };
    delivered.clear();
    deliveries.clear();
    // Samples are joined into one stream while the size of each block is kept apart, so tests can
    // check both the content and how it was divided.
    machine->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t* v, uint32_t n)
    {
      delivered.insert(delivered.end(), v, v + n);
      deliveries.push_back(n);
    };
    std::vector<uint32_t> words;
    std::string error;
    ASSERT_TRUE(KISoundDemo_Program(31250, &words, &error)) << error;
    SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant0);
    in.roms[1] = KISoundDemo_BootPage(words);
    ASSERT_TRUE(LoadInput(in));
  }

  /// Sends a tone command as the MIPS program does (variant 0's registers).
  void Tone(uint16_t command)
  {
    // The command value goes in first. Writing 0 and then 2 to the other register raises bit 1,
    // which sends it; without the 0, a second Tone would find the bit already high.
    PortWrite(0x10000098, command, 4);
    PortWrite(0x10000090, 0, 4);
    PortWrite(0x10000090, 2, 4);
  }

  /// Keeps the instances playing the tone: they halt soon after their last forwarded command,
  /// and a halted instance plays zeros.
  void Wake()
  {
    // 0x55 opens a group, and the three commands after it are forwarded to the instances. The four
    // calls therefore belong together.
    Tone(0x55);
    Tone(16);
    Tone(16);
    Tone(16);
    machine->RunMachineFrame(); // the instances take the commands
    // Wake runs and mixes a whole frame of its own, so each call also advances gain ramps and
    // deliveries by one frame.
    machine->MixAudioOutput();
    for (const auto& r : machine->GetDSPInstances())
      r->instance->Wake();
  }

  /// One frame; returns the board's and each instance's samples as the mix found them, and
  /// the stereo values the frame added (before delivery took any).
  struct SFrame
  {
    std::vector<int16_t> own;
    std::vector<std::vector<int16_t>> instances;
    std::vector<int16_t> stereo;
  };
  SFrame Frame()
  {
    SFrame f;
    machine->RunMachineFrame();
    auto ring = machine->GetSoundBoard().Ring();
    f.own.assign(ring.begin(), ring.end());
    for (const auto& r : machine->GetDSPInstances())
    {
      auto own = r->instance->Board().Ring();
      f.instances.emplace_back(own.begin(), own.end());
    }
    // Counting delivered and waiting values together marks where the new frame begins, even if
    // part of it is delivered at once. With 1040 delivered and 300 waiting, the mark is 1340;
    // after 1040 more are mixed and 1040 go out, 2080 + 300 values exist and the last 1040 are the
    // frame.
    const size_t before = delivered.size() + machine->GetStereoOutput().size();
    machine->MixAudioOutput();
    std::vector<int16_t> all = delivered;
    auto waiting = machine->GetStereoOutput();
    all.insert(all.end(), waiting.begin(), waiting.end());
    f.stereo.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    return f;
  }

  void SetInvert()
  {
    // Saving into a null buffer only advances the position, which gives the size for the real
    // save. One word of that state is then set to 1 and loaded back, through a new buffer that
    // starts at position 0.
    SMachineStateBuffer probe{nullptr, 0, 0, 0};
    machine->SaveState(&probe, true);
    std::vector<uint8_t> s(probe.position);
    SMachineStateBuffer w{s.data(), static_cast<uint32_t>(s.size()), 0, 0};
    machine->SaveState(&w, true);
    PutU32(s, WalkState(s).blockA + 108, 1);
    SMachineStateBuffer r{s.data(), static_cast<uint32_t>(s.size()), 0, 0};
    ASSERT_TRUE(machine->LoadState(&r));
  }
};

TEST_F(MixMachine, WithoutInstancesEachSampleIsBothChannelsAndFramesGoOutWhole)
{
  Frame();
  Tone(16);
  SetInvert(); // no effect without instances
  const size_t start = delivered.size() + machine->GetStereoOutput().size();
  size_t produced = 0;
  for (int i = 0; i < 12; ++i)
  {
    const SFrame f = Frame();
    ASSERT_EQ(f.stereo.size(), 2 * f.own.size());
    for (size_t j = 0; j < f.own.size(); ++j)
      ASSERT_TRUE(f.stereo[2 * j] == f.own[j] && f.stereo[2 * j + 1] == f.own[j]) << j;
    produced += f.stereo.size();
  }
  ASSERT_FALSE(deliveries.empty());
  // At 60 frames a second the board makes about 1041.67 values per frame, so 1040 alone would let
  // the backlog grow. Once more than 480 would remain, 1042 drains it slightly faster than it
  // fills.
  for (uint32_t d : deliveries)
    EXPECT_TRUE(d == 1040 || d == 1042) << d;
  EXPECT_EQ(produced, delivered.size() + machine->GetStereoOutput().size() - start) << "nothing lost or doubled";
  EXPECT_LE(machine->GetStereoOutput().size(), 1040u + 480u);
}

TEST_F(MixMachine, AnInstanceAtTheListenerAddsHalfItsSampleToEachChannel)
{
  Frame();
  machine->CreateDSPInstances(1);
  auto& record = const_cast<CKIMachine::SDSPInstanceRecord&>(*machine->GetDSPInstances()[0]);
  record.radius = 10.0f;
  SetInvert();
  Wake();
  Frame();
  Wake();
  Frame(); // gains settled
  Wake();
  const SFrame f = Frame();
  ASSERT_FALSE(f.own.empty());
  ASSERT_EQ(f.instances[0].size(), f.own.size());
  // Without this flag the loop would also pass if the instance had played nothing but zeros.
  bool instanceHeard = false;
  for (size_t j = 0; j < f.own.size(); ++j)
  {
    // The product is cut toward zero before the sum: a sample of -3 contributes -1, not -2.
    const int32_t half = static_cast<int32_t>(0.5f * f.instances[0][j]);
    instanceHeard |= half != 0;
    ASSERT_EQ(f.stereo[2 * j], KIMix_Saturate(f.own[j] + half)) << j;
    // Inversion applies to the board's own sample but not to the instance's share. With 100 from
    // the board and 60 from the instance, left is 130 and right is -70.
    ASSERT_EQ(f.stereo[2 * j + 1], KIMix_Saturate(-f.own[j] + half)) << j << ": the right channel is inverted";
  }
  EXPECT_TRUE(instanceHeard);

  // At its radius the instance is silent.
  record.position[1] = 10.0f;
  Wake();
  Frame(); // the ramp down
  Wake();
  const SFrame silent = Frame();
  for (size_t j = 0; j < silent.own.size(); ++j)
    ASSERT_EQ(silent.stereo[2 * j], silent.own[j]) << j;
}

TEST_F(MixMachine, TheHostsSpatialAudioPlacesInstancesAndItsTailFollows)
{
  Frame();
  machine->CreateDSPInstances(2);
  auto& record = const_cast<CKIMachine::SDSPInstanceRecord&>(*machine->GetDSPInstances()[1]);
  record.radius = 4.0f;
  Wake();
  // Wake has already mixed its frame with spatial audio off, so the next Frame is the first to
  // create parameters and set the listener. The exact counts below depend on this order.
  SFakeSpatial::enabled = true;
  // Element 6 is the first value of the listener's third triple, the one the fake table copies as
  // listenerAxis2.
  machine->GetListener()[6] = 0.25f;
  const SFrame f = Frame();
  EXPECT_EQ(SFakeSpatial::created, 2);
  EXPECT_EQ(SFakeSpatial::listenerCalls, 1);
  EXPECT_EQ(SFakeSpatial::listenerAxis2[0], 0.25f);
  ASSERT_EQ(SFakeSpatial::gainsSet.size(), 2u);
  EXPECT_EQ(SFakeSpatial::gainsSet[1], 0.75f);
  EXPECT_EQ(SFakeSpatial::radii[1], 4.0f);
  for (size_t j = 0; j < f.own.size(); ++j)
  {
    // Each instance is halved on its own before the sum, so two samples of 3 give 1 + 1 = 2 and
    // not 3.
    const int32_t l = f.instances[0][j] / 2 + f.instances[1][j] / 2;
    ASSERT_EQ(f.stereo[2 * j], KIMix_Saturate(f.own[j] + l)) << j;
    ASSERT_EQ(f.stereo[2 * j + 1], KIMix_Saturate(f.own[j] - l)) << j;
  }
  EXPECT_EQ(machine->GetSpatialTail().size(), 8u);
  EXPECT_EQ(machine->GetSpatialTail()[0], 14) << "both instances' tails";
  // The next frame starts with that tail; with spatial audio off the instances are panned (both
  // at the listener: half each).
  SFakeSpatial::enabled = false;
  const SFrame next = Frame();
  ASSERT_EQ(next.stereo.size(), 2 * next.own.size());
  for (size_t j = 0; j < next.stereo.size(); ++j)
  {
    const size_t k = j / 2;
    // The tail holds interleaved values, so its 8 entries reach four samples on each channel.
    // Everything is summed before the one saturation.
    const int32_t expected = next.own[k] + (j < 8 ? 14 : 0) + static_cast<int32_t>(0.5f * next.instances[0][k]) +
                             static_cast<int32_t>(0.5f * next.instances[1][k]);
    ASSERT_EQ(next.stereo[j], KIMix_Saturate(expected)) << j;
  }
  EXPECT_TRUE(machine->GetSpatialTail().empty());
  // Destroying the machine here lets the test count one destroyed parameter for each one created.
  machine.reset();
  EXPECT_EQ(SFakeSpatial::destroyed, 2);
}
} // namespace
