// Random guest words and memory through RunMIPS, plus the untrusted entry points around it
// (breakpoint commands, stored decode entries, COP0 writes by script): nothing may index
// outside the page table, the decode cache or the memory image.
#include "machine_ki/cpu/mips_cpu.h"

#include <cstdlib>
#include <cstring>

namespace
{
struct SReader
{
  const uint8_t* data;
  size_t size;
  uint32_t Take32()
  {
    uint32_t v = 0;
    size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

void DropLog(void*, int32_t, const char*) {}
int32_t AnswerByParity(void*, int32_t, uint32_t callback, uint32_t, uint32_t)
{
  return callback & 1;
}
void IgnoreEvent(void*, uint32_t, uint64_t, double) {}
void IgnoreRemove(void*, uint32_t) {}
double TimeZero(void*)
{
  return 0;
}

uint64_t ReadIo(void*, uint32_t address)
{
  return address * 0x9E3779B97F4A7C15ull;
}
void WriteIo(void*, uint32_t, uint64_t) {}
MIPSIoReadFn s_ioRead[kMIPSIoGroups][4];
MIPSIoWriteFn s_ioWrite[kMIPSIoGroups][4];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CMIPSCpu* s_cpu = new CMIPSCpu();
  static uint8_t* s_memory = static_cast<uint8_t*>(std::calloc(1, kMIPSMemorySize));
  for (auto& group : s_ioRead)
    group[0] = group[1] = group[2] = group[3] = ReadIo;
  for (auto& group : s_ioWrite)
    group[0] = group[1] = group[2] = group[3] = WriteIo;

  SReader in{data, size};
  uint32_t options = in.Take32();
  SMIPSBoardLink link;
  link.memory = s_memory;
  link.ioRead = (options & 1) ? s_ioRead : nullptr;
  link.ioWrite = (options & 1) ? s_ioWrite : nullptr;
  link.log = DropLog;
  link.callScript2 = AnswerByParity;
  link.insertEvent = IgnoreEvent;
  link.removeEvents = IgnoreRemove;
  link.currentTime = TimeZero;
  s_cpu->SetBoardLink(link);
  std::memset(s_memory, 0, 0x880000); // what guest stores can reach (low RAM and RAM)
  std::memset(s_memory + 0x880000, 0, 0x8010);
  s_cpu->ClearDecodeCache();
  s_cpu->BreakpointMap().clear();
  s_cpu->ResetMIPS();
  s_cpu->boardOptions = options & 4;
  s_cpu->randSeed = options >> 8;

  // Script-side inputs: a COP0 write, a breakpoint, a stored decode entry.
  uint32_t cop0Index = in.Take32();
  s_cpu->WriteCop0Register(cop0Index & 0x3F, in.Take32());
  s_cpu->SetBreakpoint(in.Take32() % 0x900010, in.Take32());
  uint32_t storedOffset = in.Take32();
  if (storedOffset < kMIPSDecodeEntries * 4u)
  {
    SMIPSDecodeEntry& e = s_cpu->DecodeCache()[storedOffset >> 2];
    e.flags = in.Take32() & 0x1FF;
    e.run = in.Take32();
    if (!s_cpu->DecodeMIPSEntry(storedOffset, in.Take32(), false))
      e.flags = 0;
  }

  // Guest code: the same bytes in low RAM (run through kseg0) and in the boot ROM.
  size_t codeBytes = in.size < 0x8000 ? in.size : 0x8000;
  std::memcpy(s_memory + 0x1000, in.data, codeBytes);
  std::memcpy(s_memory + 0x880000, in.data, codeBytes);
  std::memcpy(s_memory + 0x180, in.data, codeBytes < 0x400 ? codeBytes : 0x400);
  // Behind the code a branch to itself, so that the zeroed memory after it is not one long run.
  const uint32_t kSelfLoop[2] = {0x1000FFFFu, 0};
  std::memcpy(s_memory + 0x1000 + (codeBytes & ~3u), kSelfLoop, sizeof(kSelfLoop));
  std::memcpy(s_memory + 0x880000 + (codeBytes & ~3u), kSelfLoop, sizeof(kSelfLoop));
  s_cpu->state.pc = (options & 2) ? 0x80001000u : 0xBFC00000u;
  if (options & 8)
    s_cpu->WriteCop0Register(12, 0x0000FF01); // interrupts on, RAM vectors
  for (int slice = 0; slice < 8; ++slice)
    s_cpu->RunMIPS(1 + ((options >> (4 + slice)) & 1) * 4000);
  return 0;
}
