// Speed of the formatted-text service with six conversions, through the table as the gate calls
// it.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>

namespace
{

// Places a format, a string and an argument list in VM memory, then times service 338 writing the
// finished text through a host pointer taken after the only allocation.
void BM_FormatTextSixConversions(benchmark::State& state)
{
  CZorvaneVM vm;
  VMHost_InstallServiceTable();
  std::lock_guard run(vm.runLock);
  const uint32_t at = VM_AllocBlock(&vm, 0x1000);
  const char format[] = "frame %d of %u at %5.2f ms: %s %08X %lld";
  VMView_Write(&vm.cpu, at, format, sizeof(format));
  const char name[] = "demo";
  VMView_Write(&vm.cpu, at + 0x100, name, sizeof(name));
  // Values are packed without padding at offsets 0, 4, 8, 16, 20 and 24, filling 32 of the 36
  // bytes. The string goes in as its VM address, not as a host pointer.
  uint8_t args[36] = {};
  const int32_t frame = 1234;
  const uint32_t total = 99999, text = at + 0x100, hex = 0xC0FFEE;
  const double ms = 16.6667;
  const int64_t big = -1234567890123ll;
  std::memcpy(args, &frame, 4);
  std::memcpy(args + 4, &total, 4);
  std::memcpy(args + 8, &ms, 8);
  std::memcpy(args + 16, &text, 4);
  std::memcpy(args + 20, &hex, 4);
  std::memcpy(args + 24, &big, 8);
  VMView_Write(&vm.cpu, at + 0x200, args, sizeof(args));
  // The service takes the address of a cell that holds the list's address, not the list itself.
  const uint32_t list = at + 0x200;
  VMView_Write(&vm.cpu, at + 0x300, &list, 4);
  uint8_t* out = VMView_Span(&vm.cpu, at + 0x400, 256);
  const VMHostServiceFn fn = VMCpu_OpcodeTable.services[338];
  for (auto _ : state)
  {
    if (fn(&vm.cpu, out, int32_t(at), int32_t(at + 0x300)) == 0)
      state.SkipWithError("the format was refused");
    benchmark::DoNotOptimize(out[0]);
  }
}
BENCHMARK(BM_FormatTextSixConversions)->Unit(benchmark::kNanosecond);

} // namespace
