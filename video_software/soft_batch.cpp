// The machine batch pass: batches in list order, gathered into runs of equal drawing state (the
// shared run builder) so the state is decided once per run. Batches that add into a CRY image
// are left out: this renderer keeps no CRY image to add into.
#include "video_gl/gl_batch_runs.h"
#include "video_software/soft_raster.h"

#include <algorithm>
#include <cmath>

namespace
{
// 2^24, up to which a float holds every whole number exactly; well inside int32_t.
constexpr float kCoordinateLimit = 1 << 24;

struct SSoftRunContext
{
  SSoftRasterState base;
};

SBatchRunPlan ApplyRunState(const SBatchRunState& state, void*)
{
  SBatchRunPlan plan;
  plan.leaveOut = (state.flags & kBatchFlagsCryAdd) != 0;
  plan.cryToRgb = (state.flags & kBatchFlagCryColour) != 0;
  return plan;
}

void DrawRun(const SBatchRun& run, void* user)
{
  // A copy per run, so that one run's tests and blend mode do not reach the next; only the frame's
  // clip is shared.
  SSoftRasterState rs = static_cast<SSoftRunContext*>(user)->base;
  rs.alphaTest = run.state.alphaTest;
  rs.blendMode = run.state.blendMode;
  rs.depthTest = run.state.depthTest;
  rs.depthWrite = run.state.depthWrite;
  SSoftTriangles tris;
  // The index is used as it stands, so textured must be set only when it lies inside
  // g_soft.images.
  if (run.state.textured)
    tris.texture = g_soft.images[static_cast<size_t>(run.state.imageIndex)].texture;
  tris.triangleCount = static_cast<uint32_t>(run.indices.size() / 3);
  tris.indices = run.indices.data();
  tris.vertexCount = static_cast<uint32_t>(run.VertexCount());
  tris.positions = run.positions.data();
  tris.uv = run.uvs.data();
  tris.colours = run.colours.data();
  const SSoftTarget target{g_soft.backBuffer.data(), g_soft.width, g_soft.height};
  // A run that writes depth without testing still needs the buffer, as later runs may test against
  // what it wrote.
  const bool depth = rs.depthTest || rs.depthWrite;
  SoftRaster_Draw(depth ? ESoftRaster::Depth : ESoftRaster::Blending, target, tris, rs,
                  depth ? g_soft.depth.data() : nullptr);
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

// Clamped before the cast, because converting a float outside the int32_t range is undefined. A
// NaN would pass through std::clamp, so callers must rule it out first.
int32_t ClipEdge(float v)
{
  return static_cast<int32_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}
} // namespace

// False only when there are no batches; a frame size that is not finite draws nothing yet still
// returns true.
bool SoftRaster_DrawBatches(int32_t frameX, int32_t frameY, float frameW, float frameH)
{
  if (g_soft.batches.empty())
    return false;
  if (!std::isfinite(frameW) || !std::isfinite(frameH))
    return true;
  const float fx = static_cast<float>(frameX), fy = static_cast<float>(frameY);
  SSoftRasterState base;
  if (g_soft.scissorToTarget)
  {
    base.hasClip = true;
    base.clip[0] = ClipEdge(fx + 0.5f);
    base.clip[1] = ClipEdge(fy + 0.5f);
    // Adding 0.5 before the truncation rounds a positive edge to the nearest pixel: x 10 with
    // width 99.7 gives 110.2, so the edge is 110.
    base.clip[2] = ClipEdge(fx + frameW + 0.5f);
    base.clip[3] = ClipEdge(fy + frameH + 0.5f);
  }
  PrepareDepth();
  // One entry per image in the same order, because batches refer to images by index.
  std::vector<SBatchImage> images;
  images.reserve(g_soft.images.size());
  for (const SSoftImage& image : g_soft.images)
    images.push_back({image.alphaTest != 0, image.cry != 0});
  SSoftRunContext context{base};
  const SBatchFrame frame{static_cast<float>(frameX), static_cast<float>(frameY), frameW, frameH, true};
  const SBatchRunSink sink{ApplyRunState, DrawRun, &context};
  GfxBatch_BuildRuns(g_soft.batches.data(), g_soft.batches.size(), images.data(), images.size(), frame, sink);
  return true;
}
