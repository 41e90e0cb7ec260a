// The breakpoint commands on the real processor: the map they fill, their refusals and log lines,
// the changed flag the stereo clones watch, and the memory hooks' clearing of every breakpoint.
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/ki_script_hooks.h"
#include "machine_ki/board/tests/guest_machine.h"

namespace
{
constexpr uint32_t kVmSize = 0x1000;
constexpr uint32_t kArg = 0x100;

// Commands go through a private 4 KiB VM buffer into KIScript_Command, and their effect is read
// straight from the core's breakpoint map, so no script VM has to run.
struct ScriptBreakpoints : GuestMachineFixture
{
  std::vector<uint8_t> vm = std::vector<uint8_t>(kVmSize, 0);

  void SetUp() override
  {
    GuestMachineFixture::SetUp();
    // This call names no machine, so the hooks outlive one. Clearing them here and in TearDown
    // keeps a hook registered by one test from running in the next.
    KIScriptHooks_Clear();
    ASSERT_TRUE(LoadSpinningImage());
    // Dropped after the load, so a raised flag in a test comes from that test's own commands.
    machine->ClearBreakpointsChanged();
  }
  void TearDown() override
  {
    KIScriptHooks_Clear();
    GuestMachineFixture::TearDown();
  }
  // Command 7 takes the VM address of a two-word block, offset then function.
  void Set(uint32_t offset, uint32_t function)
  {
    const uint32_t block[2] = {offset, function};
    std::memcpy(vm.data() + kArg, block, 8);
    KIScript_Command(machine.get(), vm.data(), kVmSize, 7, kArg);
  }
  // Unlike command 7, command 8 gets the offset itself as its argument, with no block in VM
  // memory.
  void Clear(uint32_t offset) { KIScript_Command(machine.get(), vm.data(), kVmSize, 8, offset); }
  MIPSBreakpointMap& Map() { return core.Core().BreakpointMap(); }
  // Looks up with find, because operator[] would insert an entry and change the map under test. A
  // missing entry and a null one both read as no callbacks.
  std::vector<uint32_t> Functions(uint32_t offset)
  {
    auto it = Map().find(offset);
    return it == Map().end() || !it->second ? std::vector<uint32_t>{} : it->second->callbacks;
  }
};

TEST_F(ScriptBreakpoints, SettingAndClearingKeepOneEntryPerFunction)
{
  struct SCase
  {
    const char* name;
    std::function<void(ScriptBreakpoints&)> act;
    std::vector<uint32_t> functions; // at offset 0x1000 afterwards
    bool changed;
    const char* log; // null: nothing logged
  };
  const SCase cases[] = {
      {"7 sets one", [](auto& t) { t.Set(0x1000, 0x40); }, {0x40}, true, nullptr},
      {"7 twice with one function keeps one", [](auto& t) { t.Set(0x1000, 0x40); t.Set(0x1000, 0x40); }, {0x40},
       true, nullptr},
      {"then 8 clears it quietly", [](auto& t) { t.Set(0x1000, 0x40); t.Set(0x1000, 0x40); t.Clear(0x1000); }, {},
       true, nullptr},
      {"8 on two functions warns", [](auto& t) { t.Set(0x1000, 0x40); t.Set(0x1000, 0x44); t.Clear(0x1000); }, {},
       true, "Emu_ClearMIPSBreakpoint: Cleared an address (00001000) with more than 1 registered callback\n"},
      {"7 past the code area is refused", [](auto& t) { t.Set(0x900000, 0x40); }, {}, false,
       "Emu_SetMIPSBreakpoint: Invalid address (00900000)\n"},
      {"8 past the memory is refused", [](auto& t) { t.Clear(0xE00000); }, {}, false,
       "Emu_ClearMIPSBreakpoint: Invalid address (00E00000)\n"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    core.Core().BreakpointMap().clear();
    machine->ClearBreakpointsChanged();
    logs.clear();
    c.act(*this);
    // The two refused rows use offsets other than 0x1000, so there the changed flag and the log
    // line carry the check.
    EXPECT_EQ(Functions(0x1000), c.functions);
    EXPECT_EQ(machine->BreakpointsChanged(), c.changed);
    // The whole line must match, newline included, but other lines may stand beside it.
    if (c.log)
      EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end());
    else
      EXPECT_TRUE(logs.empty());
  }
}

TEST_F(ScriptBreakpoints, MemoryHooksStartFromNoBreakpoints)
{
  Set(0x1000, 0x40);
  Set(0x2000, 0x44);
  Set(0x2000, 0x48);
  // The map is keyed by offset: three functions on two offsets make two entries.
  ASSERT_EQ(Map().size(), 2u);
  const uint32_t hook[2] = {0x10, 0};
  std::memcpy(vm.data() + kArg, hook, 8);
  // Command 2 is given no machine here, and the hook still reaches the machine's later hook run.
  KIScript_Command(nullptr, vm.data(), kVmSize, 2, kArg);
  logs.clear();
  // Lowered after the three sets, so the flag found raised below must come from the hook run.
  machine->ClearBreakpointsChanged();
  ASSERT_FALSE(machine->HooksRun());
  machine->RunScriptHooks(0); // no reset between: the hook run itself clears them
  EXPECT_TRUE(Map().empty());
  EXPECT_TRUE(machine->BreakpointsChanged());
  // The decode cache has one entry per 4-byte word, so offset 0x1000 is entry 0x400. Its break
  // flag has to go together with the map entry.
  EXPECT_EQ(core.Core().DecodeCache()[0x1000 >> 2].flags & kDecBreakRequested, 0u);
  EXPECT_TRUE(logs.empty()) << "clearing them all is not a single address's warning";
}
} // namespace

namespace
{
struct SBreakpointCall
{
  uint32_t routine;
  int32_t offset;
  int32_t word;
};
// The callback lambda captures nothing, so its calls and its answer pass through these globals.
std::vector<SBreakpointCall> g_breakpointCalls;
uint32_t g_breakpointAnswer = 1;

// A breakpoint on a word the guest runs calls the host's script service with the callback id,
// the word's memory offset and the word; the script's answer 0 skips the instruction.
TEST_F(ScriptBreakpoints, ABreakpointCallsTheScriptWhichDecidesWhetherTheInstructionRuns)
{
  // The old machine goes first, because the new one is built on the same core and settings.
  machine.reset();
  SKIMachineHooks hooks = Hooks(this);
  hooks.callScript2 = [](void*, uint32_t routine, int32_t offset, int32_t word) -> uint32_t
  {
    g_breakpointCalls.push_back({routine, offset, word});
    return g_breakpointAnswer;
  };
  machine = std::make_unique<CKIMachine>(&core, &settings, hooks);
  ASSERT_TRUE(LoadSpinningImage());
  // Opcode 9, source r0, target r3, immediate 7 encode to 0x24030007, the word the script must be
  // handed.
  const uint32_t addiu = enc::I(9, 0, 3, 7); // addiu r3, r0, 7
  for (uint32_t answer : {1u, 0u})
  {
    SCOPED_TRACE(answer);
    g_breakpointCalls.clear();
    g_breakpointAnswer = answer;
    Place({addiu, kSpinWord, enc::kNop});
    // The pass with answer 1 leaves 7 in r3. Without this reset the skipped instruction of the
    // second pass would seem to have run.
    State().gpr[3] = 0;
    Set(kCodeOffset, 42);
    machine->SyncMIPSToTime(machine->GetCpuTime() + 1.0);
    ASSERT_FALSE(g_breakpointCalls.empty());
    EXPECT_EQ(g_breakpointCalls[0].routine, 42u);
    EXPECT_EQ(static_cast<uint32_t>(g_breakpointCalls[0].offset), kCodeOffset);
    EXPECT_EQ(static_cast<uint32_t>(g_breakpointCalls[0].word), addiu);
    EXPECT_EQ(State().gpr[3], answer ? 7u : 0u);
    // Takes the breakpoint away so the next pass sets it afresh.
    Clear(kCodeOffset);
  }
}
} // namespace
