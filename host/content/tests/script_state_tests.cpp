// The scripts' state section against a fake script VM: exact bytes written, the events raised on
// reading, damaged sections that must end, and what a newly loaded machine is given.
#include "host/content/script_state.h"
#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"

#include "testing/stub_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks ScriptState_Write and ScriptState_Read byte by byte against a fake VM, then the hooks a
// loaded machine receives. A test calls Install to hand the host the VM's record, and the Write
// and Read helpers run the two functions over plain buffers. Entry and kEnd build sections by
// hand, as input or as the expected output. The fake's callbacks log each event and count the
// blocks given out, and TearDown expects that count to be back at zero.
constexpr uint32_t kBlockAt = 0x10000;

// A snapshot taken during the event, because a later entry overwrites the same block and the
// run-ahead flag is put back after a save.
struct SEvent
{
  int32_t event;
  uint64_t filter;
  uint32_t value;
  std::string block; // the first bytes of the block at the time of the event
  uint8_t runAhead;
};

// A VM with 2 MiB of memory, one block at kBlockAt, and a save handler that writes `saveBytes`.
struct SFakeVm
{
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x200000, 0xEE);
  std::vector<SEvent> events;
  std::string saveBytes;
  uint32_t claimed = 0; // what the save handler reports; its length when 0
  bool noBlock = false;
  bool moveOnSave = false;          // a save handler takes memory and the block moves
  std::vector<uint8_t> retired;     // the memory before a move, poisoned
  // Differs from the 0 and 1 that the tests pass in, so a flag that was not restored shows up.
  uint8_t runAhead = 7;
  // Goes up for each block given and down for each one freed; a refused request does not count.
  int32_t blocksOut = 0;

  static SFakeVm& Of(void* vm) { return *static_cast<SFakeVm*>(vm); }

  // The lambdas capture nothing and find the fake through the vm pointer, so this object must stay
  // in place while its record is installed.
  SScriptStateVm Record()
  {
    SScriptStateVm r;
    r.vm = this;
    r.allocBlock = [](void* vm, uint32_t size) {
      EXPECT_EQ(size, kScriptStateBlockBytes);
      if (Of(vm).noBlock)
        return kScriptVmNoBlock;
      ++Of(vm).blocksOut;
      return kBlockAt;
    };
    r.freeBlock = [](void* vm, uint32_t address, uint32_t) {
      EXPECT_EQ(address, kBlockAt);
      --Of(vm).blocksOut;
    };
    r.memory = [](void* vm, uint32_t address, uint32_t size) -> uint8_t* {
      EXPECT_NE(address, kScriptVmNoBlock) << "a block that was not given has no memory to view";
      auto& m = Of(vm).memory;
      // The sum is made in 64 bits so that a high address cannot wrap round and pass the check.
      return uint64_t(address) + size <= m.size() ? m.data() + address : nullptr;
    };
    r.dispatch = [](void* vm, int32_t event, uint64_t filter, uint32_t value, CZorvaneMachineBase*) {
      SFakeVm& f = Of(vm);
      if (event == kScriptStateEvent_Save && !f.saveBytes.empty())
        std::memcpy(f.memory.data() + value, f.saveBytes.data(), f.saveBytes.size());
      // The copy becomes the live memory, while the old buffer stays allocated and is filled with
      // 0xDD. A pointer taken before the event therefore reads 0xDD instead of the saved bytes,
      // and the comparison fails without touching freed memory.
      if (event == kScriptStateEvent_Save && f.moveOnSave)
      {
        std::vector<uint8_t> moved = f.memory;
        f.retired.swap(f.memory);
        f.memory.swap(moved);
        std::fill(f.retired.begin(), f.retired.end(), uint8_t(0xDD));
      }
      f.events.push_back({event, filter, value, std::string(reinterpret_cast<char*>(f.memory.data() + value), 4),
                          f.runAhead});
      if (event != kScriptStateEvent_Save)
        return 0u;
      // A separate claim lets a test report more bytes than the handler really wrote.
      return f.claimed != 0 ? f.claimed : uint32_t(f.saveBytes.size());
    };
    r.exchangeRunAhead = [](void* vm, uint8_t flag) {
      const uint8_t old = Of(vm).runAhead;
      Of(vm).runAhead = flag;
      return old;
    };
    r.callScript = [](void*, CZorvaneMachineBase*, int32_t value, uint32_t function) {
      return uint32_t(value) + function;
    };
    return r;
  }
};

std::vector<uint8_t> Write(uint8_t runAhead = 0, uint32_t capacity = 64)
{
  std::vector<uint8_t> out(capacity, 0xCC);
  SMachineStateBuffer s{out.data(), capacity, 0, 0};
  ScriptState_Write(nullptr, &s, runAhead);
  // The position can run past the capacity, since the writer counts bytes that did not fit; only
  // the part inside the buffer is kept.
  out.resize(std::min(s.position, capacity));
  return out;
}

// Returns how far the reader advanced, which tells a section stepped over whole from one left
// untouched.
uint32_t Read(std::vector<uint8_t> section)
{
  SMachineStateBuffer s{section.data(), uint32_t(section.size()), 0, 0};
  ScriptState_Read(nullptr, &s);
  return s.position;
}

// Lays out a 4-byte size, an 8-byte key and the data. The size is given apart from the data so
// that a test can make them disagree: Entry(100, 1, "short") is 17 bytes long but announces 100.
std::vector<uint8_t> Entry(uint32_t size, uint64_t key, const std::string& data)
{
  std::vector<uint8_t> out(12);
  std::memcpy(out.data(), &size, 4);
  std::memcpy(out.data() + 4, &key, 8);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A size of zero in place of a further entry ends the section.
const std::vector<uint8_t> kEnd = {0, 0, 0, 0};

class ScriptStateTest : public ::testing::Test
{
protected:
  // Called by each test rather than from SetUp, because some checks need the host without a VM.
  // The record is a member, so the pointer given to the host stays valid until TearDown withdraws
  // it.
  void Install()
  {
    record = vm.Record();
    Host_SetScriptStateVm(&record);
  }
  void TearDown() override
  {
    Host_SetScriptStateVm(nullptr);
    g_Host.contentIds[0] = 0;
    EXPECT_EQ(vm.blocksOut, 0);
  }
  SFakeVm vm;
  SScriptStateVm record;
};

TEST_F(ScriptStateTest, WithoutAVmOnlyTheEndIsWrittenAndNothingRead)
{
  EXPECT_EQ(Write(), kEnd);
  EXPECT_EQ(Read(Entry(3, 1, "abc") + kEnd), 0u);
}

TEST_F(ScriptStateTest, SaveWithoutAHandlerIsFourZeroBytesAndLoadsNoEvent)
{
  Install();
  const std::vector<uint8_t> section = Write();
  EXPECT_EQ(section, kEnd);
  // Drops whatever the write logged, so the check below counts only events from the read.
  vm.events.clear();
  EXPECT_EQ(Read(section), 4u);
  EXPECT_TRUE(vm.events.empty());
}

TEST_F(ScriptStateTest, SavedEntryIsByteExactAndRunAheadFlagIsRestored)
{
  Install();
  g_Host.contentIds[0] = 0x1122334455667788ull;
  vm.saveBytes = "xyz";
  // The first content id serves as the entry's key and as the event's filter. The section is 4 + 8
  // + 3 bytes plus the 4-byte end, 19 in all.
  EXPECT_EQ(Write(1), Entry(3, 0x1122334455667788ull, "xyz") + kEnd);
  ASSERT_EQ(vm.events.size(), 1u);
  EXPECT_EQ(vm.events[0].event, kScriptStateEvent_Save);
  EXPECT_EQ(vm.events[0].filter, 0x1122334455667788ull);
  EXPECT_EQ(vm.events[0].value, kBlockAt);
  EXPECT_EQ(vm.events[0].runAhead, 1);
  EXPECT_EQ(vm.runAhead, 7);
  // A handler that takes VM memory of its own may move the block: its bytes are read afterwards.
  vm.moveOnSave = true;
  EXPECT_EQ(Write(0), Entry(3, 0x1122334455667788ull, "xyz") + kEnd);
}

TEST_F(ScriptStateTest, EachEntryRaisesALoadEventFilteredByItsGameId)
{
  Install();
  const auto section = Entry(4, 0xA, "AAAA") + Entry(2, 0xB, "BB") + kEnd;
  EXPECT_EQ(Read(section), section.size());
  ASSERT_EQ(vm.events.size(), 2u);
  EXPECT_EQ(vm.events[0].filter, 0xAu);
  EXPECT_EQ(vm.events[0].block, "AAAA");
  EXPECT_EQ(vm.events[1].filter, 0xBu);
  EXPECT_EQ(vm.events[1].block, "BBAA"); // only the entry's bytes are replaced
  EXPECT_EQ(vm.events[1].event, kScriptStateEvent_Load);
}

TEST_F(ScriptStateTest, DamagedSectionsEnd)
{
  struct SCase
  {
    const char* label;
    std::vector<uint8_t> section;
    size_t events;
  };
  const std::vector<uint8_t> sizeOnly = {5, 0, 0, 0};
  const SCase cases[] = {
      {"empty stream", {}, 0},
      {"size without key", sizeOnly, 0},
      {"data shorter than its size", Entry(100, 1, "short"), 1},
      {"no terminating zero", Entry(2, 1, "ok"), 1},
      {"no terminating zero after two", Entry(2, 1, "ok") + Entry(1, 2, "k"), 2},
      {"entry above the block size", Entry(kScriptStateBlockBytes + 1, 1, "") + kEnd, 0},
  };
  Install();
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    vm.events.clear();
    Read(c.section);
    EXPECT_EQ(vm.events.size(), c.events);
  }
}

TEST_F(ScriptStateTest, OversizedEntryIsSkippedAndTheNextOneStillRead)
{
  Install();
  // The data really is four bytes longer than the block, so the reader must step over the
  // announced size. Stepping over just a block's worth would leave "qqqq" to be taken as the next
  // size.
  const std::string big(kScriptStateBlockBytes + 4, 'q');
  const auto section = Entry(uint32_t(big.size()), 1, big) + Entry(2, 2, "ok") + kEnd;
  EXPECT_EQ(Read(section), section.size());
  ASSERT_EQ(vm.events.size(), 1u);
  EXPECT_EQ(vm.events[0].filter, 2u);
  // An entry of exactly the block's size is taken whole.
  vm.events.clear();
  const std::string full(kScriptStateBlockBytes, 'f');
  EXPECT_EQ(Read(Entry(uint32_t(full.size()), 3, full) + kEnd), 12 + full.size() + 4);
  ASSERT_EQ(vm.events.size(), 1u);
  EXPECT_EQ(vm.events[0].block, "ffff");
  // An oversized entry that ends the stream exactly (no terminating 0) is still stepped over.
  vm.events.clear();
  const auto last = Entry(uint32_t(big.size()), 4, big);
  EXPECT_EQ(Read(last), last.size());
  EXPECT_TRUE(vm.events.empty());
}

TEST_F(ScriptStateTest, NoBlockOrAnOverclaimWritesOnlyTheEnd)
{
  Install();
  vm.noBlock = true;
  vm.saveBytes = "abc";
  EXPECT_EQ(Write(), kEnd);
  EXPECT_TRUE(vm.events.empty());
  // With no block to fill, the reader still passes the whole section, 4 + 8 + 3 + 4 = 19 bytes,
  // but raises no event.
  EXPECT_EQ(Read(Entry(3, 1, "abc") + kEnd), 19u);
  EXPECT_TRUE(vm.events.empty());
  vm.noBlock = false;
  // One byte more than the block holds: the entry is dropped whole, not cut to fit.
  vm.claimed = kScriptStateBlockBytes + 1;
  EXPECT_EQ(Write(), kEnd);
}

TEST_F(ScriptStateTest, WriterNeverPassesTheCapacityButCountsWhatItNeeded)
{
  Install();
  vm.saveBytes = "abcdefgh";
  std::vector<uint8_t> out(10, 0xCC);
  SMachineStateBuffer s{out.data(), 10, 0, 0};
  ScriptState_Write(nullptr, &s, 0);
  EXPECT_EQ(s.position, 4u + 8u + 8u + 4u);
  // With room for 10 bytes, the size fills the first 4; the key would end at 12, so none of it is
  // written. The data and the end are counted too, giving a position of 24, but the remaining
  // bytes keep their 0xCC fill.
  EXPECT_EQ(out, std::vector<uint8_t>({8, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
}

// Records what the host sets on a machine as it loads, so the test can call the callback itself.
class CWatchedMachine : public CStubMachine
{
public:
  void OnScriptHooksChanged() override { ++hooksChanged; }
  void SetScriptEventCallback(MachineScriptEventFn callback) override { scriptCall = callback; }
  int hooksChanged = 0;
  MachineScriptEventFn scriptCall = nullptr;
};

TEST_F(ScriptStateTest, LoadedMachineGetsTheCallbackReaderAndWriter)
{
  CWatchedMachine machine;
  Host_OnMachineLoaded(&machine);
  EXPECT_EQ(machine.hooksChanged, 1);
  ASSERT_NE(machine.scriptCall, nullptr);
  EXPECT_EQ(machine.scriptCall(&machine, 2, 40), 0u); // no VM: nothing is called
  Install();
  // The same callback reaches a VM installed after the machine was loaded, so the VM is looked up
  // at each call. The fake returns value plus function, and 2 + 40 = 42 shows that both arguments
  // arrive.
  EXPECT_EQ(machine.scriptCall(&machine, 2, 40), 42u);
  EXPECT_EQ(machine.m_pfnReadHostState, &ScriptState_Read);
  EXPECT_EQ(machine.m_pfnWriteHostState, &ScriptState_Write);
  // "LaunchPaused" without a runner (no frames run yet) has nobody to pause: nothing else happens.
  const int32_t launchPaused = g_Settings.DevMode.LaunchPaused;
  g_Settings.DevMode.LaunchPaused = 1;
  CWatchedMachine second;
  Host_OnMachineLoaded(&second);
  EXPECT_EQ(second.hooksChanged, 1);
  g_Settings.DevMode.LaunchPaused = launchPaused;
}
} // namespace
