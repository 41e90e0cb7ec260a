// Loading a screen effect is felt when the video device opens and on every content change: the
// cost of a 20-pass effect (options, a common block, inheritance, layer targets and references)
// read from disk, resolved and handed to an in-process video plug-in that accepts it.
#include <benchmark/benchmark.h>

#include "host/effects/screen_fx.h"
#include "plugin_api/plugin_record.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
bool Yes()
{
  return true;
}
bool Accept(SScreenFXStack*, bool)
{
  return true;
}
void Nothing() {}

// Builds the effect's JSON by joining pass objects p0 to p19; the optional keys each end in a
// comma because PixelGLSL always follows them.
std::string TwentyPasses()
{
  std::string passes;
  for (int i = 0; i < 20; ++i)
  {
    const std::string name = "p" + std::to_string(i);
    passes += i ? "," : "";
    passes += R"({"Name": ")" + name + R"(", "RTFormat": "R16G16B16A16_FLOAT", "RTScale": [0.5, 0.5],)";
    // Each pass inherits from the one before it, so p19 ends a chain of 19 links; p0 has no
    // predecessor to name.
    if (i > 0)
      passes += R"("InheritPass": "p)" + std::to_string(i - 1) + R"(", "BlendMode": "Alpha",)";
    // Starts at p2, so the target p1 is always an earlier pass and never the pass itself.
    if (i > 1)
      passes += R"("RTLayerTarget": "p1",)";
    // The size provider names p19, a forward reference in all passes but the last. The offsets do
    // not overlap: size fills bytes 0 to 15, gamma and gain take 16 and 20, and the 64-byte matrix
    // runs from 32 to 95 of 128.
    passes += R"("PixelGLSL": "shaders/pass.frag", "VertexGLSL": "shaders/quad.vert",
      "TextureProviders": [{"Name": "src", "SourceType": "PreviousPass"},
                           {"Name": "first", "SourceType": "NamedPass", "RefName": "p0", "SourceAltBuffer": true}],
      "DataBlocks": [{"Name": "u", "Size": 128, "DataProviders": [
        {"Name": "size", "Type": "float4", "Offset": 0, "SourceType": "NamedPassSize", "RefName": "p19"},
        {"Name": "gamma", "Type": "float", "Offset": 16, "SourceType": "UserOption"},
        {"Name": "gain", "Type": "float", "Offset": 20, "SourceType": "ScriptOption"},
        {"Name": "mvp", "Type": "float4x4", "Offset": 32, "SourceType": "MVP"}]}]})";
  }
  return R"({"WernPostStack": {"UserOptions": [{"Constant": "gamma", "Type": "float", "DefaultVal": 2.2}],
    "CommonDataBlocks": [{"Name": "c", "DataProviders": [{"Name": "t", "Type": "float4", "SourceType": "Time"}]}],
    "Passes": [)" + passes + "]}}";
}

class CBenchEffect
{
public:
  CBenchEffect()
  {
    m_dir = std::filesystem::temp_directory_path() / ("zorv_fx_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_dir / "Data/ScreenEffects");
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // load reads it.
    std::ofstream(m_dir / "Data/ScreenEffects/twenty.dstack") << TwentyPasses();
    record.VideoPlugin_SupportsRenderTargets = Yes;
    record.VideoPlugin_LoadEffect = Accept;
    record.VideoPlugin_FreeEffect = Nothing;
    const std::string dir = m_dir.string() + "/";
    context.programDir.assign(dir.begin(), dir.end());
    // The context points at this object's own record, so a copied CBenchEffect would still refer
    // to the original's.
    context.video = &record;
    ScreenFX_BuildVocabulary(fx.vocabulary);
  }
  ~CBenchEffect() { std::filesystem::remove_all(m_dir); }

  SZorvanePluginRecord record{};
  SScreenFXContext context;
  SScreenFXHost fx;

private:
  std::filesystem::path m_dir;
};

void BM_LoadTwentyPassEffect(benchmark::State& state)
{
  // The folder, effect file and vocabulary are made once, outside the timed loop; each iteration
  // loads again into the same host.
  CBenchEffect bench;
  for (auto _ : state)
  {
    // Checking the pass count as well keeps a load that yields fewer passes from being timed as a
    // good one.
    if (!ScreenFX_LoadWith(bench.fx, u"twenty.dstack", bench.context) || bench.fx.stack.passes.size() != 20)
    {
      state.SkipWithError("the effect did not load");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(bench.fx.stack.passes.back().layerIndex);
  }
}
BENCHMARK(BM_LoadTwentyPassEffect)->Unit(benchmark::kMicrosecond);
} // namespace
