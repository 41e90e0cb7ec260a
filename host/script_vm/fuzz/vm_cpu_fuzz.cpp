// Random guest code must neither reach host memory nor crash or hold the host: registers, flags,
// CR0, CPL and the code come from the input, memory is 0, 0x1003 or 1 MiB bytes fenced by guard pages,
// and the run is bounded. When the mode byte asks for it, x87 state follows the header: any
// register bits (NaN payloads, unnormals), tags, TOP, CW and SW, so escapes meet every case; the
// mode byte also picks a 16-bit code segment, so the environment and state images meet all four
// layouts; its top bit runs the slice path once beforehand, so the compared run meets decoded
// records. The reference (VMCpu_Step) and the slice loop must end in the same state, x87
// pointers and the soft-float's rounding mode and flags included.
#include "host/script_vm/vm_cpu.h"
#include "host/script_vm/vm_fpu.h"
#include "platform/vm_memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kSizes[3] = {0, 0x1003, 0x100000};
constexpr uint32_t kMaxSlices = 8;
constexpr uint32_t kMaxSteps = 2000;

struct Machine
{
  SPlatVMMemory mem{};
  SVMCpuState state{};
};

bool Setup(Machine& m, const uint8_t* data, size_t size)
{
  constexpr size_t kHeader = 1 + 32 + 4 + 1 + 4;
  if (size < kHeader)
    return false;
  const uint32_t memSize = kSizes[data[0] % 3];
  if (!Plat_VMMemoryCreate(&m.mem, memSize, true))
    return false;
  VMCpu_InstallAccessors(&m.state);
  VMCpu_Reset(&m.state);
  m.state.memBase = m.mem.base;
  m.state.memSize = memSize;
  std::memcpy(m.state.regs, data + 1, 32);
  uint32_t flags = 0;
  std::memcpy(&flags, data + 33, 4);
  VMCpu_SetFlagsFromImage(&m.state, flags & m.state.eflagsMask);
  m.state.cr[0] = (data[37] & 1u) | ((data[37] & 8u) ? 0x20u : 0u); // PE, NE
  m.state.seg[kVMSeg_SS].defaultSize32 = (data[37] >> 1) & 1u;
  m.state.seg[kVMSeg_CS].defaultSize32 = ((data[37] >> 4) & 1u) == 0;
  m.state.cpl = (data[37] >> 5) & 3u; // CLTS, the CR/DR moves and CLI/STI refuse by it
  std::memcpy(&m.state.eip, data + 38, 4);
  size_t header = kHeader;
  if ((data[37] & 4u) != 0)
  {
    constexpr size_t kFpuBytes = 8 * 10 + 2 + 2 + 2;
    if (size < kHeader + kFpuBytes)
      return false;
    const uint8_t* f = data + kHeader;
    for (uint32_t r = 0; r < 8; ++r)
    {
      SXFloat80 v{};
      std::memcpy(&v.signif, f + 10 * r, 8);
      std::memcpy(&v.signExp, f + 10 * r + 8, 2);
      VMFpu_WriteReg(&m.state, r, v);
    }
    uint16_t cw = 0;
    std::memcpy(&cw, f + 80, 2);
    VMFpu_SetControlWord(&m.state, cw);
    std::memcpy(&m.state.fpuStatus, f + 82, 2);
    std::memcpy(&m.state.fpuTag, f + 84, 2);
    header += kFpuBytes;
  }
  // The code goes at EIP (as far as memory allows); the rest of memory stays zero.
  const size_t codeSize = size - header;
  if (memSize != 0)
  {
    m.state.eip %= memSize;
    const size_t room = memSize - m.state.eip;
    std::memcpy(m.mem.base + m.state.eip, data + header, codeSize < room ? codeSize : room);
  }
  return true;
}

void RunReference(SVMCpuState& s, uint32_t budget)
{
  for (uint32_t slice = 0; slice < kMaxSlices && !(s.runFlags & kVMRun_Leave); ++slice)
  {
    s.cycles = 0;
    s.budget = budget;
    for (uint32_t steps = 0; steps < kMaxSteps && s.cycles < s.budget && !(s.runFlags & kVMRun_Leave); ++steps)
      VMCpu_Step(&s);
  }
}

void RunSlices(SVMCpuState& s, uint32_t budget)
{
  for (uint32_t slice = 0; slice < kMaxSlices && !(s.runFlags & kVMRun_Leave); ++slice)
  {
    s.cycles = 0;
    s.budget = budget;
    VMCpu_RunSlice(&s, kMaxSteps);
  }
}

// Runs the slice path once and puts the registers, flags and memory back, telling the decode
// cache about every byte that changed on the way, so the compared run meets the records (and the
// fast forms) of a second visit rather than only first-visit decoding.
void WarmDecodeCache(Machine& m, uint32_t budget)
{
  const SVMCpuState saved = m.state;
  const std::vector<uint8_t> bytes(m.mem.base, m.mem.base + m.mem.size);
  RunSlices(m.state, budget);
  SVMDecodeCache* cache = m.state.decodeCache;
  const uint32_t generation = m.state.decodeGeneration;
  m.state = saved;
  m.state.decodeCache = cache;
  m.state.decodeGeneration = generation;
  for (uint32_t a = 0; a < m.mem.size; ++a)
    if (m.mem.base[a] != bytes[a])
    {
      m.mem.base[a] = bytes[a];
      VMCpu_InvalidateCode(&m.state, a, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  VMCpu_InitTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Machine a, b;
  if (!Setup(a, data, size) || !Setup(b, data, size))
  {
    Plat_VMMemoryRelease(&a.mem);
    Plat_VMMemoryRelease(&b.mem);
    return 0;
  }
  const uint32_t budget = 1u + data[0] * 97u;
  RunReference(a.state, budget);
  if ((data[37] & 0x80u) != 0)
    WarmDecodeCache(b, budget);
  RunSlices(b.state, budget);
  if (std::memcmp(a.state.regs, b.state.regs, sizeof(a.state.regs)) != 0 || a.state.eip != b.state.eip ||
      std::memcmp(a.state.flags, b.state.flags, sizeof(a.state.flags)) != 0 || a.state.runFlags != b.state.runFlags ||
      (a.mem.size != 0 && std::memcmp(a.mem.base, b.mem.base, a.mem.size) != 0) ||
      std::memcmp(a.state.fpuRegs, b.state.fpuRegs, sizeof(a.state.fpuRegs)) != 0 ||
      a.state.fpuStatus != b.state.fpuStatus || a.state.fpuTag != b.state.fpuTag ||
      a.state.fpuControl != b.state.fpuControl || a.state.fpuInstrPointer != b.state.fpuInstrPointer ||
      a.state.fpuDataPointer != b.state.fpuDataPointer || a.state.fpuLastOpcode != b.state.fpuLastOpcode ||
      a.state.fpuInstrSelector != b.state.fpuInstrSelector || a.state.fpuDataSelector != b.state.fpuDataSelector ||
      a.state.fpuEnv.roundingMode != b.state.fpuEnv.roundingMode || a.state.fpuEnv.flags != b.state.fpuEnv.flags ||
      std::memcmp(a.state.cr, b.state.cr, sizeof(a.state.cr)) != 0 ||
      std::memcmp(a.state.dr, b.state.dr, sizeof(a.state.dr)) != 0 ||
      std::memcmp(a.state.seg, b.state.seg, sizeof(a.state.seg)) != 0)
    std::abort(); // the slice loop disagrees with the reference
  VMCpu_ReleaseDecodeCache(&b.state);
  Plat_VMMemoryRelease(&a.mem);
  Plat_VMMemoryRelease(&b.mem);
  return 0;
}
