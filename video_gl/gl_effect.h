// The screen effect: the host's parsed stack built into programs, render targets and uniform
// buffers, and run over the machine picture at every frame.
//
// Choices made here beyond the plain pass chain:
// - Pass uniform blocks get binding points after the common blocks', and every program looks the
//   common blocks up by its own block indices, so a pass can read both kinds at once.
// - A pass that draws into another pass's targets follows that pass to the one that owns targets.
// - When the final pass is skipped for want of texture units, the frame is drawn without the effect.
// - References (pass, texture and option indices, texture units, block offsets) that fall outside
//   what they index write or bind nothing; render-target sizes never exceed the maximum texture size.
// - Texture providers that an earlier load of the same stack numbered are numbered again.
// - A provider value is copied into a zero-filled scratch as wide as the widest type, so a provider
//   whose type is wider than its source reads zeros rather than past the source.
#pragma once

#include "plugin_api/screen_fx.h"
#include "video_gl/gl_shader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CGfxFBO;

/// Data block types, and the data and texture sources that refer to an array by index.
inline constexpr uint32_t kGfxBlockConstantBuffer = 0;
inline constexpr uint32_t kGfxBlockLoose = 1;
inline constexpr int32_t kGfxSourceNamedPassSize = 6;
inline constexpr int32_t kGfxSourceNamedTexSize = 7;
inline constexpr int32_t kGfxSourceUserOption = 14;
inline constexpr int32_t kGfxTexSourceNamedPass = 2;
inline constexpr int32_t kGfxTexSourceNamedTex = 3;

/// True when index is a valid position in an array of count elements.
inline bool GfxEffect_InRange(int32_t index, size_t count)
{
  return index >= 0 && static_cast<size_t>(index) < count;
}

/// One GL uniform buffer of a common or pass data block.
struct SGfxUniformBuffer
{
  uint32_t buffer = 0;
  uint32_t size = 0;
  uint32_t blockIndex = 0;
  uint32_t bindingPoint = 0;
};

/// What the renderer built for one pass.
struct SGfxPassRecord
{
  std::shared_ptr<CGfxFBO> targets[2]; ///< empty when the pass draws into a layer target
  int32_t targetCount = 1;
  std::shared_ptr<CGfxShaderPair> program;
  std::vector<SGfxUniformBuffer> buffers;
  std::vector<uint32_t> commonBlockIndices; ///< this program's index of each common block (GL_INVALID_INDEX: unused)
  bool skip = false;
  bool initialised = false;
};

/// The loaded effect.
struct SGfxEffectState
{
  SScreenFXStack* stack = nullptr;
  std::vector<SGfxUniformBuffer> commonBuffers;
  std::vector<SGfxPassRecord> passes;
  uint32_t parity = 0;
  bool lastPassSkipped = false;
};

/// Values of one run of the effect, refreshed pass by pass.
struct SGfxEffectContext
{
  uint32_t previousTexture = 0;
  float rtWidth = 1.0f;
  float rtHeight = 1.0f;
  float backbufferSize[4] = {};
  float targetAreaSize[4] = {};
  float targetAreaOffsets[4] = {};
  float unfilteredScreenSize[4] = {};
  float previousPassSize[4] = {};
  float rtSize[4] = {};
  float sizeFractions[4] = {};
  float ratiosAndScales[4] = {};
  float time[4] = {};
  uint32_t frameCount[4] = {};
  CGfxFBO* source = nullptr;
  alignas(16) uint8_t scratch[64] = {}; ///< the value handed out by GfxVideo_GetProviderData
};

/// Size in bytes of one value of a data type (0..8); 0 for any other type.
uint32_t GfxEffect_TypeSize(int32_t type);

/// Render-target extent of one axis: the measure times the scale, rounded half up, between 1 and
/// the maximum texture size (a NaN scale gives 1).
uint32_t GfxEffect_TargetExtent(float measure, float scale, int32_t maxTextureSize);

/// Builds the effect (slot 30); false, with a log line, when it cannot be loaded.
bool GfxVideo_LoadEffect(SScreenFXStack* stack, bool forceHdr);
/// Releases the effect (slot 31).
void GfxVideo_FreeEffect();
/// True when slot 10 runs the effect: one is loaded, render targets exist and its final pass draws.
bool GfxVideo_EffectActive();

/// Runs every pass over the source target (or the frame texture without one) into the main target.
void GfxVideo_RunEffectPasses(const float uvs[8], const float colours[16], CGfxFBO* source, float bw, float bh, float x,
                              float y, float tw, float th);

/// The value of a data provider in the context's scratch, zero-padded to 64 bytes; null when the
/// source has nothing to give (unknown source, unresolved or out-of-range reference).
const void* GfxVideo_GetProviderData(SGfxEffectContext& context, const SScreenFXDataProvider& provider);

/// The target a pass draws into in this frame, following layer targets to the pass that owns
/// targets; null when there is none. altBuffer picks the other buffer of a double-buffered pass.
CGfxFBO* GfxEffect_PassTarget(int32_t passIndex, bool altBuffer);
