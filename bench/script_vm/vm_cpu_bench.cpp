#include "host/script_vm/vm_cpu.h"
#include "host/script_vm/vm_fpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

struct Vm
{
  std::vector<uint8_t> memory;
  SVMCpuState state{};

  explicit Vm(uint32_t size) : memory(size)
  {
    VMCpu_InitTables();
    VMCpu_InstallAccessors(&state);
    VMCpu_Reset(&state);
    state.memBase = memory.data();
    state.memSize = size;
    state.regs[kVMReg_ESP] = size - 0x100;
  }

  ~Vm() { VMCpu_ReleaseDecodeCache(&state); }
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  void Put(uint32_t address, const std::vector<uint8_t>& bytes)
  {
    std::memcpy(memory.data() + address, bytes.data(), bytes.size());
    VMCpu_InvalidateCode(&state, address, static_cast<uint32_t>(bytes.size()));
  }

  uint64_t RunUntilLeave()
  {
    uint64_t steps = 0;
    while (!(state.runFlags & kVMRun_Leave))
    {
      state.cycles = 0;
      state.budget = kVMCpuSliceCycles;
      steps += VMCpu_RunSlice(&state);
    }
    state.runFlags &= ~kVMRun_Leave;
    return steps;
  }

  void Call(uint32_t address)
  {
    state.regs[kVMReg_ESP] -= 4;
    std::memcpy(memory.data() + state.regs[kVMReg_ESP], &kVMHostAddress, 4);
    state.eip = address;
  }
};

// 64 KiB of straight-line code (ADD/MOV/INC mixes) run once per iteration after the host rewrote it.
void BM_FirstVisit(benchmark::State& st)
{
  Vm vm(0x100000);
  std::vector<uint8_t> code;
  while (code.size() < 0x10000)
    for (uint8_t b : {0x01, 0xC8, 0x89, 0xC3, 0x41, 0x83, 0xC2, 0x05})
      code.push_back(b);
  code.push_back(0xC3);
  uint64_t steps = 0;
  for (auto _ : st)
  {
    vm.Put(0x1000, code);
    vm.Call(0x1000);
    steps += vm.RunUntilLeave();
  }
  st.counters["instr/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstVisit);

// A counted loop of ALU work and a conditional branch.
void BM_AluBranchLoop(benchmark::State& st)
{
  Vm vm(0x100000);
  vm.Put(0x1000, {0xB9, 0x00, 0x00, 0x01, 0x00, // mov ecx, 0x10000
                  0x01, 0xC8,                   // L: add eax, ecx
                  0x31, 0xC3,                   // xor ebx, eax
                  0x83, 0xE3, 0x7F,             // and ebx, 0x7F
                  0x49,                         // dec ecx
                  0x75, 0xF6,                   // jnz L
                  0xC3});
  uint64_t steps = 0;
  for (auto _ : st)
  {
    vm.Call(0x1000);
    steps += vm.RunUntilLeave();
  }
  st.counters["instr/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AluBranchLoop);

int32_t ServiceNothing(SVMCpuState*, uint8_t*, int32_t a, int32_t)
{
  return a;
}

// CALL 0xFFFFFFFF round trips: push the block, call, drop the block, loop.
void BM_HostCallRoundTrip(benchmark::State& st)
{
  const VMHostServiceFn services[] = {ServiceNothing};
  VMHost_InstallServices(services, 1);
  Vm vm(0x100000);
  vm.Put(0x1000, {0xB9, 0x00, 0x00, 0x01, 0x00,             // mov ecx, 0x10000
                  0x6A, 0x00, 0x51, 0x6A, 0x00, 0x6A, 0x00, // L: push 0; push ecx; push 0; push 0
                  0xE8, 0xEE, 0xEF, 0xFF, 0xFF,             // call 0xFFFFFFFF (from 0x1011)
                  0x83, 0xC4, 0x10,                         // add esp, 16
                  0x49, 0x75, 0xEE,                         // dec ecx; jnz L
                  0xC3});
  uint64_t calls = 0;
  for (auto _ : st)
  {
    vm.Call(0x1000);
    vm.RunUntilLeave();
    calls += 0x10000;
  }
  st.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  VMHost_InstallServices(nullptr, 0);
}
BENCHMARK(BM_HostCallRoundTrip);

// 4096 x87 register additions or multiplications (FADD/FMUL ST(0),ST(1)) per call, under PC 3
// (extended soft-float) and PC 2 (narrowed to double and widened back).
void BM_X87Arith(benchmark::State& st)
{
  const bool multiply = st.range(0) != 0;
  const uint16_t cw = static_cast<uint16_t>(0x007F | (st.range(1) << 8));
  constexpr uint32_t kCount = 4096;
  Vm vm(0x100000);
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < kCount; ++i)
  {
    code.push_back(0xD8);
    code.push_back(multiply ? 0xC9 : 0xC1);
  }
  code.push_back(0xC3);
  vm.Put(0x1000, code);
  for (auto _ : st)
  {
    // ST(0) = 1, ST(1) = 1 + 2^-20: both stay finite over the run.
    const SXFloat80 one{1ull << 63, 0x3FFF}, step{(1ull << 63) | (1ull << 43), 0x3FFF};
    VMFpu_SetControlWord(&vm.state, cw);
    vm.state.fpuStatus = 6u << 11;
    vm.state.fpuTag = 0x0FFF;
    VMFpu_WriteReg(&vm.state, 6, one);
    VMFpu_WriteReg(&vm.state, 7, step);
    vm.Call(0x1000);
    benchmark::DoNotOptimize(vm.RunUntilLeave());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kCount);
}
BENCHMARK(BM_X87Arith)->ArgNames({"mul", "pc"})->Args({0, 3})->Args({1, 3})->Args({0, 2})->Args({1, 2});

// x87 instructions per second by kind: a block repeated 2048 times that leaves the stack as it
// found it (ST(0) = 1, ST(1) = 1 + 2^-20, a 64-bit 1.0 or integer 1 at [EAX]).
struct X87Kind
{
  const char* name;
  std::vector<uint8_t> block;
  uint32_t instructions; ///< per block
};

const X87Kind kX87Kinds[] = {
    {"fld+fstp m64", {0xDD, 0x00, 0xDD, 0x18}, 2},     {"fild+fistp m32", {0xDB, 0x00, 0xDB, 0x18}, 2},
    {"fbld+fbstp", {0xDF, 0x20, 0xDF, 0x30}, 2},       {"fxch", {0xD9, 0xC9}, 1},
    {"fucomi+fnstsw", {0xDB, 0xE9, 0xDF, 0xE0}, 2},    {"fsqrt", {0xD9, 0xFA}, 1},
    {"fprem", {0xD9, 0xF8}, 1},                        {"fsin", {0xD9, 0xFE}, 1},
    {"fld1+fstp st(0)", {0xD9, 0xE8, 0xDD, 0xD8}, 2},
    {"fld st(1)+fstp st(1)", {0xD9, 0xC1, 0xDD, 0xD9}, 2},
    {"fld st(1)+fmulp", {0xD9, 0xC1, 0xDE, 0xC9}, 2},
};

void BM_X87Kind(benchmark::State& st)
{
  const X87Kind& kind = kX87Kinds[st.range(0)];
  constexpr uint32_t kBlocks = 2048;
  Vm vm(0x100000);
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < kBlocks; ++i)
    code.insert(code.end(), kind.block.begin(), kind.block.end());
  code.push_back(0xC3);
  vm.Put(0x1000, code);
  for (auto _ : st)
  {
    const SXFloat80 one{1ull << 63, 0x3FFF}, step{(1ull << 63) | (1ull << 43), 0x3FFF};
    const uint64_t operand = kind.block[0] == 0xDD ? 0x3FF0000000000000ull : 1; // 1.0, or the integer or decimal 1
    std::memcpy(vm.memory.data() + 0x800, &operand, 8);
    std::memset(vm.memory.data() + 0x808, 0, 2);
    vm.state.regs[kVMReg_EAX] = 0x800;
    VMFpu_SetControlWord(&vm.state, 0x037F);
    vm.state.fpuStatus = 6u << 11;
    vm.state.fpuTag = 0x0FFF;
    VMFpu_WriteReg(&vm.state, 6, one);
    VMFpu_WriteReg(&vm.state, 7, step);
    vm.Call(0x1000);
    benchmark::DoNotOptimize(vm.RunUntilLeave());
  }
  st.SetLabel(kind.name);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kBlocks * kind.instructions);
}
BENCHMARK(BM_X87Kind)->DenseRange(0, static_cast<int>(std::size(kX87Kinds)) - 1);

int32_t DropReport(SVMCpuState*, uint8_t*, int32_t a, int32_t)
{
  return a;
}

// Whole gcc -m32 programs (the integer kernels of the processor's program oracle and the x87
// kernels nbody and mandel) run as the host runs scripts: 0x100000-cycle slices until the call
// returns. Each reports its instruction count, so bench/script_vm/vm_vs_qemu.py can set the VM's rate beside qemu-i386's. The programs keep
// their state in .data and .bss, so each run starts from a fresh image.
void BM_Program(benchmark::State& st, const char* name)
{
  std::ifstream f(std::string(ZORV_VM_PROGRAM_DIR) + "/vmprog_" + name + ".bin", std::ios::binary);
  const std::vector<uint8_t> image(std::istreambuf_iterator<char>(f), {});
  if (image.empty())
  {
    st.SkipWithError("program image not built (the script VM tests build it)");
    return;
  }
  const VMHostServiceFn services[] = {DropReport};
  VMHost_InstallServices(services, 1);
  uint64_t steps = 0;
  for (auto _ : st)
  {
    st.PauseTiming();
    Vm vm(0x100000);
    vm.state.regs[kVMReg_ESP] = 0xF0000;
    vm.Put(0x1000, image);
    vm.Call(0x1000);
    st.ResumeTiming();
    steps = vm.RunUntilLeave();
  }
  VMHost_InstallServices(nullptr, 0);
  st.counters["instructions"] = static_cast<double>(steps);
  st.counters["instr/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_Program, lcg64, "lcg64")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, crc32, "crc32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, isort, "isort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, qsort, "qsort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, nbody, "nbody")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, mandel, "mandel")->Unit(benchmark::kMillisecond);

// One REP MOVSD or REP STOSD over 256 KiB, then RET to the host: block speed in bytes per second.
void BM_RepString(benchmark::State& st)
{
  constexpr uint32_t kBytes = 0x40000;
  Vm vm(0x100000);
  vm.Put(0x1000, {0xF3, static_cast<uint8_t>(st.range(0) != 0 ? 0xA5 : 0xAB), 0xC3});
  for (auto _ : st)
  {
    vm.state.regs[kVMReg_ECX] = kBytes / 4;
    vm.state.regs[kVMReg_ESI] = 0x10000;
    vm.state.regs[kVMReg_EDI] = 0x60000;
    vm.Call(0x1000);
    vm.RunUntilLeave();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kBytes);
}
BENCHMARK(BM_RepString)->ArgName("movs")->Arg(1)->Arg(0);

} // namespace
