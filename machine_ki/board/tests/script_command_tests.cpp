// Script commands against a fake VM memory: each row writes an argument block, runs a command
// and reads what it wrote back, including refusals (ranges past the VM's end, offsets past the
// machine's memory) that must write nothing.
#include "host/media/host_util.h"
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include <functional>

namespace
{
constexpr uint32_t kVmSize = 0x1000;
constexpr uint32_t kArg = 0x100;  // the argument block
constexpr uint32_t kOut = 0x200;  // a result address
constexpr uint32_t kData = 0x300; // data a command reads or writes
// Not zero, so a result of 0 that a command wrote can be told from bytes it left alone.
constexpr uint8_t kFill = 0xCD;

// Arguments, results and data have separate places in one VM buffer. A test fills the block with
// Block, calls Run, then reads back with U32, U64 or Untouched.
struct ScriptCommands : MachineFixture
{
  std::vector<uint8_t> vm = std::vector<uint8_t>(kVmSize, kFill);

  void SetUp() override
  {
    MachineFixture::SetUp();
    ASSERT_TRUE(LoadInput(DemoInput(kKIDemoContentIdVariant0)));
  }
  // Lays the words one after another from kArg, 4 bytes apart. Commands that write their result
  // over the block destroy it, so tests build it again before the next Run.
  void Block(std::initializer_list<uint32_t> words)
  {
    uint32_t at = kArg;
    for (uint32_t w : words)
    {
      std::memcpy(vm.data() + at, &w, 4);
      at += 4;
    }
  }
  uint32_t U32(uint32_t at) const
  {
    uint32_t v;
    std::memcpy(&v, vm.data() + at, 4);
    return v;
  }
  uint64_t U64(uint32_t at) const
  {
    uint64_t v;
    std::memcpy(&v, vm.data() + at, 8);
    return v;
  }
  // The argument is the block's address by default. Command 59 takes a plain number there instead.
  void Run(uint32_t command, uint32_t argument = kArg)
  {
    KIScript_Command(machine.get(), vm.data(), kVmSize, command, argument);
  }
  // Means something only where the range still held kFill before the command, hence the refills
  // between rows.
  bool Untouched(uint32_t at, uint32_t n) const
  {
    return std::all_of(vm.begin() + at, vm.begin() + at + n, [](uint8_t b) { return b == kFill; });
  }
};

TEST_F(ScriptCommands, MemoryAndIdCommandsReadWriteAndRefuse)
{
  uint8_t* mem = machine->GetMemoryBase();
  // Consecutive values make an address readable from its content: offset 0x1006 holds 0x16, which
  // is what the third byte of a copy from 0x1004 must be.
  for (uint32_t i = 0; i < 16; ++i)
    mem[0x1000 + i] = static_cast<uint8_t>(0x10 + i);
  // The last byte of the machine's 0xE00000 bytes. A one-byte read here succeeds, while a two-byte
  // read would cross the end and gives 0.
  mem[0xDFFFFF] = 0x77;
  struct SCase
  {
    const char* name;
    std::function<void(ScriptCommands&)> act;
    std::function<void(ScriptCommands&)> check;
  };
  // Reads take the machine offset first and the VM address second. The 64-bit read is
  // little-endian, so byte 0x10 at 0x1000 ends up lowest. The 4-byte read into kVmSize - 2 has
  // room for two bytes and must not write even those.
  const SCase cases[] = {
      {"9 reads a byte", [](auto& t) { t.Block({0x1000, kOut}); t.Run(9); },
       [](auto& t) { EXPECT_EQ(t.vm[kOut], 0x10); EXPECT_EQ(t.vm[kOut + 1], kFill); }},
      {"12 reads 64 bits", [](auto& t) { t.Block({0x1000, kOut}); t.Run(12); },
       [](auto& t) { EXPECT_EQ(t.U64(kOut), 0x1716151413121110ull); }},
      {"9 at the last byte", [](auto& t) { t.Block({0xDFFFFF, kOut}); t.Run(9); },
       [](auto& t) { EXPECT_EQ(t.vm[kOut], 0x77); }},
      {"10 past the end reads 0", [](auto& t) { t.Block({0xDFFFFF, kOut}); t.Run(10); },
       [](auto& t) { EXPECT_EQ(t.vm[kOut], 0); EXPECT_EQ(t.vm[kOut + 1], 0); }},
      {"11 into a VM range past its end writes nothing", [](auto& t) { t.Block({0x1000, kVmSize - 2}); t.Run(11); },
       [](auto& t) { EXPECT_TRUE(t.Untouched(kVmSize - 2, 2)); }},
      {"13 copies a range", [](auto& t) { t.Block({0x1004, kOut, 3}); t.Run(13); },
       [](auto& t) { EXPECT_EQ(t.vm[kOut + 2], 0x16); EXPECT_EQ(t.vm[kOut + 3], kFill); }},
      {"13 with a length that wraps copies nothing", [](auto& t) { t.Block({0x1004, kOut, 0xFFFFFFFF}); t.Run(13); },
       [](auto& t) { EXPECT_TRUE(t.Untouched(kOut, 16)); }},
      {"16 writes 32 bits",
       [](auto& t)
       {
         t.Block({0x2000, kData});
         // Stored little-endian, so the byte that lands at 0x2000 is the lowest one, 0xD4.
         const uint32_t v = 0xA1B2C3D4;
         std::memcpy(t.vm.data() + kData, &v, 4);
         t.Run(16);
       },
       [](auto& t) { EXPECT_EQ(t.machine->GetMemoryBase()[0x2000], 0xD4); }},
      {"18 past the machine's memory writes nothing", [](auto& t) { t.Block({0xDFFFF0, kData, 32}); t.Run(18); },
       [](auto& t) { EXPECT_EQ(t.machine->GetMemoryBase()[0xDFFFF0], 0); }},
      {"0 sound-bank id over the block", [](auto& t) { t.Run(0); },
       [](auto& t) { EXPECT_EQ(t.U64(kArg), t.machine->GetSoundRomId()); }},
      {"19 frame number", [](auto& t) { t.machine->RunMachineFrame(); t.Run(19); },
       [](auto& t) { EXPECT_EQ(t.U64(kArg), 1u); }},
      {"5 kseg0 address to offset", [](auto& t) { t.Block({kOut, 0x80001234}); t.Run(5); },
       [](auto& t) { EXPECT_EQ(t.U32(kOut), 0x1234u); }},
      {"a block past the VM's end does nothing", [](auto& t) { t.Run(19, kVmSize - 4); },
       [](auto& t) { EXPECT_TRUE(t.Untouched(kVmSize - 4, 4)); }},
      {"an unknown command does nothing", [](auto& t) { t.Block({0x1000, kOut}); t.Run(76); t.Run(57); },
       [](auto& t) { EXPECT_TRUE(t.Untouched(kOut, 8)); }},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The VM buffer is refilled but the machine carries over from row to row. The frame number row
    // expects 1 because no other row runs a frame.
    std::fill(vm.begin(), vm.end(), kFill);
    c.act(*this);
    c.check(*this);
  }
}

TEST_F(ScriptCommands, WithoutAMachineOnlyTheHashActs)
{
  // The array holds three bytes with its NUL. The expected hash covers the two letters without it.
  const char text[] = "KI";
  std::memcpy(vm.data() + kData, text, sizeof(text));
  Block({kData, kOut});
  KIScript_Command(nullptr, vm.data(), kVmSize, 70, kArg);
  EXPECT_EQ(U64(kOut), Host_HashFNV1a64("KI", 2));
  // Command 0 would write the sound-bank id over the block's first words, so finding kData still
  // at kArg shows that it did nothing.
  Block({kData, kOut});
  KIScript_Command(nullptr, vm.data(), kVmSize, 0, kArg);
  EXPECT_EQ(U32(kArg), kData) << "command 0 needs a machine";
  // A string without its NUL inside the VM is not hashed.
  std::fill(vm.begin() + kData, vm.end(), 'x');
  // kArg and kOut lie below kData, so the fill up to the VM's end has not touched them.
  Block({kData, kOut});
  vm[kOut] = kFill;
  const uint64_t before = U64(kOut);
  KIScript_Command(nullptr, vm.data(), kVmSize, 70, kArg);
  EXPECT_EQ(U64(kOut), before);
}

TEST_F(ScriptCommands, KeyedBlocksAreCappedAndReadBackWhole)
{
  // The key is 8 bytes in VM memory, and the commands get its address. Command 72 stores a block
  // under it, and 71 copies the block back and writes 1 or 0 to a fourth address.
  const uint64_t key = 0x1122334455667788ull;
  std::memcpy(vm.data() + kOut, &key, 8);
  for (uint32_t i = 0; i < 16; ++i)
    vm[kData + i] = static_cast<uint8_t>(i);
  Block({kData, 16, kOut});
  Run(72);
  ASSERT_EQ(machine->GetHostData().count(key), 1u);
  // Wipes the source, so the 15 found afterwards in the last byte can only have come from the
  // stored block.
  std::fill(vm.begin() + kData, vm.begin() + kData + 16, 0);
  Block({kData, 16, kOut, kOut + 8});
  Run(71);
  EXPECT_EQ(U32(kOut + 8), 1u);
  EXPECT_EQ(vm[kData + 15], 15);
  Block({kData, 17, kOut, kOut + 8});
  Run(71);
  EXPECT_EQ(U32(kOut + 8), 0u) << "more than the block holds";
  // Sizes scripts could choose up to 4 GiB: refused past 1 MiB, the block stays as it was.
  Block({0, (1u << 20) + 1, kOut});
  Run(72);
  // A lost key would show here too, since operator[] would then create an empty block of size 0.
  EXPECT_EQ(machine->GetHostData()[key].size(), 16u);
}

TEST_F(ScriptCommands, InstancesListenerAndStereoControls)
{
  Run(59, 100);
  EXPECT_EQ(machine->GetDSPInstances().size(), 64u) << "capped";
  Run(59, 2);
  EXPECT_EQ(machine->GetDSPInstances().size(), 2u);
  Run(59, 0);
  EXPECT_TRUE(machine->GetDSPInstances().empty());

  // Four vectors of three floats, 12 bytes apart. Listener element 6 is the first component of the
  // third vector, hence 7.
  const float vectors[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(vm.data() + kData, vectors, sizeof(vectors));
  Block({kData, kData + 12, kData + 24, kData + 36, 1});
  Run(63);
  EXPECT_EQ(machine->GetListener()[6], 7.0f);
  // Eight bytes are left at that address and a vector needs twelve. The other three ranges fit, so
  // the check must cover all four before the first copy.
  Block({kData, kData + 12, kData + 24, kVmSize - 8, 1}); // the last vector runs past the VM
  const float moved = 99.0f;
  // Changes the source of the first vector, so that a partial copy would show as 99 in element 0.
  std::memcpy(vm.data() + kData, &moved, 4);
  Run(63);
  EXPECT_EQ(machine->GetListener()[0], 1.0f) << "nothing copied from a range that does not fit";

  // The first word switches the stereo view, the second carries request bits.
  Block({1, 2});
  Run(66); // on, right-eye capture request
  // Commands 67 and 68 answer over the block's first word. Zeroing it first means a non-zero
  // answer was really written.
  Block({0});
  Run(67);
  EXPECT_EQ(U32(kArg), 1u) << "stereo view on, left eye";
  Block({0});
  Run(68);
  EXPECT_EQ(U32(kArg), 2u);
  // The second word is 9. Bit 0 moves the stereo marker to the current frame and does not appear
  // in what 68 returns, while bit 3 joins the 2 still pending, giving 10.
  Block({1, 1 | 8});
  Run(66); // the capture mark, and stop
  EXPECT_EQ(machine->GetStereoMarker(), machine->GetFrameNumber());
  Block({0});
  Run(68);
  EXPECT_EQ(U32(kArg), 8u | 2u);
  Block({0, 0});
  Run(66);
  Block({0});
  Run(67);
  EXPECT_EQ(U32(kArg), 0u);
}
} // namespace

namespace
{
// The camera at the origin looking along the points' second axis, focal length and scale 1.
SKIProjectionCamera Camera()
{
  SKIProjectionCamera cam{};
  cam.c[7] = 65536;
  cam.c[8] = 65536;
  return cam;
}

// Calls the projection directly, so neither a machine nor VM memory is involved.
TEST(ScriptProjection, PointsLandWhereTheGamesScaleSays)
{
  struct SCase
  {
    const char* name;
    int32_t point[3];
    // Moves the vertical centre from 128 to 120 and leaves the horizontal one at 160.
    bool variant;
    // An offset on screen is the point's value divided by its distance. Across: 65536 / 65790 =
    // 0.99614, so x is 160.99614. Up is subtracted: 65790 / 65790 = 1, so y is 128 - 1 = 127. A
    // distance of 3000 units is about 0.046, under the 0.05 limit.
    float x, y, scale;
  };
  // 1 / 1.52e-5 = 65789.5: that many point units are one unit of distance.
  const SCase cases[] = {
      {"straight ahead at distance 1: the screen centre, scale 1", {0, 65790, 0}, false, 160.0f, 128.0f, 1.0f},
      {"the other board variant's centre", {0, 65790, 0}, true, 160.0f, 120.0f, 1.0f},
      {"65536 units across is not 1 but 0.996", {65536, 65790, 0}, false, 160.99614f, 128.0f, 1.0f},
      {"up is the third value", {0, 65790, 65790}, false, 160.0f, 127.0f, 1.0f},
      {"behind the eye: nothing", {0, -65790, 0}, false, 0.0f, 0.0f, 0.0f},
      {"closer than 0.05: nothing", {0, 3000, 0}, false, 0.0f, 0.0f, 0.0f},
  };
  for (const SCase& c : cases)
  {
    // Starts at -1, so the zeros expected for hidden points have to be written by the call.
    float out[3] = {-1, -1, -1};
    KIScript_Project(Camera(), 0.0f, c.variant, c.point, 1, out, 3);
    EXPECT_NEAR(out[0], c.x, 2e-4) << c.name;
    EXPECT_NEAR(out[1], c.y, 2e-4) << c.name;
    // 65790 units are slightly more than distance 1, about 1.000008, so the scale comes out just
    // below 1 and needs the tolerance.
    EXPECT_NEAR(out[2], c.scale, 2e-5) << c.name;
  }
}
} // namespace

TEST_F(ScriptCommands, ProjectionChecksItsRangesAndHonoursTheStride)
{
  const SKIProjectionCamera cam = Camera();
  std::memcpy(vm.data() + 0x400, &cam, sizeof(cam));
  const float height = 0.0f;
  std::memcpy(vm.data() + 0x480, &height, 4);
  const int32_t points[6] = {0, 65790, 0, 0, 65790, 65790};
  std::memcpy(vm.data() + kData, points, sizeof(points));
  // The words are the output address, the floats from one triple to the next, the points, the
  // camera, the height and the number of points.
  Block({kOut, 5, kData, 0x400, 0x480, 2});
  Run(73);
  float second[3];
  // Five floats of 4 bytes put the second triple at byte 20. The first ends at byte 12, and the 8
  // bytes between belong to the caller.
  std::memcpy(second, vm.data() + kOut + 20, 12);
  EXPECT_NEAR(second[1], 127.0f, 2e-4) << "the second triple starts 5 floats on";
  EXPECT_EQ(vm[kOut + 12], kFill) << "between the triples nothing is written";
  std::fill(vm.begin() + kOut, vm.begin() + kOut + 64, kFill);
  // The first triple would fit in the last 20 bytes, but the second would begin exactly at the
  // VM's end. The untouched bytes show that the whole output range is checked before a point is
  // written.
  Block({kVmSize - 20, 5, kData, 0x400, 0x480, 2}); // the second triple would pass the VM's end
  Run(73);
  EXPECT_TRUE(Untouched(kVmSize - 20, 20));
  // Stride times count times 4 bytes is close to 2 to the power 66. A product that wrapped could
  // look like a small range and pass the check.
  Block({kOut, 0xFFFFFFFF, kData, 0x400, 0x480, 0xFFFFFFFF}); // counts that overflow 64 bits
  Run(73);
  EXPECT_TRUE(Untouched(kOut, 64));
}

TEST_F(ScriptCommands, DspRegistersMemoriesAndStacks)
{
  // A reference to the live DSP state: the setup below, the commands and the checks work on the
  // same object.
  SADSPState& s = machine->GetSoundDSP().State();
  s.px = 0xAB;
  // The two banks get different values, so a read shows which one the block's third word selected.
  s.bank.ax0 = 0x1111;
  s.altBank.ax0 = 0x2222;
  s.dm[0] = 0x3456;
  // Data reads of external RAM return the upper 16 of its 24 bits: 0x123456 gives 0x1234. A data
  // write of 0xBEEF replaces those bits and keeps 0x56.
  s.ext[0x400] = 0x123456;
  s.pm[5] = 0xABCDEF;
  s.statusStack[3] = 0x0000123456789ABCull;
  struct SCase
  {
    const char* name;
    std::function<void(ScriptCommands&)> act;
    std::function<void(ScriptCommands&, SADSPState&)> check;
  };
  // Rows depend on their order, because the DSP state is not reset between them. The refused depth
  // of 17 expects the 16 stored by the row before, and the external RAM read at 0x400 must come
  // before the write there.
  const SCase cases[] = {
      {"41 register 3 reads PX", [](auto& t) { t.Block({3, kOut, 0}); t.Run(41); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0xABu); }},
      {"41 AX0 of the active bank", [](auto& t) { t.Block({9, kOut, 0}); t.Run(41); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0x1111u); }},
      {"41 AX0 of the inactive bank", [](auto& t) { t.Block({9, kOut, 1}); t.Run(41); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0x2222u); }},
      {"41 register 32 writes nothing", [](auto& t) { t.Block({32, kOut, 0}); t.Run(41); },
       [](auto& t, auto&) { EXPECT_TRUE(t.Untouched(kOut, 4)); }},
      {"42 SR1 takes the low 16 bits", [](auto& t) { t.Block({24, 0x9ABCD, 0}); t.Run(42); },
       [](auto&, auto& st) { EXPECT_EQ(st.bank.sr >> 16, 0xABCDu); }},
      {"42 MSTAT swaps no bank", [](auto& t) { t.Block({5, 1, 0}); t.Run(42); },
       [](auto&, auto& st) { EXPECT_EQ(st.mstat, 1u); EXPECT_EQ(st.bank.ax0, 0x1111); }},
      {"42 a PC stack depth of 16 is taken", [](auto& t) { t.Block({28, 16, 0}); t.Run(42); },
       [](auto&, auto& st) { EXPECT_EQ(st.pcStackDepth, 16); }},
      {"42 a PC stack depth of 17 is refused", [](auto& t) { t.Block({28, 17, 0}); t.Run(42); },
       [](auto&, auto& st) { EXPECT_EQ(st.pcStackDepth, 16); }},
      {"42 a negative loop stack depth is refused", [](auto& t) { t.Block({29, 0xFFFFFFFF, 0}); t.Run(42); },
       [](auto&, auto& st) { EXPECT_EQ(st.loopStackDepth, 0); }},
      {"44 length recomputes the mask and base",
       [](auto& t)
       {
         // The index goes in first and the length second. Setting the length must then work out
         // the mask and also the base, from the index already in place.
         t.Block({2, 0, 0x1237});
         t.Run(44);
         t.Block({2, 1, 10});
         t.Run(44);
       },
       [](auto&, auto& st)
       {
         EXPECT_EQ(st.dag[2].mask, ADSP_CircularMask(10));
         EXPECT_EQ(st.dag[2].base, 0x1237u & ADSP_CircularMask(10));
       }},
      {"44 modifier is sign-extended", [](auto& t) { t.Block({1, 2, 0x3FFF}); t.Run(44); },
       [](auto&, auto& st) { EXPECT_EQ(st.dag[1].m, -1); }},
      {"43 DAG 8 writes nothing", [](auto& t) { t.Block({8, 0, kOut}); t.Run(43); },
       [](auto& t, auto&) { EXPECT_TRUE(t.Untouched(kOut, 4)); }},
      {"45 internal data memory", [](auto& t) { t.Block({0x3800, kOut}); t.Run(45); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0x3456u); }},
      {"45 external RAM bits 8-23", [](auto& t) { t.Block({0x400, kOut}); t.Run(45); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0x1234u); }},
      {"45 at 0x4000 reads 0", [](auto& t) { t.Block({0x4000, kOut}); t.Run(45); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0u); }},
      {"46 past external RAM reads 0", [](auto& t) { t.Block({0x2000, kOut}); t.Run(46); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0u); }},
      {"46 internal program memory", [](auto& t) { t.Block({5, kOut}); t.Run(46); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0xABCDEFu); }},
      {"47 keeps the low byte of external RAM", [](auto& t) { t.Block({0x400, 0xBEEF}); t.Run(47); },
       [](auto&, auto& st) { EXPECT_EQ(st.ext[0x400], 0xBEEF56u); }},
      {"48 writes external RAM", [](auto& t) { t.Block({0x1801, 0x123}); t.Run(48); },
       [](auto&, auto& st) { EXPECT_EQ(st.ext[0x1801 & 0x7FF], 0x123u); }},
      {"51 past internal data memory reads 0", [](auto& t) { t.Block({0x200, kOut}); t.Run(51); },
       [](auto& t, auto&) { EXPECT_EQ(t.U32(kOut), 0u); }},
      {"54 writes internal data memory", [](auto& t) { t.Block({0x1FF, 0x10077}); t.Run(54); },
       [](auto&, auto& st) { EXPECT_EQ(st.dm[0x1FF], 0x77u); }},
      {"55 a status stack entry in 64 bits", [](auto& t) { t.Block({3, 3, kOut}); t.Run(55); },
       [](auto& t, auto&) { EXPECT_EQ(t.U64(kOut), 0x0000123456789ABCull); }},
      {"55 an entry past the stack reads 0", [](auto& t) { t.Block({1, 4, kOut}); t.Run(55); },
       [](auto& t, auto&) { EXPECT_EQ(t.U64(kOut), 0u); }},
      {"55 stack kind 4 writes nothing", [](auto& t) { t.Block({4, 0, kOut}); t.Run(55); },
       [](auto& t, auto&) { EXPECT_TRUE(t.Untouched(kOut, 8)); }},
      {"56 a PC stack entry keeps 32 bits",
       [](auto& t)
       {
         // The two halves differ, so the check shows that the low 32 bits are kept. Entry 15 is
         // the last that a stack of depth 16 can hold.
         const uint64_t v = 0x1111222233334444ull;
         std::memcpy(t.vm.data() + kData, &v, 8);
         t.Block({0, 15, kData});
         t.Run(56);
       },
       [](auto&, auto& st) { EXPECT_EQ(st.pcStack[15], 0x33334444u); }},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Refills the VM buffer but leaves the DSP state as the previous row left it.
    std::fill(vm.begin(), vm.end(), kFill);
    c.act(*this);
    c.check(*this, s);
  }
}

// Reading DM 0x3400 through the command takes the sound latch as the DSP's own read does.
TEST_F(ScriptCommands, ReadingTheLatchThroughACommandAcknowledgesIt)
{
  SKISoundBoardBlock& board = machine->GetSoundBoard().Block();
  // Cleared beforehand, so finding the bit set again proves the read had its side effect on the
  // sound board.
  board.status &= ~kKISoundStatusCommandTaken;
  Block({0x3400, kOut});
  Run(45);
  EXPECT_NE(board.status & kKISoundStatusCommandTaken, 0u);
}

// A sound ROM with a call table at 0x4100 (pointer at byte 0x4040): call 0 at 0x4200 (second
// byte 9), call 1 names none (bit 23), call 2 at 0x4300 is plain (events 7 and 10, then the
// end mark), call 3 at 0x4400 has operation 3, call 4 sits in the ROM's last two bytes, so its
// walk starts at sound ROM address 0x800000 and stops there.
struct SoundCallCommands : ScriptCommands
{
  // Calls MachineFixture::SetUp and skips the one in ScriptCommands, which would load the plain
  // demo input before the sound ROM below could be put into it.
  void SetUp() override
  {
    MachineFixture::SetUp();
    SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant0);
    std::vector<uint8_t> rom(0x5000, 0);
    // Pointers in the ROM are three bytes, highest first: 0x4100 is stored as 00 41 00.
    auto put24 = [&rom](size_t at, uint32_t v)
    {
      rom[at] = static_cast<uint8_t>(v >> 16);
      rom[at + 1] = static_cast<uint8_t>(v >> 8);
      rom[at + 2] = static_cast<uint8_t>(v);
    };
    put24(0x4040, 0x4100);
    // Entry n of the table sits at 0x4100 + 3n, so call 4 has its pointer at 0x410C.
    put24(0x4100, 0x4200);
    // Without bit 23 this would point at the plain call 2, so that bit alone must make call 1
    // count as none.
    put24(0x4103, 0x804300);
    put24(0x4106, 0x4300);
    put24(0x4109, 0x4400);
    put24(0x410C, 0x7FFFFE);
    rom[0x4200] = 1;
    rom[0x4201] = 9;
    // Two leading bytes, the second being the call's byte 5. Then come two bytes and operation 7
    // with one data byte, two bytes and operation 10 with three, and FF FF where the next event
    // would begin.
    const uint8_t plain[] = {1, 5, 0, 1, 7, 0x20, 0, 2, 10, 1, 2, 3, 0xFF, 0xFF};
    std::copy(std::begin(plain), std::end(plain), rom.begin() + 0x4300);
    const uint8_t other[] = {1, 2, 0, 0, 3};
    std::copy(std::begin(other), std::end(other), rom.begin() + 0x4400);
    in.roms[1] = rom;
    ASSERT_TRUE(LoadInput(in));
    // Written into machine memory after the load, because the ROM image built above has just
    // 0x5000 bytes. Pointer 0x7FFFFE is found at offset 0x3FFFFE of the sound ROM area.
    machine->GetMemoryBase()[kKISoundRomOffset + 0x3FFFFE] = 1;
    machine->GetMemoryBase()[kKISoundRomOffset + 0x3FFFFF] = 1;
  }
};

TEST_F(SoundCallCommands, TheWalkAndTheByteFollowTheTable)
{
  struct SCase
  {
    uint32_t call;
    // What commands 60 and 61 must answer. They are independent: call 3 is not plain and still has
    // its byte 2. 0xFFFFFFFF cannot be a byte, so it marks a call without one.
    uint32_t plain, byte;
  };
  const SCase cases[] = {
      {0, 1, 9},                 // its first event is operation 0
      {1, 0, 0xFFFFFFFF},        // bit 23: no sound call
      {2, 1, 5},                 // plain
      {3, 0, 2},                 // operation 3
      {4, 0, 1},                 // the walk stops at 0x800000
      {0x5502, 0, 0xFFFFFFFF},   // a protocol command is never looked up
      {0x00FFFFFF, 0, 0xFFFFFFFF}, // a table position far past the ROM
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.call);
    Block({kOut, c.call});
    Run(60);
    // The second answer goes 4 bytes further on, so both can be checked after the two runs.
    Block({kOut + 4, c.call});
    Run(61);
    EXPECT_EQ(U32(kOut + 4), c.byte);
    EXPECT_EQ(U32(kOut), c.plain);
  }
  // The value is wider than a byte: of 0x1FF the low 8 bits, 0xFF, are stored and read back.
  Block({2, 0x1FF});
  Run(62);
  Block({kOut, 2});
  Run(61);
  EXPECT_EQ(U32(kOut), 0xFFu) << "62 set the second byte";
}

TEST_F(SoundCallCommands, PlayingOnAnInstanceNeedsOneForTheCallsByte)
{
  // Three position floats and then the radius, which the block addresses separately at kData + 12.
  const float place[4] = {1, 2, 3, 8};
  std::memcpy(vm.data() + kData, place, sizeof(place));
  Block({2, kData, kData + 12, kOut});
  Run(64);
  // kOut still held the fill pattern, so this 0 was written: a refusal is reported, not left
  // silent.
  EXPECT_EQ(U32(kOut), 0u) << "no instances";
  // Six instances are numbered 0 to 5, just enough for call 2 with byte 5 and too few for call 0
  // with byte 9.
  Run(59, 6);
  Block({2, kData, kData + 12, kOut});
  Run(64); // byte 5: instance 5
  EXPECT_EQ(U32(kOut), 1u);
  const auto& r = *machine->GetDSPInstances()[5];
  EXPECT_EQ(r.radius, 8.0f);
  EXPECT_EQ(r.position[2], 3.0f);
  EXPECT_EQ(r.instance->QueuedCommands(), 2u);
  // kOut holds 1 from the successful run, so the 0 expected next has to be written by the refusal.
  Block({0, kData, kData + 12, kOut});
  Run(64); // byte 9: no instance 9
  EXPECT_EQ(U32(kOut), 0u);
}
