// The cross-implementation harness: one GL call script runs through SGlApi loaded once from Mesa
// GL (llvmpipe, through the platform) and once from the layer (lavapipe), and the two pictures
// are compared. On Mesa the scripts draw with GLSL twins of the layer's carried programs.
#pragma once

#include "video_gl/gl_api.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kCrossWidth = 64;
constexpr int kCrossHeight = 64;

/// What a script draws with on one implementation.
struct SCrossTarget
{
  const SGlApi* gl = nullptr;
  uint32_t program = 0; ///< the basic textured program (the layer's default, or its GLSL twin)
  /// The Direct3D 12 build's own call (vertices about to be drawn per stream); null on Mesa.
  void (*setVertexCount)(uint32_t index, uint32_t count) = nullptr;
  /// Makes framebuffer `fb` (complete, its renderbuffers stored multisampled) draw with `samples`
  /// samples: the Direct3D 12 build's own call; null on Mesa, where the storage gives the count.
  void (*setSamples)(uint32_t fb, uint32_t samples) = nullptr;
  /// Resolves the multisampled `source` framebuffer into `destination` (w x h).
  void (*resolve)(const SCrossTarget& t, uint32_t destination, uint32_t source, int w, int h) = nullptr;
};

/// A picture, rows top first, RGBA8.
struct SCrossImage
{
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

using CrossScript = void (*)(const SCrossTarget& target);

/// Runs `script` on Mesa GL into `out`; false (with `error`) when no GL context can be made.
bool Cross_RunOnMesa(CrossScript script, SCrossImage* out, std::string* error);
/// Runs `script` on the layer into `out` (the presented frame); false (with `error`) on failure.
bool Cross_RunOnLayer(CrossScript script, SCrossImage* out, std::string* error);

/// Empty when every channel of every pixel is within `tolerance`; else where the first is not.
std::string Cross_Compare(const SCrossImage& mesa, const SCrossImage& layer, int tolerance);

// Script helpers, the same calls on both implementations.
/// A quad at depth z over [x0, x1] x [y0, y1] in clip space, coordinates 0 to uvMax, colour rgba;
/// its buffers bound and the program's attributes set.
void Cross_Quad(const SCrossTarget& t, float x0, float y0, float x1, float y1, float z, const float rgba[4],
                float uvMax = 1.0f);
/// The quad's 36-byte vertices as Cross_Quad makes them.
void Cross_QuadVertices(float x0, float y0, float x1, float y1, float z, const float rgba[4], float uvMax,
                        float out[4][9]);
/// Points the program's three attributes at the bound array buffer from `offset`.
void Cross_Attributes(const SCrossTarget& t, size_t offset);
/// The program in use with mvp = scale (x, y).
void Cross_UseProgram(const SCrossTarget& t, float scaleX = 1.0f, float scaleY = 1.0f);
/// Clears colour (to opaque black) and depth.
void Cross_Clear(const SCrossTarget& t);
/// Draws the bound quad.
void Cross_Draw(const SCrossTarget& t);
/// A new texture bound to the active unit, level 0 from `data`, both filters `filter`.
uint32_t Cross_Texture(const SCrossTarget& t, uint32_t internalformat, int w, int h, uint32_t format, uint32_t type,
                       const void* data, uint32_t filter);
