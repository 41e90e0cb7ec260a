// Batch runs over arbitrary batches, image lists and states: every run stays inside the 16-bit
// index range and every index addresses a vertex of its run.
#include "video_gl/fuzz/gl_fuzz_input.h"
#include "video_gl/gl_batch_runs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The user pointer is the address of the fuzz target's mode byte, so the input steers the plan.
// The first result needs both mode bit 0 and kBatchFlagsCryAdd in the state; the second follows
// mode bit 1 alone. With mode 3 and the flag set both are true, with mode 1 and the flag clear
// both are false.
SBatchRunPlan Apply(const SBatchRunState& state, void* user)
{
  const uint8_t mode = *static_cast<const uint8_t*>(user);
  return {(mode & 1) != 0 && (state.flags & kBatchFlagsCryAdd) != 0, (mode & 2) != 0};
}

void Check(const SBatchRun& run, void*)
{
  // Positions, texture coordinates and colours must agree on one vertex count: a run of 4 vertices
  // needs 8 uvs values and 16 colours values, and its indices must form whole triangles. The abort
  // is what turns a broken rule into a crash the fuzzer reports.
  if (run.VertexCount() > kBatchMaxRunVertices || run.indices.size() % 3 != 0 ||
      run.uvs.size() != run.VertexCount() * 2 || run.colours.size() != run.VertexCount() * 4)
    std::abort();
  // Indices count from the start of their own run, not from the start of the batch, so a run of 4
  // vertices may hold only 0 to 3.
  for (uint16_t i : run.indices)
  {
    if (i >= run.VertexCount())
      std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CFuzzInput in(data, size);
  // The order of the reads fixes what each input byte means, so moving one changes what saved
  // inputs reproduce. Bits 0 and 1 of mode go to Apply, and bit 2 goes into the frame below.
  uint8_t mode = in.Take<uint8_t>();
  // Zero to seven images, so the empty list is covered too; a byte of 10 gives 2.
  std::vector<SBatchImage> images(in.Take<uint8_t>() % 8);
  for (SBatchImage& image : images)
  {
    const uint8_t bits = in.Take<uint8_t>();
    image = {(bits & 1) != 0, (bits & 2) != 0};
  }
  // Members of a braced list are evaluated left to right, so the four floats come from the input
  // in a fixed order. They are raw bits and can be NaN, infinite or negative.
  const SBatchFrame frame{in.Take<float>(), in.Take<float>(), in.Take<float>(), in.Take<float>(), (mode & 4) != 0};
  std::vector<SMachineDrawBatch> batches;
  // A batch starts only while input remains, and fields past the end read as zero. The cap of 64
  // bounds the memory and time one input can cost.
  while (!in.Done() && batches.size() < 64)
  {
    SMachineDrawBatch b{};
    // Signed and not clamped to the image list, so negative indices and indices past its end reach
    // the builder as well.
    b.imageIndex = in.Take<int8_t>();
    // Bits 0 to 4 set the flags below and bit 5 picks the long fan; the top two bits have no
    // effect.
    const uint8_t bits = in.Take<uint8_t>();
    b.noDepthTest = bits & 1;
    b.noDepthWrite = bits & 2;
    b.cryColour = bits & 4;
    b.cryAddWrap = bits & 8;
    b.cryAddSaturate = bits & 16;
    b.blendMode = in.Take<int8_t>();
    // Occasionally a fan long enough to need splitting.
    const size_t vertices = (bits & 32) ? 65536 + in.Take<uint8_t>() : in.Take<uint8_t>() % 16;
    // Short batches have 0 to 15 vertices, long ones 65536 to 65791, which is more than 16-bit
    // indices can address in one run. Vertices are made from v rather than read, so a long fan
    // costs few input bytes. The last value is cut to 32 bits, and the odd multiplier keeps it
    // different for each v: 0, 2654435761, then 1013904226.
    for (size_t v = 0; v < vertices; ++v)
      b.vertices.push_back({static_cast<float>(v), 0.5f, 0.5f, 0, 0, static_cast<uint32_t>(v * 2654435761u)});
    batches.push_back(std::move(b));
  }
  // Apply and Check both receive the address of the local mode, which stays valid because it
  // outlives this call.
  GfxBatch_BuildRuns(batches.data(), batches.size(), images.data(), images.size(), frame, {Apply, Check, &mode});
  return 0;
}
