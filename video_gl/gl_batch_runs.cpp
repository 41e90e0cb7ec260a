/*
 * Turns a list of batches into draw calls. GfxBatch_BuildRuns derives each batch's state and
 * compares it with the run being gathered; on a change it flushes that run first, because the sink
 * draws with whatever state it applied last. The plan that apply returns then decides how
 * AppendFan's vertices are coloured, or whether they are added at all. Everything in progress
 * lives in one SWalk on the stack, so nothing carries over between calls.
 */
#include "video_gl/gl_batch_runs.h"

#include "tools/cry_table/cry_table.h"

#include <algorithm>

namespace
{
struct SWalk
{
  SBatchRun run;
  SBatchRunPlan plan;
  const SBatchFrame* frame;
  const SBatchRunSink* sink;
};

void Flush(SWalk& w)
{
  if (!w.run.indices.empty())
    w.sink->draw(w.run, w.sink->user);
  w.run.Clear();
}

void PushVertex(SWalk& w, const SMachineDrawVertex& v)
{
  const SBatchFrame& f = *w.frame;
  w.run.positions.insert(w.run.positions.end(), {f.x + v.x * f.w, f.y + v.y * f.h, f.depthFromOne ? 1.0f - v.z : v.z});
  w.run.uvs.insert(w.run.uvs.end(), {v.u, v.v});
  const uint32_t c = w.plan.cryToRgb ? GfxBatch_CryColour(v.colour) : v.colour;
  w.run.colours.insert(w.run.colours.end(),
                       {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f});
}

// The batch's fan, split across runs where it does not fit.
void AppendFan(SWalk& w, const std::vector<SMachineDrawVertex>& v)
{
  size_t k = 1;
  while (k + 1 < v.size())
  {
    // A fan piece needs its anchor and two more vertices, so with fewer than three places left the
    // run is drawn and emptied. The state stays applied, since Flush does not touch it.
    if (w.run.VertexCount() + 3 > kBatchMaxRunVertices)
      Flush(w);
    // One place is kept for the anchor v[0]. An empty run leaves room for 65535 others, so the
    // highest index is 65535 and still fits 16 bits.
    const size_t room = kBatchMaxRunVertices - w.run.VertexCount() - 1;
    const size_t take = std::min(v.size() - k, room);
    const uint16_t first = static_cast<uint16_t>(w.run.VertexCount());
    PushVertex(w, v[0]);
    for (size_t j = 0; j < take; ++j)
      PushVertex(w, v[k + j]);
    for (size_t j = 1; j < take; ++j)
      w.run.indices.insert(w.run.indices.end(),
                           {first, static_cast<uint16_t>(first + j), static_cast<uint16_t>(first + j + 1)});
    // The last vertex taken is pushed again in the next piece, so no triangle is lost at the
    // split. With 70000 vertices the first piece takes v[1] to v[65535], and the second starts at
    // v[65535]. take is at least 2 here, so k moves on each time.
    k += take - 1;
  }
}
} // namespace

void SBatchRun::Clear()
{
  positions.clear();
  uvs.clear();
  colours.clear();
  indices.clear();
}

SBatchRunState GfxBatch_StateOf(const SMachineDrawBatch& batch, const SBatchImage* images, size_t imageCount)
{
  SBatchRunState s;
  s.depthTest = batch.noDepthTest == 0;
  s.depthWrite = batch.noDepthWrite == 0;
  s.blendMode = batch.blendMode;
  s.flags = (batch.cryAddWrap ? kBatchFlagCryAddWrap : 0) | (batch.cryAddSaturate ? kBatchFlagCryAddSaturate : 0) |
            (batch.cryColour ? kBatchFlagCryColour : 0);
  // An index outside the list leaves the state untextured with imageIndex -1, so code that sees
  // textured can index the list directly.
  if (images && batch.imageIndex >= 0 && static_cast<size_t>(batch.imageIndex) < imageCount)
  {
    const SBatchImage& image = images[static_cast<size_t>(batch.imageIndex)];
    s.textured = true;
    s.imageIndex = batch.imageIndex;
    s.alphaTest = image.alphaTest;
    if (image.cry)
      s.flags |= kBatchFlagCryColour;
  }
  return s;
}

uint32_t GfxBatch_CryColour(uint32_t c)
{
  // The low byte becomes the high byte of the table index, and the upper halves of the next two
  // bytes fill the rest: 0x00A05080 looks up entry 0x805A. The lower halves of those two bytes are
  // dropped.
  return kCryToRgba[(c & 0xFF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 20) & 0xF)];
}

void GfxBatch_BuildRuns(const SMachineDrawBatch* batches, size_t count, const SBatchImage* images, size_t imageCount,
                        const SBatchFrame& frame, const SBatchRunSink& sink)
{
  SWalk w;
  w.frame = &frame;
  w.sink = &sink;
  for (size_t i = 0; i < count; ++i)
  {
    const SMachineDrawBatch& batch = batches[i];
    const SBatchRunState state = GfxBatch_StateOf(batch, images, imageCount);
    if (i == 0 || !(state == w.run.state))
    {
      // Must come before the state is replaced, as the run handed to draw carries its own state.
      // For the first batch there are no indices yet, so nothing is drawn.
      Flush(w);
      w.run.state = state;
      w.plan = sink.apply(state, sink.user);
    }
    if (w.plan.leaveOut || batch.vertices.size() < 3)
      continue;
    AppendFan(w, batch.vertices);
  }
  Flush(w);
}
