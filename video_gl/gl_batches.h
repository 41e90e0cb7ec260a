// The machine's draw batches and image inputs (slot 100), drawn under the frame by slot 10, and
// the CRY targets that CRY-blended batches draw into.
#pragma once

#include "plugin_api/records.h"
#include "video_gl/gl_batch_runs.h"
#include "video_gl/gl_shader.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SGfxTextureHandle;

/// One entry of the image list.
struct SGfxImage
{
  SGfxTextureHandle* texture = nullptr; ///< null when it could not be made
  bool alphaTest = false;
  bool provided = false; ///< the machine's own handle, never destroyed here
  bool cry = false;
};

/// The CRY resources, made at first need with a sample count.
struct SGfxCryBlend
{
  std::shared_ptr<CGfxFBO> targets[2];
  bool boundThisCall[2] = {};
  int32_t current = 0;
  uint32_t lookupTexture = 0;
  std::shared_ptr<CGfxShaderPair> lookup;
  std::shared_ptr<CGfxShaderPair> wrapAdd;
  std::shared_ptr<CGfxShaderPair> saturateAdd;
  int32_t samples = 0;
  bool made = false;
  bool usable = false;
};

struct SGfxBatchState
{
  std::vector<SMachineDrawBatch> batches; ///< owned copies, vertices included
  std::vector<SGfxImage> images;
  bool scissorToTarget = false;
  std::shared_ptr<CGfxFBO> scratch;
  std::shared_ptr<CGfxFBO> effectSource;
  SGfxCryBlend cry;
};

/// Renderer flags of slot 33.
inline constexpr uint32_t kGfxFlagCryUnconverted = 1; ///< show the CRY target's values as they are
inline constexpr uint32_t kGfxFlagHideCryAdds = 2;    ///< leave CRY-blended batches undrawn

// Slot 100 and release (gl_batches.cpp).
void GfxVideo_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                             bool scissorToTarget);
/// Empties both lists and frees the scratch targets and the CRY resources.
void GfxVideo_ReleaseBatches();
/// Draws the batches into the frame rectangle (slot 10); null, or the effect source copy.
CGfxFBO* GfxVideo_DrawMachineBatches(bool* blendLeftOn, int32_t samples, bool effectActive, float x0, float y0, float w,
                                     float h);

// CRY resources (gl_cry.cpp).
/// Copies a multisampled target's samples into its texture.
void GfxVideo_ResolveMultisample(const CGfxFBO& target);
void GfxVideo_InitCryBlend(int32_t samples);
void GfxVideo_ReleaseCryBlend();
/// Binds CRY target index with the frame's size; clears it when first bound in this call.
bool GfxVideo_BindCryTarget(int32_t index);
/// Resolves the current CRY target into its texture and draws it into the other CRY target
/// (continueInOther) or, converted through the lookup, into the scratch or main target.
void GfxVideo_ResolveCryTarget(bool continueInOther, bool scratchInUse, int32_t samples);
