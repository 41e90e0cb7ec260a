/*
 * Gives the VM tests a flat guest memory with a CPU state bound to it, plus helpers to load code,
 * run it and compare results. Construction creates the memory and resets the state; a test then
 * pokes bytes, sets registers and steps or runs slices. Writes through Poke and successful resizes
 * also invalidate decoded code, so direct writes to the block bypass that step. The fake host
 * services share one global log, which is cleared when they are installed.
 */
#include "host/script_vm/tests/vm_test_fixture.h"

#include <cstring>

// Holds the arguments of the latest service call only; the call count accumulates until the
// services are installed again.
SVMFakeServiceLog g_vmFakeServiceLog;
// Not owned. FakeGrow resizes this memory and returns 0 while it is null, so it must not outlast
// the object it points to.
CVMFlatMemory* g_vmFakeServiceMemory = nullptr;

CVMFlatMemory::CVMFlatMemory(uint32_t size, bool guardPages)
{
  Plat_VMMemoryCreate(&m_mem, size, guardPages);
  ResetState();
}

bool SVMTestSnapshot::operator==(const SVMTestSnapshot& o) const
{
  return std::memcmp(regs, o.regs, sizeof(regs)) == 0 && eip == o.eip &&
         std::memcmp(flags, o.flags, sizeof(flags)) == 0 && runFlags == o.runFlags && memory == o.memory &&
         fpu == o.fpu && fpuFlags == o.fpuFlags && fpuRounding == o.fpuRounding;
}

// The x87 unit is copied as raw bytes from fpuRegs through the first byte of fpuModRM, so the
// result depends on the field order in SVMCpuState. The soft-float flags and rounding mode are
// taken separately.
SVMTestSnapshot VMTest_Take(CVMFlatMemory& mem)
{
  const SVMCpuState& s = mem.State();
  SVMTestSnapshot snap{};
  std::memcpy(snap.regs, s.regs, sizeof(snap.regs));
  snap.eip = s.eip;
  std::memcpy(snap.flags, s.flags, sizeof(snap.flags));
  snap.runFlags = s.runFlags;
  snap.memory.assign(mem.Base(), mem.Base() + mem.Size());
  const auto* unit = reinterpret_cast<const uint8_t*>(&s.fpuRegs);
  snap.fpu.assign(unit, reinterpret_cast<const uint8_t*>(&s.fpuModRM) + 1);
  snap.fpuFlags = s.fpuEnv.flags;
  snap.fpuRounding = s.fpuEnv.roundingMode;
  return snap;
}

// Each pass starts with zero cycles and the given budget, so a small budget splits the run into
// many slices. EIP is compared only between passes, and the loop gives up silently after 100000,
// so callers should check where it stopped.
void VMTest_RunTo(CVMFlatMemory& mem, uint32_t end, uint32_t budget, bool step)
{
  SVMCpuState& s = mem.State();
  for (int guard = 0; guard < 100000 && s.eip != end; ++guard)
  {
    s.cycles = 0;
    s.budget = budget;
    if (step)
      VMCpu_Step(&s);
    else
      VMCpu_RunSlice(&s);
  }
}

CVMFlatMemory::~CVMFlatMemory()
{
  VMCpu_ReleaseDecodeCache(&m_state);
  Plat_VMMemoryRelease(&m_mem);
}

void CVMFlatMemory::ResetState()
{
  VMCpu_InitTables();
  VMCpu_InstallAccessors(&m_state);
  m_state.nativeCallout = nullptr;
  // The memory binding, stack pointer and budget are set after the reset so that they stand
  // whatever it writes.
  VMCpu_Reset(&m_state);
  m_state.memBase = m_mem.base;
  m_state.memSize = Size();
  // Aligned down to 16 with 64 bytes left above: a size of 0x10000 gives 0xFFC0. Blocks under
  // 0x100 bytes get 0.
  m_state.regs[kVMReg_ESP] = Size() >= 0x100 ? (Size() & ~0xFu) - 0x40 : 0;
  m_state.budget = kVMCpuSliceCycles;
}

bool CVMFlatMemory::Resize(uint32_t newSize)
{
  if (!Plat_VMMemoryResize(&m_mem, newSize))
    return false;
  // The base is read again because a resize may move the block. Registers, ESP included, keep
  // their values.
  m_state.memBase = m_mem.base;
  m_state.memSize = Size();
  VMCpu_InvalidateCode(&m_state, 0, Size());
  return true;
}

void CVMFlatMemory::Poke(uint32_t address, std::span<const uint8_t> bytes)
{
  // The sum is 64-bit so that an address near 4 GB cannot wrap into range. A write that does not
  // fit is dropped whole, without a report.
  if (bytes.empty() || uint64_t{address} + bytes.size() > Size())
    return;
  std::memcpy(m_mem.base + address, bytes.data(), bytes.size());
  VMCpu_InvalidateCode(&m_state, address, static_cast<uint32_t>(bytes.size()));
}

void CVMFlatMemory::Poke32(uint32_t address, uint32_t value)
{
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  Poke(address, b);
}

uint32_t CVMFlatMemory::Peek32(uint32_t address) const
{
  uint32_t v = 0;
  if (uint64_t{address} + 4 <= m_mem.size)
    std::memcpy(&v, m_mem.base + address, 4);
  return v;
}

uint8_t CVMFlatMemory::Peek8(uint32_t address) const
{
  return address < m_mem.size ? m_mem.base[address] : 0;
}

// Characters that are not hex digits are skipped, even inside a pair, and an odd last digit is
// dropped: "D9 3" gives D9 alone. A 0x prefix would add its 0 as a digit.
std::vector<uint8_t> VMTest_Hex(std::string_view hex)
{
  std::vector<uint8_t> out;
  int nibbles = 0;
  uint8_t cur = 0;
  for (char c : hex)
  {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0)
      continue;
    cur = static_cast<uint8_t>((cur << 4) | v);
    if (++nibbles == 2)
    {
      out.push_back(cur);
      nibbles = 0;
      cur = 0;
    }
  }
  return out;
}

namespace
{

int32_t Record(uint32_t number, uint8_t* p, int32_t a, int32_t b)
{
  g_vmFakeServiceLog.calls++;
  g_vmFakeServiceLog.number = number;
  g_vmFakeServiceLog.p = p;
  g_vmFakeServiceLog.a = a;
  g_vmFakeServiceLog.b = b;
  return 0;
}

int32_t FakeSum(SVMCpuState*, uint8_t* p, int32_t a, int32_t b)
{
  Record(0, p, a, b);
  // Added as unsigned so that overflow wraps instead of being undefined: 0x7FFFFFFF + 1 gives
  // 0x80000000.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t FakeConstant(SVMCpuState*, uint8_t* p, int32_t a, int32_t b)
{
  Record(1, p, a, b);
  return 0x1234;
}

int32_t FakeStop(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  Record(2, p, a, b);
  s->runFlags |= kVMRun_Leave;
  return 7;
}

int32_t FakeGrow(SVMCpuState*, uint8_t* p, int32_t a, int32_t b)
{
  Record(3, p, a, b);
  if (g_vmFakeServiceMemory == nullptr || !g_vmFakeServiceMemory->Resize(g_vmFakeServiceMemory->Size() * 2))
    return 0;
  return static_cast<int32_t>(g_vmFakeServiceMemory->Size());
}

} // namespace

void VMTest_InstallFakeServices()
{
  // The position in the table matches the number each service passes to Record, so reordering one
  // means changing the other.
  const VMHostServiceFn table[] = {FakeSum, FakeConstant, FakeStop, FakeGrow};
  VMHost_InstallServices(table, 4);
  g_vmFakeServiceLog = {};
}

uint32_t VMTest_CallFunction(CVMFlatMemory& mem, uint32_t address, std::span<const uint32_t> args, uint32_t maxSlices,
                             bool* finished)
{
  SVMCpuState& s = mem.State();
  // The arguments go below ESP in order, then the host's return address below them.
  s.regs[kVMReg_ESP] -= static_cast<uint32_t>(args.size() * 4);
  for (size_t i = 0; i < args.size(); ++i)
    mem.Poke32(s.regs[kVMReg_ESP] + static_cast<uint32_t>(i * 4), args[i]);
  s.regs[kVMReg_ESP] -= 4;
  mem.Poke32(s.regs[kVMReg_ESP], kVMHostAddress);
  s.eip = address;
  bool done = false;
  for (uint32_t slice = 0; slice < maxSlices && !done; ++slice)
  {
    s.cycles = 0;
    s.budget = kVMCpuSliceCycles;
    VMCpu_RunSlice(&s);
    done = (s.runFlags & kVMRun_Leave) != 0;
  }
  // Cleared so that the next call does not look finished after its first slice. EAX is returned
  // even when the slices run out; only finished tells the two apart.
  s.runFlags &= ~kVMRun_Leave;
  if (finished != nullptr)
    *finished = done;
  return s.regs[kVMReg_EAX];
}
