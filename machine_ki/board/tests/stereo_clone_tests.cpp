// A stereo-view clone runs, on its own worker thread, the frame its parent runs next from the
// parent's saved state: on the demo image its picture, frame number and checksum must be the
// parent's, whichever eye it renders.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/ki_stereo_clone.h"
#include "machine_ki/board/tests/guest_machine.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct StereoClone : GuestMachineFixture
{
  CKIMipsCpu cloneCore;
  std::vector<uint8_t> cloneFrame = std::vector<uint8_t>(320 * 240 * 4, 0x11);
  std::unique_ptr<CKIMachine> clone;

  void SetUp() override
  {
    GuestMachineFixture::SetUp();
    // Its own frame buffer: the two machines run at once, as parent and clone do.
    SKIMachineHooks h;
    h.user = this;
    h.getFrameBuffer = [](void* u, uint32_t, uint32_t, uint32_t, uint32_t, bool) -> void*
    { return static_cast<StereoClone*>(u)->cloneFrame.data(); };
    clone = std::make_unique<CKIMachine>(&cloneCore, &settings, h);
  }
  void TearDown() override
  {
    clone.reset();
    GuestMachineFixture::TearDown();
  }

  static std::string DemoImage()
  {
    const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/ki_demo/ki_demo_v0.zorhard";
  }

  std::vector<uint8_t> SaveParent()
  {
    SMachineStateBuffer probe{nullptr, 0, 0, 0};
    machine->SaveState(&probe, true);
    std::vector<uint8_t> state(probe.position);
    SMachineStateBuffer w{state.data(), static_cast<uint32_t>(state.size()), 0, 0};
    machine->SaveState(&w, true);
    return state;
  }
};

struct SCloneRow
{
  const char* what;
  int eye;
  bool corrupt;
  uint32_t player1, player2;
  bool stereoView = false; ///< the scripts switch stereo view on (and ask for no capture)
};

// The rows run in turn on one clone record, so each also shows the worker takes a new frame after
// the last (including after a state it refused).
TEST_F(StereoClone, TheCloneRunsTheParentsNextFrameFromItsState)
{
  ASSERT_TRUE(machine->LoadContentPath(DemoImage().c_str()));
  ASSERT_TRUE(clone->LoadContentPath(DemoImage().c_str()));
  machine->Reset();
  clone->Reset();
  const SCloneRow rows[] = {
      {"left eye", CKIStereoClone::kLeftEye, false, 0, 0},
      {"right eye, with input", CKIStereoClone::kRightEye, false, 0x1, 0x7},
      {"a state the clone refuses", CKIStereoClone::kLeftEye, true, 0, 0},
      {"a frame after a refused state", CKIStereoClone::kLeftEye, false, 0x1, 0},
      // Last: the parent stays in stereo view. The demo never asks for a capture, so the clone
      // gives up without a picture.
      {"stereo view without a capture", CKIStereoClone::kRightEye, false, 0, 0, true},
  };
  CKIStereoClone record(clone.get());
  const std::vector<SMachineInput> idle = Records({{0, 0}, {0, 0}});
  for (int i = 0; i < 4; ++i)
  {
    machine->SetInput(idle.data(), 2);
    machine->RunFrame();
  }
  for (const SCloneRow& row : rows)
  {
    SCOPED_TRACE(row.what);
    machine->SetInput(idle.data(), 2);
    machine->RunFrame();
    const std::vector<uint8_t> before = frame;
    if (row.stereoView)
    {
      uint32_t vm[2] = {1, 0};
      KIScript_Command(machine.get(), reinterpret_cast<uint8_t*>(vm), sizeof(vm), 66, 0);
      // This row is about the record's clone: the parent makes no clones of its own (they
      // would share the fixture's one frame buffer).
      machine->SetStereoStateBytes(64);
    }
    std::vector<uint8_t> state = SaveParent();
    if (row.corrupt)
      state[0] ^= 0xFF; // a stream version no machine reads
    const std::vector<SMachineInput> input = Records({{row.player1, 0}, {row.player2, 0}});

    // The parent runs the same frame while the clone runs it.
    record.StartFrame(state, row.eye, input);
    machine->SetInput(input.data(), 2);
    machine->RunFrame();
    const uint8_t* picture = record.WaitFrame();
    if (row.corrupt || row.stereoView)
    {
      EXPECT_EQ(static_cast<const void*>(picture), nullptr);
      // Taking the answer clears the clone's no-picture mark for its next frame.
      EXPECT_EQ(clone->GetFlags() & kKIFlagNoPicture, 0u);
      continue;
    }
    ASSERT_EQ(static_cast<const void*>(picture), static_cast<const void*>(cloneFrame.data()));
    EXPECT_TRUE(before != frame) << "the frame drew nothing new";
    EXPECT_TRUE(cloneFrame == frame) << "the clone's picture is not the parent's";
    EXPECT_EQ((clone->GetFlags() & kKIFlagRightEye) != 0, row.eye == CKIStereoClone::kRightEye);
    EXPECT_EQ(clone->GetFrameNumber(), machine->GetFrameNumber());
    EXPECT_EQ(clone->GetStateChecksum(), machine->GetStateChecksum());
  }
}

// The machine in stereo view on the real core makes its clones with processors of their own:
// the demo never asks for a capture, so each clone gives up and the host gets the machine's
// own picture, while the clones keep pace with the machine's frames.
TEST_F(StereoClone, TheMachineInStereoViewMakesClonesOnTheRealCore)
{
  struct SHost
  {
    std::mutex lock;
    std::map<uint32_t, std::vector<uint8_t>> buffers;
    int pairs = 0;
    int pictures = 0;
  } host;
  SKIMachineHooks h;
  h.user = &host;
  // Every stereo buffer is its own: three machines write pictures at once.
  h.getFrameBuffer = [](void* u, uint32_t key, uint32_t, uint32_t, uint32_t, bool stereo) -> void*
  {
    auto* s = static_cast<SHost*>(u);
    std::lock_guard lock(s->lock);
    std::vector<uint8_t>& b = s->buffers[stereo ? key % 8 : 100];
    b.resize(320 * 240 * 4);
    return b.data();
  };
  CKIMipsCpu parentCore;
  auto parent = std::make_unique<CKIMachine>(&parentCore, &settings, h);
  ASSERT_TRUE(parent->LoadContentPath(DemoImage().c_str()));
  parent->Reset();
  parent->m_host = &host;
  parent->m_pfnStereoFrameOut = [](CZorvaneMachineBase* m, const uint8_t*, const uint8_t*, uint32_t, uint32_t)
  { ++static_cast<SHost*>(m->m_host)->pairs; };
  parent->m_pfnFrameOut = [](CZorvaneMachineBase* m, const uint8_t*, uint32_t, uint32_t, uint8_t,
                             const SMachineDrawBatchRange*, const SMachineImageInputRange*, bool)
  { ++static_cast<SHost*>(m->m_host)->pictures; };
  uint32_t vm[2] = {1, 0};
  KIScript_Command(parent.get(), reinterpret_cast<uint8_t*>(vm), sizeof(vm), 66, 0);
  for (int n = 0; n < 3; ++n)
    parent->RunFrame();
  ASSERT_TRUE(parent->HasStereoClones());
  EXPECT_EQ(host.pairs, 0);
  EXPECT_EQ(host.pictures, 3);
  for (int eye = 0; eye < 2; ++eye)
  {
    CKIMachine* clone = parent->GetStereoCloneMachine(eye);
    EXPECT_TRUE(clone->IsStereoClone());
    EXPECT_EQ(clone->GetFrameNumber(), parent->GetFrameNumber());
    EXPECT_TRUE(clone->GetDSPInstances().empty());
  }

  // A script breakpoint reaches both clones before their next frame, its entry shared.
  const uint32_t breakpoint[2] = {0x1000, 5};
  std::memcpy(vm, breakpoint, sizeof(vm));
  KIScript_Command(parent.get(), reinterpret_cast<uint8_t*>(vm), sizeof(vm), 7, 0);
  ASSERT_TRUE(parent->BreakpointsChanged());
  parent->RunFrame();
  EXPECT_FALSE(parent->BreakpointsChanged());
  const auto& parentMap = parentCore.Core().BreakpointMap();
  ASSERT_EQ(parentMap.count(0x1000), 1u);
  for (int eye = 0; eye < 2; ++eye)
  {
    auto& core = static_cast<CKIMipsCpu&>(parent->GetStereoCloneMachine(eye)->GetCpu()).Core();
    ASSERT_EQ(core.BreakpointMap().count(0x1000), 1u) << eye;
    EXPECT_EQ(core.BreakpointMap().at(0x1000), parentMap.at(0x1000));
  }
}
} // namespace
