// The scripts' hook lists: the commands that fill them (with and without a machine), the runs at
// frame start after a reset or a state load, the DSP hooks' undoing of earlier script patches, the
// video hooks after scan-out, and hooks added while a pass runs, from the pass or other threads.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/ki_script_hooks.h"
#include "machine_ki/board/tests/machine_fixture.h"

#include <atomic>
#include <thread>

namespace
{
// Checks how hooks registered through script commands 2, 3 and 4 get run by the machine, and how
// commands 39 and 40 patch the DSP's program. The hook lists belong to the process, not to a
// machine: a command run with a null machine fills them, and the machine runs them from its frame.
// No real script is called; the fixture's two callbacks record routine and arguments in `calls`,
// which the tests compare with the expected order. DspPatches builds on the same fixture, reads
// each patch command's result from the VM memory and compares the DSP's words with the patch
// records.
constexpr uint32_t kVmSize = 0x1000;
constexpr uint32_t kArg = 0x100;

struct SScriptCall
{
  uint32_t routine;
  int32_t first;
  int32_t second; // -1 for one-argument calls
  bool operator==(const SScriptCall&) const = default;
};

struct ScriptHooks : MachineFixture
{
  std::vector<uint8_t> vm = std::vector<uint8_t>(kVmSize, 0);
  std::vector<SScriptCall> calls;
  /// Run inside every one-argument script call (a hook that does more than be recorded).
  std::function<void()> onCall;

  // Finds the fixture from the machine pointer a callback receives. This works because SetUp
  // stores a ScriptHooks `this` in m_host, the type it is cast back to here; DspPatches keeps that
  // by inheriting SetUp.
  static ScriptHooks& Of(void* machine) { return *static_cast<ScriptHooks*>(static_cast<CKIMachine*>(machine)->m_host); }

  void SetUp() override
  {
    // The lists outlive a test, so they are emptied before and after each one; a leftover hook
    // would add calls.
    KIScriptHooks_Clear();
    SKIMachineHooks h = Hooks(this);
    h.callScript1 = [](void* m, uint32_t routine, int32_t a) -> uint32_t
    {
      ScriptHooks& t = Of(m);
      t.calls.push_back({routine, a, -1});
      if (t.onCall)
        t.onCall();
      return 0;
    };
    // Does not run onCall, so a video hook that onCall adds cannot add another one in turn.
    h.callScript2 = [](void* m, uint32_t routine, int32_t a, int32_t b) -> uint32_t
    {
      Of(m).calls.push_back({routine, a, b});
      return 0;
    };
    machine = std::make_unique<CKIMachine>(&cpu, &settings, h);
    machine->m_host = this;
    machine->m_pfnFrameKind = [](CZorvaneMachineBase*) { return kMachineFrameShown; };
    ASSERT_TRUE(LoadInput(DemoInput(kKIDemoContentIdVariant0)));
  }
  void TearDown() override { KIScriptHooks_Clear(); }

  /// Runs command `command` (2, 3 or 4) without a machine with the block {function, argument}.
  void Add(uint32_t command, uint32_t function, uint32_t argument, uint32_t at = kArg)
  {
    // A block that would cross the end is not written, which keeps the copy inside the vector, but
    // the command still gets its address: kVmSize - 4 plus 8 is 0x1004, for the command to refuse.
    if (at + 8 <= kVmSize)
    {
      std::memcpy(vm.data() + at, &function, 4);
      std::memcpy(vm.data() + at + 4, &argument, 4);
    }
    KIScript_Command(nullptr, vm.data(), kVmSize, command, at);
  }
};

TEST_F(ScriptHooks, CommandsFillTheirOwnListAndClearingEmptiesAll)
{
  struct SCase
  {
    const char* name;
    uint32_t command;
    uint32_t at;
    EKIScriptHookList list;
    size_t expected;
  };
  const SCase cases[] = {
      {"2 adds a memory hook", 2, kArg, EKIScriptHookList::Memory, 1},
      {"3 adds a DSP hook", 3, kArg, EKIScriptHookList::Dsp, 1},
      {"4 adds a video hook", 4, kArg, EKIScriptHookList::Video, 1},
      {"a block past the VM's end adds nothing", 2, kVmSize - 4, EKIScriptHookList::Memory, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    KIScriptHooks_Clear();
    Add(c.command, 0x1234, 0x55, c.at);
    const auto list = KIScriptHooks_Copy(c.list);
    ASSERT_EQ(list.size(), c.expected);
    EXPECT_EQ(KIScriptHooks_Any(c.list), c.expected != 0);
    for (auto other : {EKIScriptHookList::Memory, EKIScriptHookList::Dsp, EKIScriptHookList::Video})
      if (other != c.list)
        EXPECT_TRUE(KIScriptHooks_Copy(other).empty());
    if (c.expected)
      EXPECT_EQ(list[0].function, 0x1234u);
  }
  Add(2, 1, 0);
  Add(3, 2, 0);
  Add(4, 3, 0);
  KIScriptHooks_Clear();
  for (auto list : {EKIScriptHookList::Memory, EKIScriptHookList::Dsp, EKIScriptHookList::Video})
  {
    EXPECT_FALSE(KIScriptHooks_Any(list));
    EXPECT_TRUE(KIScriptHooks_Copy(list).empty());
  }
}

TEST_F(ScriptHooks, MemoryThenDspHooksRunOncePerResetOrStateLoad)
{
  Add(2, 0x10, 1);
  Add(2, 0x20, 2);
  Add(3, 0x30, 3);
  // The DSP hooks run again when the rebooted DSP's program is patched, within the frame.
  const std::vector<SScriptCall> pass = {{0x10, 1, -1}, {0x20, 2, -1}, {0x30, 3, -1}, {0x30, 3, -1}};
  machine->RunMachineFrame();
  EXPECT_EQ(calls, pass);
  EXPECT_TRUE(machine->HooksRun());
  EXPECT_TRUE(machine->BreakpointsChanged());

  calls.clear();
  machine->RunMachineFrame();
  EXPECT_TRUE(calls.empty()) << "hooks run once, not every frame";

  machine->Reset();
  machine->RunMachineFrame();
  EXPECT_EQ(calls, pass) << "a reset runs them again";

  calls.clear();
  machine->RunScriptHooks(0);
  EXPECT_TRUE(calls.empty()) << "memory hooks wait for the next reset or load";

  // A state kept for later re-arms them; a run-ahead state does not.
  SMachineStateBuffer probe{nullptr, 0, 0, 0};
  // With no buffer the save only counts: `position` ends at the size needed, which then sizes the
  // real buffer.
  machine->SaveState(&probe, false);
  std::vector<uint8_t> state(probe.position);
  SMachineStateBuffer w{state.data(), static_cast<uint32_t>(state.size()), 0, 0};
  machine->SaveState(&w, false);
  calls.clear();
  SMachineStateBuffer r{state.data(), static_cast<uint32_t>(state.size()), 0, 0};
  ASSERT_TRUE(machine->LoadState(&r));
  machine->RunMachineFrame();
  // Compares the first three calls, leaving out the DSP hook's second run. The min keeps the end
  // iterator inside `calls` if fewer came.
  EXPECT_EQ(std::vector<SScriptCall>(calls.begin(), calls.begin() + std::min<size_t>(calls.size(), 3)),
            std::vector<SScriptCall>(pass.begin(), pass.begin() + 3))
      << "a state load runs them again";
}

TEST_F(ScriptHooks, DspHooksUndoTheEarlierScriptPatchesFirst)
{
  SADSPState& dsp = machine->GetSoundDSP().State();
  dsp.pm[0x10] = 0x010006;           // still the escape of record 0
  dsp.ext[0x20] = 0x123456;          // record 1's escape was overwritten since
  dsp.pm[0x30] = 0x010008;           // record 2's escape, with record 1's saved word under it
  machine->GetDSPHooks().Add({0x010006, 0xAAAAAA, 0x10, 0x99});
  machine->GetDSPHooks().Add({0x010007, 0xBBBBBB, 0x1020, 0x99});
  machine->GetDSPHooks().Add({0x010008, 0xCCCCCC, 0x30, 0x99});

  machine->RunScriptHooks(1);
  EXPECT_EQ(machine->GetDSPHooks().Size(), 3u) << "without DSP hooks nothing is undone";

  Add(3, 0x40, 9);
  // Each record's escape is compared with the word now in memory. pm[0x10] holds 0x010006 and gets
  // 0xAAAAAA back; address 0x1020, which is ext[0x20], holds 0x123456 instead of 0x010007 and is
  // left alone. All three records go either way.
  machine->RunScriptHooks(1);
  EXPECT_EQ(dsp.pm[0x10], 0xAAAAAAu);
  EXPECT_EQ(dsp.ext[0x20], 0x123456u) << "a word no longer holding its escape stays";
  EXPECT_EQ(dsp.pm[0x30], 0xCCCCCCu);
  EXPECT_EQ(machine->GetDSPHooks().Size(), 0u);
  EXPECT_EQ(calls, (std::vector<SScriptCall>{{0x40, 9, -1}}));
}

TEST_F(ScriptHooks, VideoHooksFollowEachScanOutWithTheDisplayedPage)
{
  Add(4, 0x50, 7);
  machine->RunMachineFrame();
  ASSERT_FALSE(calls.empty());
  // The page is bit 2 of the control word, read after the frame, so each scan-out in that frame
  // must have shown this page. A video hook gets the page first and its registered argument
  // second.
  const int32_t page = (machine->GetControl() >> 2) & 1;
  for (const SScriptCall& c : calls)
    EXPECT_EQ(c, (SScriptCall{0x50, page, 7}));
  const size_t perFrame = calls.size();
  machine->RunMachineFrame();
  EXPECT_EQ(calls.size(), 2 * perFrame) << "every frame, not once";
}

TEST_F(ScriptHooks, HooksAddedDuringAPassWaitForTheNextPass)
{
  Add(2, 0x10, 1);
  Add(2, 0x20, 2);
  // Each hook adds another, as a script registering more hooks from inside one would.
  onCall = [this] { Add(2, 0x77, 0, 0x200); };
  // A pass over the live list would reach the added hooks, each adding one more, and never end.
  // Here two hooks run and leave 2 + 2 = 4 in the list.
  machine->RunMachineFrame();
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(KIScriptHooks_Copy(EKIScriptHookList::Memory).size(), 4u);
}

// A deadlock shows as a hang, not as a failed check. `calls` has no lock, so script calls must
// come from the thread that runs the frames; the other threads only register hooks.
TEST_F(ScriptHooks, ScriptThreadsAddingHooksWhileTheyRunNeverDeadlock)
{
  Add(2, 0x10, 1);
  Add(3, 0x20, 2);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back(
        [&stop, t]
        {
          // Each thread needs its own memory, since onCall writes the fixture's at the same time.
          std::vector<uint8_t> own(kVmSize, 0);
          for (uint32_t i = 0; i < 2000 && !stop; ++i)
          {
            const uint32_t block[2] = {0x1000u + i, static_cast<uint32_t>(t)};
            std::memcpy(own.data() + kArg, block, 8);
            KIScript_Command(nullptr, own.data(), kVmSize, 2 + (i % 3), kArg);
          }
        });
  // The hooks themselves add hooks too, from the emulation thread.
  onCall = [this] { Add(4, 0x30, 0, 0x300); };
  for (int i = 0; i < 20; ++i)
  {
    machine->Reset();
    machine->RunMachineFrame();
  }
  stop = true;
  for (auto& t : threads)
    t.join();
  // Each of the 20 resets runs at least the first memory hook and the first DSP hook, so 40 is the
  // floor.
  EXPECT_GE(calls.size(), 40u);
}
} // namespace

namespace
{
struct DspPatches : ScriptHooks
{
  static constexpr uint32_t kOut = 0x200;
  // Returns what the command stored at kOut, so `words` must name kOut as the result address. If
  // nothing is stored the sentinel comes back, which cannot pass for the 0 of a refusal.
  uint32_t Run(uint32_t command, std::initializer_list<uint32_t> words)
  {
    uint32_t at = kArg;
    for (uint32_t w : words)
    {
      std::memcpy(vm.data() + at, &w, 4);
      at += 4;
    }
    uint32_t sentinel = 0xCDCDCDCD;
    std::memcpy(vm.data() + kOut, &sentinel, 4);
    KIScript_Command(machine.get(), vm.data(), kVmSize, command, kArg);
    uint32_t result;
    std::memcpy(&result, vm.data() + kOut, 4);
    return result;
  }
  // Hides the fixture's Add, which registers hooks: this one patches a program word with command
  // 39. The result is the new record's position counted from 1, or 0 when refused. An expected
  // word of 0 takes whatever is there.
  uint32_t Add(uint32_t address, uint32_t expected = 0) { return Run(39, {address, expected, 0x99, kOut}); }
  uint32_t Remove(uint32_t address) { return Run(40, {address, kOut}); }
  SADSPState& Dsp() { return machine->GetSoundDSP().State(); }
  SKIDSPHook Record(size_t i)
  {
    SKIDSPHook h{};
    EXPECT_TRUE(machine->GetDSPHooks().Get(i, &h));
    return h;
  }
};

TEST_F(DspPatches, AddingChecksTheWordAndNumbersEscapesByPosition)
{
  Dsp().pm[0x10] = 0x111111;
  Dsp().ext[0x20] = 0x222222;
  Dsp().pm[0x40] = 0x010002; // a native escape already there
  Dsp().pm[0x50] = 0x555555;
  struct SCase
  {
    const char* name;
    uint32_t address, expected, result, word;
  };
  // Row order matters: an escape is 0x010006 plus the record's position from 0, so the third
  // accepted row gets 0x010008. Refused rows take no number.
  const SCase cases[] = {
      {"internal memory", 0x10, 0, 1, 0x010006},
      {"external RAM", 0x1020, 0x222222, 2, 0x010007},
      {"a native escape stands for the expected word", 0x40, 0x444444, 3, 0x010008},
      {"an unexpected word is refused", 0x50, 0x123456, 0, 0x555555},
      {"no program memory from 0x2000", 0x2000, 0, 0, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Add(c.address, c.expected), c.result);
    const uint32_t* w = KIScript_DspProgramWord(Dsp(), c.address);
    if (w)
      EXPECT_EQ(*w, c.word);
  }
  EXPECT_EQ(machine->GetDSPHooks().Size(), 3u);
  EXPECT_EQ(Record(0).replacedWord, 0x111111u);
  EXPECT_EQ(Record(2).replacedWord, 0x010002u);
  EXPECT_EQ(Record(0).routine, 0x99u);

  // A result address past the VM's end: nothing is patched.
  const uint32_t block[4] = {0x60, 0, 0x99, kVmSize - 2};
  std::memcpy(vm.data() + kArg, block, sizeof(block));
  KIScript_Command(machine.get(), vm.data(), kVmSize, 39, kArg);
  EXPECT_EQ(machine->GetDSPHooks().Size(), 3u);
}

TEST_F(DspPatches, RemovingPutsWordsBackAndRenumbersTheLaterEscapes)
{
  Dsp().pm[0x05] = 0x050505;
  Dsp().pm[0x30] = 0x303030;
  Dsp().ext[0x40] = 0x404040;
  ASSERT_EQ(Add(0x05), 1u);
  ASSERT_EQ(Add(0x30), 2u);
  ASSERT_EQ(Add(0x30), 3u); // stacked: saves the escape of the patch below it
  ASSERT_EQ(Add(0x1040), 4u);
  EXPECT_EQ(Dsp().pm[0x30], 0x010008u);

  EXPECT_EQ(Remove(0x77), 0u);
  EXPECT_EQ(machine->GetDSPHooks().Size(), 4u);

  // Each later record moves down one place, so its escape drops by one in the record and in the
  // DSP's memory alike: the word at 0x1040 goes from 0x010009 to 0x010008. The stacked patch had
  // saved its base's escape 0x010007, which must become 0x010006 too, or removing it would put
  // back a stale number.
  EXPECT_EQ(Remove(0x05), 1u);
  EXPECT_EQ(Dsp().pm[0x05], 0x050505u);
  ASSERT_EQ(machine->GetDSPHooks().Size(), 3u);
  EXPECT_EQ(Record(0).escapeWord, 0x010006u);
  EXPECT_EQ(Record(1).escapeWord, 0x010007u);
  EXPECT_EQ(Record(1).replacedWord, 0x010006u) << "the stacked patch saves its base's new number";
  EXPECT_EQ(Dsp().pm[0x30], 0x010007u);
  EXPECT_EQ(Record(2).escapeWord, 0x010008u);
  EXPECT_EQ(Dsp().ext[0x40], 0x010008u);

  // Taking off 0x010007 uncovers 0x010006, which the lower record then matches and replaces with
  // 0x303030. In the other order the lower record would not find its escape.
  EXPECT_EQ(Remove(0x30), 1u);
  EXPECT_EQ(Dsp().pm[0x30], 0x303030u) << "both stacked patches come off, the top one first";
  ASSERT_EQ(machine->GetDSPHooks().Size(), 1u);
  EXPECT_EQ(Dsp().ext[0x40], 0x010006u);

  // A word changed since it was patched stays as it is.
  Dsp().ext[0x40] = 0x777777;
  EXPECT_EQ(Remove(0x1040), 1u);
  EXPECT_EQ(Dsp().ext[0x40], 0x777777u);
}
} // namespace
