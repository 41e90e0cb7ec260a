// The machine batch pass: batches in list order, gathered into runs of equal drawing state so
// the state is decided once per run. Runs never exceed the 16-bit index range: a run that would is
// drawn and a new one started, and a batch too long for one run is split into fans that each
// start again from its first vertex. Batches that add into a CRY image are left out: this
// renderer keeps no CRY image to add into.
#include "tools/cry_table/cry_table.h"
#include "video_software/soft_raster.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr size_t kMaxRunVertices = 65536;
constexpr uint32_t kFlagCryAddWrap = 1;
constexpr uint32_t kFlagCryAddSaturate = 2;
constexpr uint32_t kFlagCryColour = 4;
constexpr float kCoordinateLimit = 1 << 24;

struct SRunState
{
  bool imageValid = false;
  int32_t imageIndex = -1;
  bool alphaTest = false;
  bool depthTest = false;
  bool depthWrite = false;
  int32_t blendMode = 0;
  uint32_t flags = 0;

  bool operator==(const SRunState&) const = default;
};

struct SRun
{
  SRunState state;
  std::vector<float> positions;
  std::vector<float> uv;
  std::vector<float> colours;
  std::vector<uint16_t> indices;

  size_t VertexCount() const { return positions.size() / 3; }
};

struct SFrameRect
{
  float x, y, w, h;
};

SRunState StateOf(const SMachineDrawBatch& batch)
{
  SRunState s;
  s.depthTest = batch.noDepthTest == 0;
  s.depthWrite = batch.noDepthWrite == 0;
  s.blendMode = batch.blendMode;
  s.flags = (batch.cryAddWrap ? kFlagCryAddWrap : 0) | (batch.cryAddSaturate ? kFlagCryAddSaturate : 0) |
            (batch.cryColour ? kFlagCryColour : 0);
  if (batch.imageIndex >= 0 && static_cast<size_t>(batch.imageIndex) < g_soft.images.size())
  {
    const SSoftImage& image = g_soft.images[static_cast<size_t>(batch.imageIndex)];
    s.imageValid = true;
    s.imageIndex = batch.imageIndex;
    s.alphaTest = image.alphaTest != 0;
    if (image.cry)
      s.flags |= kFlagCryColour;
  }
  return s;
}

void PushVertex(SRun& run, const SMachineDrawVertex& v, const SFrameRect& f, bool cry)
{
  run.positions.insert(run.positions.end(), {f.x + v.x * f.w, f.y + v.y * f.h, 1.0f - v.z});
  run.uv.insert(run.uv.end(), {v.u, v.v});
  uint32_t c = v.colour;
  if (cry)
    c = kCryToRgba[(c & 0xFF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 20) & 0xF)];
  run.colours.insert(run.colours.end(),
                     {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f});
}

void DrawRun(SRun& run, const SSoftRasterState& base)
{
  if (!run.indices.empty())
  {
    SSoftRasterState rs = base;
    rs.alphaTest = run.state.alphaTest;
    rs.blendMode = run.state.blendMode;
    rs.depthTest = run.state.depthTest;
    rs.depthWrite = run.state.depthWrite;
    SSoftTriangles tris;
    if (run.state.imageValid)
      tris.texture = g_soft.images[static_cast<size_t>(run.state.imageIndex)].texture;
    tris.triangleCount = static_cast<uint32_t>(run.indices.size() / 3);
    tris.indices = run.indices.data();
    tris.vertexCount = static_cast<uint32_t>(run.VertexCount());
    tris.positions = run.positions.data();
    tris.uv = run.uv.data();
    tris.colours = run.colours.data();
    const SSoftTarget target{g_soft.backBuffer.data(), g_soft.width, g_soft.height};
    const bool depth = rs.depthTest || rs.depthWrite;
    SoftRaster_Draw(depth ? ESoftRaster::Depth : ESoftRaster::Blending, target, tris, rs,
                    depth ? g_soft.depth.data() : nullptr);
  }
  run.positions.clear();
  run.uv.clear();
  run.colours.clear();
  run.indices.clear();
}

// The batch's fan (first, k - 1, k), split across runs where it does not fit.
void AppendFan(SRun& run, const SMachineDrawBatch& batch, const SFrameRect& f, const SSoftRasterState& base)
{
  const std::vector<SMachineDrawVertex>& v = batch.vertices;
  const bool cry = (run.state.flags & kFlagCryColour) != 0;
  size_t k = 1;
  while (k + 1 < v.size())
  {
    if (run.VertexCount() + 3 > kMaxRunVertices)
      DrawRun(run, base);
    const size_t room = kMaxRunVertices - run.VertexCount() - 1;
    const size_t take = std::min(v.size() - k, room);
    const uint16_t first = static_cast<uint16_t>(run.VertexCount());
    PushVertex(run, v[0], f, cry);
    for (size_t j = 0; j < take; ++j)
      PushVertex(run, v[k + j], f, cry);
    for (size_t j = 1; j < take; ++j)
      run.indices.insert(run.indices.end(),
                         {first, static_cast<uint16_t>(first + j), static_cast<uint16_t>(first + j + 1)});
    k += take - 1;
  }
}

void PrepareDepth()
{
  const size_t count = static_cast<size_t>(g_soft.width) * g_soft.height;
  if (g_soft.depthWidth != g_soft.width || g_soft.depthHeight != g_soft.height || g_soft.depth.size() != count)
  {
    g_soft.depth.assign(count, 1.0f);
    g_soft.depthWidth = g_soft.width;
    g_soft.depthHeight = g_soft.height;
    return;
  }
  std::fill(g_soft.depth.begin(), g_soft.depth.end(), 1.0f);
}

int32_t ClipEdge(float v)
{
  return static_cast<int32_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}
} // namespace

bool SoftRaster_DrawBatches(int32_t frameX, int32_t frameY, float frameW, float frameH)
{
  if (g_soft.batches.empty())
    return false;
  if (!std::isfinite(frameW) || !std::isfinite(frameH))
    return true;
  const SFrameRect f{static_cast<float>(frameX), static_cast<float>(frameY), frameW, frameH};
  SSoftRasterState base;
  if (g_soft.scissorToTarget)
  {
    base.hasClip = true;
    base.clip[0] = ClipEdge(f.x + 0.5f);
    base.clip[1] = ClipEdge(f.y + 0.5f);
    base.clip[2] = ClipEdge(f.x + f.w + 0.5f);
    base.clip[3] = ClipEdge(f.y + f.h + 0.5f);
  }
  PrepareDepth();
  SRun run;
  for (const SMachineDrawBatch& batch : g_soft.batches)
  {
    const SRunState state = StateOf(batch);
    if (!(state == run.state))
    {
      DrawRun(run, base);
      run.state = state;
    }
    if ((state.flags & (kFlagCryAddWrap | kFlagCryAddSaturate)) || batch.vertices.size() < 3)
      continue;
    AppendFan(run, batch, f, base);
  }
  DrawRun(run, base);
  return true;
}
