// Machine draw batches gathered into runs of equal drawing state, so each renderer decides its
// state once per run. Plain CPU work shared by the GL and software renderers (and the fuzz
// target). A run never passes the 16-bit index range: a run that would is drawn and a new one
// started, and a batch too long for one run is split into fans that each start again from its
// first vertex.
#pragma once

#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kBatchFlagCryAddWrap = 1;
inline constexpr uint32_t kBatchFlagCryAddSaturate = 2;
inline constexpr uint32_t kBatchFlagCryColour = 4;
inline constexpr uint32_t kBatchFlagsCryAdd = kBatchFlagCryAddWrap | kBatchFlagCryAddSaturate;
inline constexpr size_t kBatchMaxRunVertices = 65536;

/// What a batch asks of the drawing state.
struct SBatchRunState
{
  bool textured = false;   ///< the image index is inside the image list
  int32_t imageIndex = -1; ///< -1 without image
  bool alphaTest = false;
  bool depthTest = true;
  bool depthWrite = true;
  int32_t blendMode = 0;
  uint32_t flags = 0; ///< kBatchFlag* bits

  bool operator==(const SBatchRunState&) const = default;
};

/// The part of an image input the state depends on.
struct SBatchImage
{
  bool alphaTest = false;
  bool cry = false;
};

/// Geometry of one run: three parallel vertex arrays and 16-bit indices.
struct SBatchRun
{
  SBatchRunState state;
  std::vector<float> positions; ///< x, y, z
  std::vector<float> uvs;
  std::vector<float> colours; ///< r, g, b, 1
  std::vector<uint16_t> indices;

  size_t VertexCount() const { return positions.size() / 3; }
  void Clear();
};

/// Where batch coordinates (0 to 1) land, and how depth is stored.
struct SBatchFrame
{
  float x = 0, y = 0, w = 0, h = 0;
  bool depthFromOne = false; ///< store 1 - z instead of z
};

/// What the renderer decided for a run's state once it applied it.
struct SBatchRunPlan
{
  bool leaveOut = false; ///< draw no geometry of this state
  bool cryToRgb = false; ///< turn CRY colour words into RGB on the CPU
};

/// The renderer's side: apply a new state (after the previous run was drawn), draw a run.
struct SBatchRunSink
{
  SBatchRunPlan (*apply)(const SBatchRunState& state, void* user);
  void (*draw)(const SBatchRun& run, void* user);
  void* user;
};

/// The state batch asks for, with images[0 .. imageCount) the image list.
SBatchRunState GfxBatch_StateOf(const SMachineDrawBatch& batch, const SBatchImage* images, size_t imageCount);

/// The RGBA8 word (red in the low byte) of a batch colour word read as Y, R, C.
uint32_t GfxBatch_CryColour(uint32_t colour);

/// Walks batches in order: at each state change draws the run so far and applies the new state;
/// appends each batch of 3 vertices or more as a fan (first, k - 1, k). Draws the last run.
/// The first state is applied even when it equals the default state.
void GfxBatch_BuildRuns(const SMachineDrawBatch* batches, size_t count, const SBatchImage* images, size_t imageCount,
                        const SBatchFrame& frame, const SBatchRunSink& sink);
