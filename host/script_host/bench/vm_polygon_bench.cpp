// Speed of polygon drawing (316) on a comb, the shape that makes ear clipping work hardest: most
// corners are reflex or have their diagonal crossed, so each ear is found late. The fill reaches a
// video record that draws nothing; the figure is polygon points per second. 511 teeth are the
// largest comb below the 2,048-point fill limit.
#include "host/frontend/frontend.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"
#include "plugin_api/plugin_record.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// A comb of `teeth` teeth one unit wide and ten high, a unit apart, on a back five units deep:
// four points per tooth, two for the back.
std::vector<float> Comb(uint32_t teeth)
{
  std::vector<float> p;
  for (uint32_t t = 0; t < teeth; ++t)
  {
    const float x = float(t) * 2.0f;
    p.insert(p.end(), {x, 0, 0, x, 10, 0, x + 1, 10, 0, x + 1, 0, 0});
  }
  const float right = float(teeth) * 2.0f - 1.0f;
  p.insert(p.end(), {right, -5, 0, 0, -5, 0});
  return p;
}

void BM_DrawPolygonComb(benchmark::State& state)
{
  VMHost_InstallServiceTable();
  static SZorvanePluginRecord video{};
  static uint32_t s_triangles = 0;
  video.VideoPlugin_DrawTriangles = [](const SGfxTextureHandle*, uint32_t n, const uint16_t*, uint32_t, const float*,
                                       const float*, const float*) { s_triangles = n; };
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
  g_FrontEnd->m_videoRecord = &video;
  CZorvaneVM vm;
  vm.video = &video;
  vm.currentEvent = kVMEvent_DrawOverUI;
  std::lock_guard run(vm.runLock);
  const std::vector<float> comb = Comb(uint32_t(state.range(0)));
  const uint32_t count = uint32_t(comb.size() / 3);
  const uint32_t points = VM_AllocBlock(&vm, uint32_t(comb.size() * 4));
  VMView_Write(&vm.cpu, points, comb.data(), uint32_t(comb.size() * 4));
  const uint32_t colour = VM_AllocBlock(&vm, 16);
  const float white[4] = {1, 1, 1, 1};
  VMView_Write(&vm.cpu, colour, white, 16);
  const uint32_t args = VM_AllocBlock(&vm, 64);
  const uint32_t words[9] = {points, count, 0, colour, 0, 0, 0, 0, 0};
  VMView_Write(&vm.cpu, args, words, sizeof(words));
  for (auto _ : state)
    VMCpu_OpcodeTable.services[316](&vm.cpu, VMView_Span(&vm.cpu, args, 0), 0, 0);
  if (s_triangles != count - 2)
    state.SkipWithError("the comb was not filled whole");
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  state.counters["points"] = count;
  g_FrontEnd.reset();
}
BENCHMARK(BM_DrawPolygonComb)->Arg(16)->Arg(128)->Arg(511)->Unit(benchmark::kMicrosecond);

} // namespace
