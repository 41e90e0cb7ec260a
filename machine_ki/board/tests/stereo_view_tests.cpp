// The machine in stereo view with its two clone machines: each visible frame the clones load the
// machine's state and render their eye on worker threads while the machine runs the frame
// itself; the host gets the pair, or the machine's own picture when a clone has none. The
// clones' processors are scripted stand-ins that act as a page-flipping guest and its scripts:
// they ask which eye they render (command 67), paint both pages in that eye's colour, ask for
// the capture (command 66, checked through command 68) and flip twice.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include <atomic>
#include <map>
#include <mutex>

namespace
{
constexpr uint16_t kLeftColour = 31 << 10; // red
constexpr uint16_t kRightColour = 31;      // blue

uint32_t Command(CKIMachine* m, uint32_t command, uint32_t a0, uint32_t a1 = 0)
{
  uint32_t vm[4] = {a0, a1, 0, 0};
  KIScript_Command(m, reinterpret_cast<uint8_t*>(vm), sizeof(vm), command, 0);
  return vm[0];
}

void Flip(CKIMachine* m)
{
  m->GetIOWriteTable()[(0x10000080 - 0x10000000) >> 4][KI_WidthIndex(4)](m, 0x10000080, m->GetControl() ^ 4);
}

struct StereoView : MachineFixture
{
  std::mutex hostLock; // the clones call the host from their threads
  std::map<uint32_t, std::vector<uint8_t>> stereoBuffers;
  std::atomic<bool> guestCaptures{true};
  std::atomic<int> wrongEye{0};
  int pairs = 0;
  std::vector<uint8_t> left, right;

  void SetUp() override
  {
    SKIMachineHooks h = Hooks(this);
    h.getFrameBuffer = [](void* u, uint32_t key, uint32_t, uint32_t, uint32_t, bool stereo) -> void*
    {
      auto* f = static_cast<StereoView*>(u);
      if (!stereo)
        return f->frame.data();
      std::lock_guard lock(f->hostLock);
      std::vector<uint8_t>& b = f->stereoBuffers[key % 8];
      b.resize(320 * 240 * 4);
      return b.data();
    };
    h.log = [](void* u, int32_t, const char* text)
    {
      auto* f = static_cast<StereoView*>(u);
      std::lock_guard lock(f->hostLock);
      f->logs.push_back(text);
    };
    machine = std::make_unique<CKIMachine>(&cpu, &settings, h);
    machine->m_host = this;
    machine->m_pfnFrameKind = [](CZorvaneMachineBase* m) { return Of(m)->frameKind; };
    machine->m_pfnFrameOut = [](CZorvaneMachineBase* m, const uint8_t*, uint32_t, uint32_t, uint8_t,
                                const SMachineDrawBatchRange*, const SMachineImageInputRange*, bool)
    { ++Of(m)->framesOut; };
    machine->m_pfnStereoFrameOut = [](CZorvaneMachineBase* m, const uint8_t* l, const uint8_t* r, uint32_t w, uint32_t h)
    {
      auto* f = static_cast<StereoView*>(Of(m));
      ++f->pairs;
      EXPECT_EQ(w, 320u);
      EXPECT_EQ(h, 240u);
      f->left.assign(l, l + 320 * 240 * 4);
      f->right.assign(r, r + 320 * 240 * 4);
    };
    cpu.sibling = [this]
    {
      auto eye = std::make_unique<CStubCpu>();
      eye->stepCycles = 20000;
      eye->onStep = [this, acts = 0, frameSeen = ~0ull](CStubCpu& c) mutable
      {
        CKIMachine* m = static_cast<CKIMachine*>(c.board);
        if (m->GetFrameNumber() != frameSeen)
          frameSeen = m->GetFrameNumber(), acts = 0;
        if (!guestCaptures.load())
          return;
        const double t = m->GetCurrentTime();
        if (acts == 0 && t >= 1000.0)
        {
          const uint32_t mode = Command(m, 67, 0);
          if (mode != 1 && mode != 2)
            ++wrongEye;
          const uint16_t colour = mode == 2 ? kRightColour : kLeftColour;
          for (uint32_t i = 0; i < 320 * 240; ++i)
          {
            std::memcpy(m->GetMemoryBase() + kKIPage0 + 2 * i, &colour, 2);
            std::memcpy(m->GetMemoryBase() + kKIPage1 + 2 * i, &colour, 2);
          }
          Command(m, 66, 1, 2 | 4); // capture both eyes' requests...
          Command(m, 66, 1, 1);     // ...armed at this frame
          if (Command(m, 68, 0) != (2 | 4))
            ++wrongEye;
          Flip(m);
          acts = 1;
        }
        else if (acts == 1 && t >= 20000.0) // after the vertical blank: the loop sees each flip
        {
          Flip(m);
          acts = 2;
        }
      };
      return std::unique_ptr<IKICpu>(std::move(eye));
    };
  }

  static uint16_t PixelColour(const std::vector<uint8_t>& picture)
  {
    return static_cast<uint16_t>((picture[0] == 0xFF ? kLeftColour : 0) | (picture[2] == 0xFF ? kRightColour : 0));
  }
  uint32_t ReadSector(CKIMachine* m, uint32_t sector)
  {
    uint8_t buffer[512] = {};
    EXPECT_EQ(CKIMachine::ReadDiskSector(buffer, sector, m), 512u);
    return buffer[0] | (buffer[511] << 8);
  }
  void WriteSector(CKIMachine* m, uint32_t sector, uint8_t value)
  {
    uint8_t buffer[512];
    std::memset(buffer, value, sizeof(buffer));
    EXPECT_EQ(CKIMachine::WriteDiskSector(buffer, sector, m), 512u);
  }
};

TEST_F(StereoView, TheClonesRenderTheEyesAndTheHostGetsThePair)
{
  ASSERT_TRUE(LoadDemo());
  Command(machine.get(), 66, 1, 0); // stereo view on

  // A hidden frame runs the machine only.
  frameKind = 2;
  machine->RunFrame();
  EXPECT_FALSE(machine->HasStereoClones());
  EXPECT_EQ(pairs + framesOut, 0);
  EXPECT_EQ(machine->GetFrameNumber(), 1u);

  // Visible frames: the clones are made on the first and render each frame.
  frameKind = 1;
  for (int n = 1; n <= 3; ++n)
  {
    SCOPED_TRACE(n);
    machine->RunFrame();
    ASSERT_TRUE(machine->HasStereoClones());
    EXPECT_EQ(pairs, n);
    EXPECT_EQ(framesOut, 0);
    EXPECT_EQ(PixelColour(left), kLeftColour);
    EXPECT_EQ(PixelColour(right), kRightColour);
    EXPECT_EQ(wrongEye.load(), 0);
    // The clone ran the frame the machine ran; the machine stays in stereo view.
    EXPECT_EQ(machine->GetStereoCloneMachine(0)->GetFrameNumber(), machine->GetFrameNumber());
    EXPECT_NE(machine->GetFlags() & kKIFlagStereoView, 0u);
  }

  // Clones whose guest asks for no capture give up: the host gets the machine's own picture.
  guestCaptures = false;
  machine->RunFrame();
  EXPECT_EQ(pairs, 3);
  EXPECT_EQ(framesOut, 1);
  guestCaptures = true;

  // A new content load ends the clones.
  ASSERT_TRUE(LoadDemo());
  EXPECT_FALSE(machine->HasStereoClones());
}

TEST_F(StereoView, ACloneWritesItsOwnSectorsAndReadsTheParentsDisk)
{
  ASSERT_TRUE(LoadDemo());
  Command(machine.get(), 66, 1, 0);
  machine->RunFrame();
  ASSERT_TRUE(machine->HasStereoClones());
  CKIMachine* clone = machine->GetStereoCloneMachine(0);

  WriteSector(clone, 3, 0xAB);
  EXPECT_EQ(ReadSector(clone, 3), 0xABABu) << "the clone reads what it wrote";
  EXPECT_EQ(ReadSector(machine.get(), 3), 0u) << "the parent's disk never takes a clone's write";
  EXPECT_EQ(ReadSector(machine->GetStereoCloneMachine(1), 3), 0u) << "nor does the other clone see it";
  EXPECT_EQ(clone->GetCloneSectorCount(), 1u);
  WriteSector(machine.get(), 4, 0xCD);
  EXPECT_EQ(ReadSector(clone, 4), 0xCDCDu) << "the clone reads the parent's disk as it is now";

  // The next frame's state (now with the parent's disk delta) empties the clone's own sectors.
  machine->RunFrame();
  EXPECT_EQ(pairs, 2);
  EXPECT_EQ(clone->GetCloneSectorCount(), 0u);
  EXPECT_EQ(ReadSector(clone, 3), 0u);
  EXPECT_EQ(ReadSector(clone, 4), 0xCDCDu);
  // A sector past the disk is refused on the clone as on the parent.
  uint8_t buffer[512] = {};
  EXPECT_EQ(CKIMachine::WriteDiskSector(buffer, 8, clone), 0u);
}

TEST_F(StereoView, AStateTooLargeForItsBufferStartsNoCloneAndShowsTheMachinesPicture)
{
  ASSERT_TRUE(LoadDemo());
  Command(machine.get(), 66, 1, 0);
  machine->SetStereoStateBytes(4096);
  for (int n = 1; n <= 2; ++n)
  {
    machine->RunFrame();
    EXPECT_FALSE(machine->HasStereoClones());
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(framesOut, n);
  }
  size_t said = 0;
  for (const std::string& line : logs)
    said += line.find("does not fit the stereo-view buffer") != std::string::npos;
  EXPECT_EQ(said, 1u) << "said once";
  // With room again the clones start.
  machine->SetStereoStateBytes(kKIMaxStateBytes);
  machine->RunFrame();
  EXPECT_TRUE(machine->HasStereoClones());
  EXPECT_EQ(pairs, 1);
}

TEST_F(StereoView, WithoutASiblingProcessorTheMachineShowsItsOwnPicture)
{
  cpu.sibling = nullptr;
  ASSERT_TRUE(LoadDemo());
  Command(machine.get(), 66, 1, 0);
  machine->RunFrame();
  machine->RunFrame();
  EXPECT_FALSE(machine->HasStereoClones());
  EXPECT_EQ(pairs, 0);
  EXPECT_EQ(framesOut, 2);
}
} // namespace
