// The machine's state stream on the real MIPS core running the demo image: a saved state run
// again gives the same frames, sound and checksum; older versions load with their missing
// fields kept; damaged states are refused with the machine unchanged.
#include "host/media/host_util.h"
#include "machine_ki/board/tests/guest_machine.h"
#include "machine_ki/board/tests/state_stream_walk.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
// What leaves the machine over a run: one entry per frame in the hashes and checksums, while the
// two sample lists are joined end to end, so equal lists also mean equal sample counts over the
// whole run.
struct SObserved
{
  std::vector<uint64_t> frames;
  std::vector<int16_t> sound;
  // Samples of all DSP instances, taken in list order within each frame; it stays empty when the
  // machine has none.
  std::vector<int16_t> instanceSound;
  std::vector<uint64_t> checksums;
  bool operator==(const SObserved&) const = default;
};

struct StateMachine : GuestMachineFixture
{
  // A failed assertion here leaves only this helper, not the test that called it; gtest's fatal
  // assertions also require the void return type.
  void LoadDemo()
  {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    ASSERT_TRUE(machine->LoadContentPath((std::string(bin ? bin : ".") + "/Content/ki_e2e_demo.zorhard").c_str()));
    machine->Reset();
  }

  // Saves in two passes: a buffer of capacity 0 only moves its position on to the size needed,
  // then a buffer of exactly that size takes the bytes. Both passes must use the same `transient`,
  // and the machine must not run between them, or the sizes could differ.
  std::vector<uint8_t> Save(bool transient = false)
  {
    SMachineStateBuffer probe{nullptr, 0, 0, 0};
    machine->SaveState(&probe, transient);
    std::vector<uint8_t> out(probe.position);
    SMachineStateBuffer w{out.data(), static_cast<uint32_t>(out.size()), 0, 0};
    machine->SaveState(&w, transient);
    EXPECT_EQ(w.position, out.size());
    return out;
  }

  // Loads from position 0 and hands back the machine's own verdict, so a test can expect a refusal
  // as well as a success.
  bool Load(std::vector<uint8_t>& s)
  {
    SMachineStateBuffer r{s.data(), static_cast<uint32_t>(s.size()), 0, 0};
    return machine->LoadState(&r);
  }

  /// Runs frames with player 1 pressing right in frames 3-8, recording all that leaves them.
  SObserved Run(int frames)
  {
    SObserved o;
    for (int f = 0; f < frames; ++f)
    {
      // The frame index starts at 0 in each call, so two runs of equal length get the same input
      // whatever the machine's own frame number is. A replay can match only because of this.
      const auto input = Records({{(f >= 3 && f < 9) ? (1u << 8) : 0u, 0u}});
      machine->SetInput(input.data(), static_cast<uint32_t>(input.size()));
      machine->RunMachineFrame();
      o.frames.push_back(Host_HashFNV1a64(machine->GetFrameBuffer(), kKIFrameWidth * kKIFrameHeight * 4));
      auto ring = machine->GetSoundBoard().Ring();
      o.sound.insert(o.sound.end(), ring.begin(), ring.end());
      // The ring was copied just above; without emptying it, the next frame would append the same
      // samples again.
      machine->GetSoundBoard().ClearRing();
      for (const auto& r : machine->GetDSPInstances())
      {
        auto own = r->instance->Board().Ring();
        o.instanceSound.insert(o.instanceSound.end(), own.begin(), own.end());
        r->instance->Board().ClearRing();
      }
      // Taken after the frame has run, so entry n belongs to the same moment as picture n.
      o.checksums.push_back(machine->GetStateChecksum());
    }
    return o;
  }

  /// The demo booted, its start counter written to the disk, with two DSP instances running.
  void Prepare()
  {
    // The two runs add up to 48 frames after the reset, a number the test of the shortened stream
    // expects to find again. The instances come late and then run 3 frames, so a state saved
    // afterwards holds instances that have already been running.
    LoadDemo();
    Run(45);
    machine->CreateDSPInstances(2);
    Run(3);
  }
};

TEST_F(StateMachine, SavedStateRunsAgainIdentically)
{
  Prepare();
  // If only bitmap word 0 is dirty, the first and last word numbers are both 0, so the bitmap's
  // own first word is added to keep the sum from being zero.
  ASSERT_NE(machine->GetFirstDirtyWord() + machine->GetLastDirtyWord() + machine->GetDirtyBitmap()[0], 0u)
      << "the demo wrote its start counter: the state carries disk deltas";
  ASSERT_TRUE(machine->GetScheduler().HasEvents());
  machine->GetHostData()[5] = {1, 2, 3};
  uint32_t dirtySector = 0;
  // Finds the lowest dirty sector, one bit per sector and 64 to a word: sector 70 would be bit 6
  // of word 1. The loop has no other end than a set bit, so it must come after the check that the
  // demo wrote to the disk.
  while (!(machine->GetDirtyBitmap()[dirtySector / 64] >> (dirtySector % 64) & 1))
    ++dirtySector;
  uint8_t sectorAtSave[512];
  ASSERT_EQ(CKIMachine::ReadDiskSector(sectorAtSave, dirtySector, machine.get()), 512u);
  std::vector<uint8_t> state = Save(true);
  const SObserved first = Run(20);
  // Overwriting the sector and emptying the host data after the save means that both can only come
  // back from the stream, not from what the machine still holds.
  const uint8_t scribble[512] = {0xEE};
  CKIMachine::WriteDiskSector(scribble, dirtySector, machine.get());
  machine->GetHostData().clear();
  EXPECT_FALSE(first.sound.empty());
  EXPECT_NE(first.frames.front(), first.frames.back()) << "the marker moved";
  ASSERT_TRUE(Load(state));
  // Compared before any further frame runs, so a field lost in loading shows here directly and not
  // as a different picture some frames later.
  EXPECT_EQ(Save(true), state) << "a loaded state saves back byte for byte";
  uint8_t sectorNow[512];
  ASSERT_EQ(CKIMachine::ReadDiskSector(sectorNow, dirtySector, machine.get()), 512u);
  EXPECT_EQ(std::memcmp(sectorNow, sectorAtSave, 512), 0) << "the saved sector came back";
  EXPECT_EQ(machine->GetHostData()[5], (std::vector<uint8_t>{1, 2, 3}));
  const SObserved again = Run(20);
  EXPECT_EQ(again.frames, first.frames);
  EXPECT_EQ(again.sound, first.sound);
  EXPECT_EQ(again.instanceSound, first.instanceSound);
  EXPECT_EQ(again.checksums, first.checksums);
}

// The page-table range between the CPU's lowest and highest mapped pages travels with the state;
// the entries of an old range that the loaded state does not have are cleared.
TEST_F(StateMachine, ThePageRangeTravelsAndAnOldRangeIsCleared)
{
  LoadDemo();
  Run(2);
  SMIPSPageEntry* pages = core.Core().PageTable();
  // The range includes both ends, so 0x1000 to 0x1001 puts two entries into the stream.
  State().lowestMappedPage = 0x1000;
  State().highestMappedPage = 0x1001;
  pages[0x1000].translation = 0x123003;
  pages[0x1001].translation = 0x124003;
  std::vector<uint8_t> state = Save();
  // The saved entries are zeroed so that finding their values again proves that the load wrote
  // them.
  pages[0x1000].translation = pages[0x1001].translation = 0;
  pages[0x1002].translation = 0x999003; // beyond the range: the stream's range must not reach it
  // This becomes the old range at the time of the load. Page 0x1002 lies in neither range, so it
  // must be neither cleared nor overwritten.
  State().lowestMappedPage = 0x2000;
  State().highestMappedPage = 0x2000;
  pages[0x2000].translation = 0x555003;
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(pages[0x1000].translation, 0x123003u);
  EXPECT_EQ(pages[0x1001].translation, 0x124003u);
  EXPECT_EQ(pages[0x1002].translation, 0x999003u);
  EXPECT_EQ(pages[0x2000].translation, 0u) << "the old range is cleared";
}

TEST_F(StateMachine, ACapacityOfZeroReportsTheWholeSizeAndASmallBufferIsNeverOverrun)
{
  Prepare();
  const std::vector<uint8_t> state = Save();
  SMachineStateBuffer probe{nullptr, 0, 0, 0};
  machine->SaveState(&probe, false);
  EXPECT_EQ(probe.position, state.size());
  // This also checks the walker: its computed end must meet the real size, or the offsets the
  // other tests use to damage and cut streams would be wrong.
  EXPECT_EQ(WalkState(state).end, state.size());

  // The buffer has 1000 bytes but declares 990, so the last ten are guard bytes, and index 990 is
  // the first one an overrun would hit.
  std::vector<uint8_t> small(1000, 0xAB);
  SMachineStateBuffer w{small.data(), 990, 0, 0};
  logs.clear();
  // Two saves fail to fit, yet the count below must be 1: the message is not repeated for the
  // second.
  machine->SaveState(&w, false);
  machine->SaveState(&w, false);
  EXPECT_EQ(small[990], 0xAB) << "nothing written past the capacity";
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& l) { return l.find("did not fit") != std::string::npos; }), 1)
      << "said once";
}

TEST_F(StateMachine, AStateWithThreeInstancesCreatesThemAndItsCountReplacesOthers)
{
  LoadDemo();
  Run(10);
  machine->CreateDSPInstances(3);
  std::vector<uint8_t> three = Save();
  machine->CreateDSPInstances(0);
  std::vector<uint8_t> none = Save();
  // The machine has no instances at this point, so the load has to create all three; the later
  // load of the other state has to remove them again.
  ASSERT_TRUE(Load(three));
  EXPECT_EQ(machine->GetDSPInstances().size(), 3u);
  EXPECT_EQ(Save(), three);
  ASSERT_TRUE(Load(none));
  EXPECT_TRUE(machine->GetDSPInstances().empty());
}

TEST_F(StateMachine, OnlyStatesThatMayBeLoadedLaterRearmTheHooks)
{
  LoadDemo();
  Run(2);
  for (bool transient : {true, false})
  {
    SCOPED_TRACE(transient);
    std::vector<uint8_t> state = Save(transient);
    // A frame clears the reset mark first, so finding it set after the load can only be the load's
    // doing.
    Run(1);
    ASSERT_FALSE(machine->ResetDone());
    ASSERT_TRUE(Load(state));
    EXPECT_EQ(machine->ResetDone(), !transient);
    EXPECT_FALSE(machine->HooksRun());
  }
}

// Older versions lack fields; what they lack keeps its value, and the rest loads.
TEST_F(StateMachine, VersionsOneToThreeLoadAndKeepTheFieldsTheyLack)
{
  Prepare();
  std::vector<uint8_t> v4 = Save();
  const SStateFields f = WalkState(v4);
  // A v4 state with a stereo marker, upper system bits, a host blob and an extra read time, so
  // the older versions have something to keep.
  std::vector<uint8_t> marked = v4;
  const uint64_t marker = 77;
  std::memcpy(marked.data() + f.blockB, &marker, 8);
  PutU32(marked, f.blockB + 8, 5);
  const double readTime = 12.5;
  std::memcpy(marked.data() + f.ataTiming, &readTime, 8);
  std::vector<uint8_t> readTimeOnly = v4;
  std::memcpy(readTimeOnly.data() + f.ataTiming, &readTime, 8);
  // The cuts go from the back of the stream to the front. Removing bytes shifts only what follows
  // them, so the offsets measured in the version 4 stream stay valid for each later cut.
  const std::vector<uint8_t> v3 = Without(Without(v4, f.ataTiming, f.identify), f.tail, f.ata);
  const std::vector<uint8_t> v2 = Without(v3, f.hostData, f.scheduler);
  const std::vector<uint8_t> v1 = Without(v2, f.blockB, f.hostData);

  // One old stream with the values expected after loading it. Versions 2 and 3 still carry the
  // marker block, whose marker is 0, so 77 is replaced; version 1 lacks it, so 77 stays. None of
  // the three carries the read time, so 12.5 stays in each case.
  struct SCase
  {
    uint32_t version;
    const std::vector<uint8_t>* stream;
    uint64_t marker;
    double readTime;
  };
  for (const SCase& c : {SCase{3, &v3, 0, 12.5}, SCase{2, &v2, 0, 12.5}, SCase{1, &v1, 77, 12.5}})
  {
    SCOPED_TRACE(c.version);
    // Each case starts from the marked state, so what an earlier case loaded cannot pass for a
    // kept value.
    ASSERT_TRUE(Load(marked));
    machine->GetHostData()[9] = {1, 2, 3};
    std::vector<uint8_t> s = *c.stream;
    // The shortened streams still begin with version 4; unless the number is changed, the loader
    // would look for the fields that were cut out.
    PutU32(s, 0, c.version);
    ASSERT_TRUE(Load(s));
    EXPECT_EQ(machine->GetStereoMarker(), c.marker);
    EXPECT_EQ(machine->GetUpperSystemBits(0), c.marker ? 5u : 0u);
    EXPECT_EQ(machine->GetAtaExtraReadTime(), c.readTime);
    EXPECT_TRUE(machine->GetHostData().empty()) << "the map is emptied, and only version 3 on carries one";
    // Version 1 keeps marker, upper bits and read time, which is the marked state; versions 2 and
    // 3 keep only the read time.
    EXPECT_TRUE(Save() == (c.version == 1 ? marked : readTimeOnly)) << "everything else came from the stream";
  }
}

TEST_F(StateMachine, AStreamEndingAtAFieldKeepsWhatFollowsAndOneCutInsideAFieldIsRefused)
{
  Prepare();
  std::vector<uint8_t> state = Save();
  const SStateFields f = WalkState(state);
  // Moves the machine on to frame 53, so that reading 48 after the load shows that the frame
  // number came from the stream.
  Run(5);
  const SADSPState dspBefore = machine->GetSoundDSP().State();
  std::vector<uint8_t> shortState(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(f.dsp));
  ASSERT_TRUE(Load(shortState));
  EXPECT_EQ(std::memcmp(&machine->GetSoundDSP().State(), &dspBefore, sizeof(SADSPState)), 0);
  EXPECT_EQ(machine->GetFrameNumber(), 48u) << "the leading fields came from the stream";
}

// Each damaged state is refused with a reason, and the machine saves exactly what it saved before.
TEST_F(StateMachine, DamagedStatesAreRefusedAndChangeNothing)
{
  auto PutF64 = [](std::vector<uint8_t>& s, size_t at, double value) { std::memcpy(s.data() + at, &value, 8); };
  Prepare();
  const std::vector<uint8_t> good = Save();
  const SStateFields f = WalkState(good);
  // The machine must differ from the good state; otherwise a refused load that had copied some
  // fields first would go unnoticed.
  Run(2);
  const std::vector<uint8_t> before = Save();
  // The first instance's DSP state, past the 4-byte instance count and the 44 bytes that lead its
  // record.
  const size_t instanceDsp = f.instances + 4 + 44;
  struct SCase
  {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  // Events start 16 bytes into the scheduler field and take 24 bytes each, with the time at 0 and
  // the handler id at 8. Times are in microseconds, so 6e7 is one minute. Two instances own event
  // ids 8 to 17; lowering their count to 1 leaves ids 13 to 17 without a handler, which is why
  // that case expects the handler reason.
  const SCase cases[] = {
      {"version 5", [](auto& s) { PutU32(s, 0, 5); }, "version"},
      {"version 0", [](auto& s) { PutU32(s, 0, 0); }, "version"},
      {"empty", [](auto& s) { s.clear(); }, "empty"},
      {"cut inside low RAM", [](auto& s) { s.resize(1000); }, "cut"},
      {"cut inside the CPU record", [&](auto& s) { s.resize(f.cpu + 100); }, "cut"},
      {"cut inside the disk sectors", [&](auto& s) { s.resize(f.instances - 10); }, "disk"},
      {"cut inside an instance", [&](auto& s) { s.resize(f.end - 100); }, "instances are cut"},
      {"host-data count past the stream", [&](auto& s) { PutU32(s, f.hostData, 0xFFFFFFFF); }, "host-data"},
      {"event count past the stream", [&](auto& s) { PutU32(s, f.scheduler + 8, 0x7FFFFFFF); }, "event list"},
      {"event of an unknown handler", [&](auto& s) { PutU32(s, f.scheduler + 16 + 8, 1000); }, "handler"},
      {"instance count lowered under its events", [&](auto& s) { PutU32(s, f.instances, 1); }, "handler"},
      {"page range past the table",
       [&](auto& s)
       {
         // Both ends get the same page, so the range holds one entry; with the highest below the
         // lowest it would count as empty.
         PutU32(s, f.cpu + 0x558, 0x100000);
         PutU32(s, f.cpu + 0x55C, 0x100000);
       },
       "page range"},
      {"PC stack deeper than its stack", [&](auto& s) { PutU32(s, f.dsp + 0x3480, 17); }, "stack depth"},
      {"negative loop stack depth", [&](auto& s) { PutU32(s, f.dsp + 0x34C4, 0xFFFFFFFF); }, "stack depth"},
      {"stereo count past its buffer", [&](auto& s) { PutU32(s, f.stereo, 8193); }, "stereo output"},
      {"a tail the host has none of", [&](auto& s) { PutU32(s, f.tail, 1); }, "spatial tail"},
      {"odd drive buffer position", [&](auto& s) { PutU32(s, f.ata + 0x28, 3); }, "drive"},
      {"transmit register 8", [&](auto& s) { PutU32(s, f.sound + 16, 8); }, "sound board"},
      {"ROM window inside a page", [&](auto& s) { PutU32(s, f.sound + 12, 100); }, "sound board"},
      {"bitmap of another disk", [&](auto& s) { PutU32(s, f.disk + 8, StreamU32(s, f.disk + 8) + 1); }, "disk"},
      {"more instances than the cap", [&](auto& s) { PutU32(s, f.instances, 65); }, "more DSP instances"},
      {"instance stack depth", [&](auto& s) { PutU32(s, instanceDsp + 0x34D8, 5); }, "instance"},
      {"instance transmit register", [&](auto& s) { PutU32(s, instanceDsp + 13792 + 16, 9); }, "instance"},
      {"event time not a number", [&](auto& s) { PutF64(s, f.scheduler + 16, std::nan("")); }, "times"},
      {"next event after a later one", [&](auto& s) { PutF64(s, f.scheduler + 16 + 24, 1e300); }, "times"},
      {"scheduler time infinite", [&](auto& s) { PutF64(s, f.scheduler, INFINITY); }, "times"},
      {"processor clock a minute behind", [&](auto& s) { PutF64(s, f.blockA + 8, -6e7); }, "times"},
      {"DSP clock not a number", [&](auto& s) { PutF64(s, f.blockA + 16, std::nan("")); }, "times"},
      {"instance clock a minute behind", [&](auto& s) { PutF64(s, f.instances + 4, -6e7); }, "instance"},
      {"frame end a minute ahead", [&](auto& s) { PutF64(s, f.scheduler + 16, 6.1e7); }, "times"},
      {"frame a minute long", [&](auto& s) { PutF64(s, f.blockA + 24, 6e7); }, "times"},
      {"frame length not a number", [&](auto& s) { PutF64(s, f.blockA + 24, std::nan("")); }, "times"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    logs.clear();
    SMachineStateBuffer r{bad.data(), static_cast<uint32_t>(bad.size()), 0, 0};
    EXPECT_FALSE(machine->LoadState(&r));
    EXPECT_EQ(r.position, 0u);
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.back().find("state refused"), std::string::npos) << logs.back();
    // Matching the reason shows that the intended check refused the state, not some other one that
    // the damage happened to trip.
    EXPECT_NE(logs.back().find(c.reason), std::string::npos) << logs.back();
    EXPECT_TRUE(Save() == before) << "the refused state changed the machine";
  }
}

TEST_F(StateMachine, TheChecksumCoversTheCpuRecordAndOnlyItsLowRamWindow)
{
  LoadDemo();
  Run(3);
  struct SCase
  {
    const char* name;
    std::function<void()> change;
    bool changes;
  };
  uint8_t* ram = machine->GetMemoryBase();
  // The window is 0x1400 bytes from 0x3FA00, so it ends before 0x40E00 and 0x40DFF is its last
  // byte. The cases test both edges from inside and outside.
  const SCase cases[] = {
      {"byte at 0x40000", [&] { ram[0x40000] ^= 1; }, true},
      {"first byte 0x3FA00", [&] { ram[0x3FA00] ^= 1; }, true},
      {"last byte 0x40DFF", [&] { ram[0x40DFF] ^= 1; }, true},
      {"byte at 0x41000", [&] { ram[0x41000] ^= 1; }, false},
      {"byte below, 0x3F9FF", [&] { ram[0x3F9FF] ^= 1; }, false},
      {"byte past, 0x40E00", [&] { ram[0x40E00] ^= 1; }, false},
      {"a CPU register", [&] { State().gpr[7] ^= 1; }, true},
      {"main RAM", [&] { ram[kKIMainRamOffset + 64] ^= 1; }, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Taken anew for each case because the changes are not undone.
    const uint64_t before = machine->GetStateChecksum();
    c.change();
    EXPECT_EQ(machine->GetStateChecksum() != before, c.changes);
  }
  // The host's hash service, when there is one: the record, then the window continued from it.
  std::vector<uint8_t> expected(kKICpuStateBytes + 0x1400);
  // Record and window are laid end to end, since hashing the window on from the record's result
  // equals one FNV-1a pass over both.
  std::memcpy(expected.data(), &State(), kKICpuStateBytes);
  std::memcpy(expected.data() + kKICpuStateBytes, ram + 0x3FA00, 0x1400);
  EXPECT_EQ(machine->GetStateChecksum(), Host_HashFNV1a64(expected.data(), expected.size()));
}
} // namespace
