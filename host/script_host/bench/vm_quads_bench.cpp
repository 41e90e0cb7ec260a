// Speed of quad geometry (321): 1,000 rectangles built into transfer ring 1 per call.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace
{

// Lays out rectangle data, a ten-word argument block and five result cells in VM memory, then
// times service 321 on them, counting one item per rectangle.
void BM_BuildQuadGeometry1000(benchmark::State& state)
{
  VMHost_InstallServiceTable();
  CZorvaneVM vm;
  std::lock_guard run(vm.runLock);
  constexpr uint32_t kRects = 1000;
  const uint32_t inputs = VM_AllocBlock(&vm, kRects * 16);
  const uint32_t args = VM_AllocBlock(&vm, 64);
  std::vector<float> rects(kRects * 4);
  for (size_t i = 0; i < rects.size(); ++i)
    rects[i] = float(i % 97);
  VMView_Write(&vm.cpu, inputs, rects.data(), kRects * 16);
  const uint32_t outs = args + 40;
  // The ten words fill bytes 0 to 39 and the five result cells follow at 40 to 59, inside the
  // 64-byte block.
  const uint32_t words[10] = {outs, outs + 4, outs + 8, outs + 12, outs + 16, inputs, inputs, inputs, kRects, 0};
  VMView_Write(&vm.cpu, args, words, sizeof(words));
  for (auto _ : state)
    VMCpu_OpcodeTable.services[321](&vm.cpu, VMView_Span(&vm.cpu, args, 0), 0, 0);
  // Checked once after the timing loop, so it reflects the last call.
  if (VMView_Get<uint32_t>(&vm.cpu, outs).value_or(0) == 0)
    state.SkipWithError("no geometry was built");
  state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}
BENCHMARK(BM_BuildQuadGeometry1000);

} // namespace
