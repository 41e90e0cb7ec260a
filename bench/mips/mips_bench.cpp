// Guest instructions per second of the interpreter on the test kernels in slices of 1k to 20k
// cycles, alone and with precompiled blocks generated for the kernels, the first-visit decode cost per word, and the outside emulator's rate on the same
// kernels (instruction counts from the interpreter's uncached reference run).
#include "machine_ki/cpu/mips_block_index.h"
#include "machine_ki/cpu/mips_block_support.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#if ZORV_MIPS_BENCH_BLOCKS
extern const SGeneratedBlock kBenchBlocks_lcg[], kBenchBlocks_crc[], kBenchBlocks_sort[], kBenchBlocks_arith64[],
    kBenchBlocks_likely[], kBenchBlocks_fpu[];
#endif

namespace
{
// The last one, the floating-point kernel, runs with FR set (as the outside emulator runs it).
const char* const kKernels[] = {"lcg", "crc", "sort", "arith64", "likely", "fpu"};
constexpr int kFpuKernel = 5;

std::string KernelFile(const char* kernel, const char* kind)
{
  return std::string(ZORV_MIPS_BENCH_DIR) + "/mips_bench_" + kernel + "_" + kind;
}

/// Loads a kernel at 0x80001000 with clean memory, an empty decode cache (kernels share
/// addresses, and decoded code outlives the memory it came from) and the processor reset.
bool Restart(CTestBoard& board, const char* kernel)
{
  bool fpu = std::strcmp(kernel, kKernels[kFpuKernel]) == 0;
  std::memset(board.Memory(), 0, 0x100000);
  board.Cpu().ClearDecodeCache();
  board.m_done = false;
  board.m_reports.clear();
  board.m_ioLog.clear();
  board.m_events.clear();
  board.m_cpuTime = 0;
  board.Cpu().ResetMIPS();
  board.State().pc = 0x80001000;
  if (fpu)
    board.State().cop0[12] |= 1ull << 26;
  return board.LoadFile(KernelFile(kernel, "bare.bin"), 0x1000);
}

/// The blocks generated for a kernel (same order as kKernels); null when the build has none.
const SGeneratedBlock* KernelBlocks(int kernel)
{
#if ZORV_MIPS_BENCH_BLOCKS
  const SGeneratedBlock* const lists[] = {kBenchBlocks_lcg,     kBenchBlocks_crc,    kBenchBlocks_sort,
                                          kBenchBlocks_arith64, kBenchBlocks_likely, kBenchBlocks_fpu};
  return lists[kernel];
#else
  (void)kernel;
  return nullptr;
#endif
}

/// Points the board at a kernel's block index, or at none.
bool UseBlocks(CTestBoard& board, int kernel, bool withBlocks)
{
  static CMIPSBlockIndex s_indexes[kFpuKernel + 1];
  static bool s_built[kFpuKernel + 1] = {};
  SMIPSBoardLink link = board.Cpu().BoardLink();
  link.blockBuckets = nullptr;
  link.blockTable = nullptr;
  link.blockTableSize = 0;
  if (withBlocks)
  {
    std::string error;
    if (!KernelBlocks(kernel) || (!s_built[kernel] && !s_indexes[kernel].BuildFromList(KernelBlocks(kernel), error)))
      return false;
    s_built[kernel] = true;
    s_indexes[kernel].Attach(link);
  }
  board.Cpu().SetBoardLink(link);
  return true;
}

/// Guest instructions of one whole kernel run, counted by the uncached reference loop.
uint64_t InstructionCount(const char* kernel)
{
  static std::map<std::string, uint64_t> s_counts;
  auto it = s_counts.find(kernel);
  if (it != s_counts.end())
    return it->second;
  CTestBoard board;
  uint64_t instructions = 0;
  if (Restart(board, kernel))
    while (!board.m_done && instructions < 20000000000ull)
      board.Cpu().RunMIPSUncached(20000, &instructions);
  return s_counts[kernel] = instructions;
}

void BM_Kernel(benchmark::State& st)
{
  const char* kernel = kKernels[st.range(0)];
  uint32_t slice = static_cast<uint32_t>(st.range(1));
  const bool withBlocks = st.range(2) != 0;
  st.SetLabel(std::string(kernel) + " slice " + std::to_string(slice) + (withBlocks ? " blocks" : " interpreter"));
  uint64_t instructions = InstructionCount(kernel);
  static CTestBoard* s_board = new CTestBoard(); // one 80 MB machine for every case
  // The test board's log of every I/O access is for the tests' checks: kept here, it would
  // charge its growth to the kernels that report most.
  s_board->m_logIo = false;
  if (!UseBlocks(*s_board, static_cast<int>(st.range(0)), withBlocks))
    return st.SkipWithError("no blocks in this build");
  for (auto _ : st)
  {
    if (!Restart(*s_board, kernel))
      return st.SkipWithError("kernel image missing");
    while (!s_board->m_done)
      s_board->Cpu().RunMIPS(slice);
  }
  st.SetItemsProcessed(static_cast<int64_t>(instructions * st.iterations()));
  st.counters["ns_per_instr"] =
      benchmark::Counter(static_cast<double>(instructions * st.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void KernelArgs(benchmark::internal::Benchmark* b)
{
  for (int k = 0; k <= kFpuKernel; ++k)
    for (int slice : {1000, 5000, 20000})
      for (int withBlocks : {0, 1})
        b->Args({k, slice, withBlocks});
}
BENCHMARK(BM_Kernel)->Apply(KernelArgs)->Unit(benchmark::kMillisecond);

double ChildCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/// The same kernel under the outside emulator, one process per iteration. items_per_second is
/// by wall time (start-up included); child_cpu_rate by the emulator's own CPU time, which is
/// the fair figure on a busy machine.
void BM_OutsideEmulator(benchmark::State& st)
{
  const char* kernel = kKernels[st.range(0)];
  st.SetLabel(kernel);
  uint64_t instructions = InstructionCount(kernel);
  std::string command = "qemu-mipsn32el -cpu R4000 '" + KernelFile(kernel, "host.elf") + "' > /dev/null";
  double cpuBefore = ChildCpuSeconds();
  for (auto _ : st)
    if (std::system(command.c_str()) != 0)
      return st.SkipWithError("qemu-mipsn32el failed");
  double cpu = ChildCpuSeconds() - cpuBefore;
  st.SetItemsProcessed(static_cast<int64_t>(instructions * st.iterations()));
  if (cpu > 0)
    st.counters["child_cpu_rate"] = static_cast<double>(instructions * st.iterations()) / cpu;
}
BENCHMARK(BM_OutsideEmulator)->DenseRange(0, kFpuKernel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// First visit: straight code decoded and run for the first time, per word.
void BM_FirstVisitDecode(benchmark::State& st)
{
  constexpr uint32_t kWords = 0x4000;
  static CTestBoard* s_board = new CTestBoard();
  std::vector<uint32_t> code(kWords, enc::Addiu(8, 8, 1));
  code.push_back(enc::I(4, 0, 0, 0xFFFF)); // b . (ends the run)
  code.push_back(enc::kNop);
  s_board->WriteWords(0x10000, code);
  for (auto _ : st)
  {
    st.PauseTiming();
    s_board->Cpu().ClearDecodeCache();
    s_board->State().pc = 0x80010000;
    st.ResumeTiming();
    s_board->Cpu().RunMIPS(1);
  }
  st.SetItemsProcessed(static_cast<int64_t>(kWords) * st.iterations());
}
BENCHMARK(BM_FirstVisitDecode);

/// The same words once decoded, for comparison.
void BM_DecodedReplay(benchmark::State& st)
{
  constexpr uint32_t kWords = 0x4000;
  static CTestBoard* s_board = new CTestBoard();
  std::vector<uint32_t> code(kWords, enc::Addiu(8, 8, 1));
  code.push_back(enc::I(4, 0, 0, 0xFFFF));
  code.push_back(enc::kNop);
  s_board->WriteWords(0x10000, code);
  for (auto _ : st)
  {
    s_board->State().pc = 0x80010000;
    s_board->Cpu().RunMIPS(1);
  }
  st.SetItemsProcessed(static_cast<int64_t>(kWords) * st.iterations());
}
BENCHMARK(BM_DecodedReplay);
} // namespace
