// Cross-implementation scenes: each script draws through SGlApi on Mesa GL (llvmpipe) and on the
// layer (lavapipe); nearest-filtered pictures must match exactly, linear ones within 2/255.
#include "gl_on_d3d12/tests/cross_harness.h"

#include "platform/gl.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
constexpr float kWhite[4] = {1, 1, 1, 1};

// Every scene samples a texture: an unbound unit reads black on GL and white on the layer.
void WhiteTexture(const SCrossTarget& t)
{
  // One texel, so every coordinate reads the same white and only the vertex colour shapes the
  // picture.
  const uint8_t white[4] = {255, 255, 255, 255};
  t.gl->glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white, GL_NEAREST);
}

// Common start of the scenes: no culling, so winding plays no part, mvp = identity, and colour and
// depth cleared. A scene that needs other state sets it afterwards.
void Begin(const SCrossTarget& t)
{
  t.gl->glDisable(GL_CULL_FACE);
  Cross_UseProgram(t);
  Cross_Clear(t);
}

void VertexColours(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  // Off centre on purpose of the comparison: it covers pixels 8 to 48 across and 16 to 56 from the
  // bottom, so a flipped or shifted picture would not match.
  Cross_Quad(t, -0.75f, -0.5f, 0.5f, 0.75f, 0, colour);
  Cross_Draw(t);
}

// 2 x 2 texels over the whole target.
const uint8_t kFour[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// The filter is a template argument because CrossScript is a plain function pointer with no room
// for extra data. Each of the four texels covers 32 x 32 pixels.
template<GLenum Filter> void Rgba8(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kFour, Filter);
  Cross_Quad(t, -1, -1, 1, 1, 0, kWhite);
  Cross_Draw(t);
}

void FloatFormats(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  const float texels[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  Cross_Texture(t, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, texels, GL_NEAREST);
  // The first texture fills the left half and the half-float one the right, so one picture checks
  // both uploads.
  Cross_Quad(t, -1, -1, 0, 1, 0, kWhite);
  Cross_Draw(t);
  const uint16_t halves[4] = {0x3800, 0x3400, 0x3C00, 0x3C00}; // 0.5, 0.25, 1, 1
  Cross_Texture(t, GL_RGBA16F_ARB, 1, 1, GL_RGBA, GL_HALF_FLOAT_ARB, halves, GL_NEAREST);
  Cross_Quad(t, 0, -1, 1, 1, 0, kWhite);
  Cross_Draw(t);
}

// Three textures share the picture: the red one at the bottom left, BC1 at the bottom right and
// BC3 across the top half.
void RedAndBlocks(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  const uint8_t red[1] = {200};
  Cross_Texture(t, GL_RED, 1, 1, GL_RED, GL_UNSIGNED_BYTE, red, GL_NEAREST);
  Cross_Quad(t, -1, -1, 0, 0, 0, kWhite);
  Cross_Draw(t);
  // Hand-made blocks: BC1 two colours with mixed indices, BC3 with an alpha ramp.
  const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4};
  // Format 0 sends Cross_Texture down its compressed path, where the type argument is the byte
  // count: 8 for a 4 x 4 BC1 block, 16 for a BC3 one.
  Cross_Texture(t, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, sizeof(bc1), bc1, GL_NEAREST);
  Cross_Quad(t, 0, -1, 1, 0, 0, kWhite);
  Cross_Draw(t);
  const uint8_t bc3[16] = {0xF0, 0x10, 0x88, 0x46, 0x3A, 0x9D, 0xE2, 0x15,
                           0xE0, 0x07, 0x1F, 0x00, 0xE4, 0xB1, 0x6C, 0x1B};
  Cross_Texture(t, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, sizeof(bc3), bc3, GL_NEAREST);
  Cross_Quad(t, -1, 0, 1, 1, 0, kWhite);
  Cross_Draw(t);
}

void Blending(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  const float red[4] = {1, 0, 0, 1}, halfGreen[4] = {0, 1, 0, 0.5f}, blue[4] = {0, 0, 0.5f, 1};
  Cross_Quad(t, -1, -1, 1, 1, 0, red);
  Cross_Draw(t);
  t.gl->glEnable(GL_BLEND);
  t.gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Half-transparent green over red gives (0.5, 0.5, 0). As 0.5 x 255 = 127.5 may round either
  // way, the scene is allowed a difference of 1.
  Cross_Quad(t, -1, -1, 0, 1, 0, halfGreen);
  Cross_Draw(t);
  t.gl->glBlendFunc(GL_ONE, GL_ONE);
  // Overlaps both earlier areas: adding 0.5 blue gives (0.5, 0.5, 0.5) over the blended left part
  // and (1, 0, 0.5) over the plain red.
  Cross_Quad(t, -0.5f, -0.5f, 1, 0.5f, 0, blue);
  Cross_Draw(t);
  t.gl->glDisable(GL_BLEND);
}

// Counter-clockwise quads (front facing): culled by GL_FRONT, kept by GL_BACK and with culling off.
void Culling(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  // 0 stands for culling switched off.
  const GLenum faces[3] = {GL_FRONT, GL_BACK, 0};
  for (int k = 0; k < 3; ++k)
  {
    if (faces[k])
    {
      t.gl->glEnable(GL_CULL_FACE);
      t.gl->glCullFace(faces[k]);
    }
    else
    {
      t.gl->glDisable(GL_CULL_FACE);
    }
    // Strips half a unit wide, 0.6 apart: -1 to -0.5, -0.4 to 0.1 and 0.2 to 0.7. They never
    // touch, so the missing red one leaves plain background.
    Cross_Quad(t, -1 + 0.6f * k, -1, -0.5f + 0.6f * k, 1, 0, colours[k]);
    Cross_Draw(t);
  }
  t.gl->glDisable(GL_CULL_FACE);
}

void DepthTest(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  t.gl->glEnable(GL_DEPTH_TEST);
  const float nearRed[4] = {1, 0, 0, 1}, farGreen[4] = {0, 1, 0, 1};
  // The nearer quad comes first, so the picture depends on its depth being written: without that
  // the larger green quad would cover it.
  Cross_Quad(t, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f, nearRed);
  Cross_Draw(t);
  Cross_Quad(t, -1, -1, 1, 1, 0.5f, farGreen); // behind the red one, in front of the clear depth
  Cross_Draw(t);
  t.gl->glDisable(GL_DEPTH_TEST);
}

void TwoMvps(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  const float yellow[4] = {1, 1, 0, 1};
  Cross_Quad(t, -1, -1, 1, 1, 0, yellow);
  // The matrix changes after the quad is loaded but before its draw. Scaled by 0.5 and 0.25, the
  // full quad covers pixels 16 to 48 across and 24 to 40 up.
  Cross_UseProgram(t, 0.5f, 0.25f);
  Cross_Draw(t);
  const float cyan[4] = {0, 1, 1, 1};
  Cross_Quad(t, 0, 0, 1, 1, 0, cyan);
  // Set while the first draw belongs to the same frame: that draw must keep its own matrix, or the
  // yellow quad would grow to the whole target.
  Cross_UseProgram(t, 1.0f, 1.0f);
  Cross_Draw(t);
}

void UnitsByUniform(const SCrossTarget& t)
{
  Begin(t);
  const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
  t.gl->glActiveTextureARB(GL_TEXTURE0_ARB);
  t.gl->glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, red, GL_NEAREST);
  t.gl->glActiveTextureARB(GL_TEXTURE1_ARB);
  t.gl->glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, blue, GL_NEAREST);
  // Texture binds go to the active unit, so red stays on unit 0 and blue on unit 1. Which one is
  // sampled depends on the uniform alone.
  t.gl->glActiveTextureARB(GL_TEXTURE0_ARB);
  const GLint sampler = t.gl->glGetUniformLocationARB(t.program, "defaultTexture");
  Cross_Quad(t, -1, -1, 0, 1, 0, kWhite);
  // The uniform holds a unit number, not a texture name. Unit 1 makes the left half blue; the
  // switch back to 0 makes the right half red.
  t.gl->glUniform1iARB(sampler, 1);
  Cross_Draw(t);
  Cross_Quad(t, 0, -1, 1, 1, 0, kWhite);
  t.gl->glUniform1iARB(sampler, 0);
  Cross_Draw(t);
}

// Texel alphas 127 and 129 about the 0.5 edge of glAlphaFunc(GL_GREATER, 0.5).
void AlphaTestEdge(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  const uint8_t texels[8] = {255, 0, 0, 127, 0, 255, 0, 129};
  Cross_Texture(t, GL_RGBA, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels, GL_NEAREST);
  // 127/255 is about 0.498 and fails, 129/255 about 0.506 and passes: the left half keeps the
  // black of the clear and the right half turns green.
  t.gl->glAlphaFunc(GL_GREATER, 0.5f);
  t.gl->glEnable(GL_ALPHA_TEST);
  Cross_Quad(t, -1, -1, 1, 1, 0, kWhite);
  Cross_Draw(t);
  t.gl->glDisable(GL_ALPHA_TEST);
}

// Coordinates 0-2 over a 2 x 2 texture: clamped on the left half, repeated on the right.
template<GLenum Filter> void ClampAndRepeat(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kFour, Filter);
  // Coordinates reach 2, so they pass 1 at the middle of the quad; beyond that the clamped half
  // repeats its edge texels.
  Cross_Quad(t, -1, -1, 0, 1, 0, kWhite, 2.0f);
  Cross_Draw(t);
  // Wrap modes belong to the texture object, so the repeated half gets a texture of its own and
  // the clamped one keeps its state.
  Cross_Texture(t, GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kFour, Filter);
  t.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  t.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  Cross_Quad(t, 0, -1, 1, 1, 0, kWhite, 2.0f);
  Cross_Draw(t);
}

// A chain of three levels (red, green, blue), magnified: level 0 without a bias, the last level
// with a bias of 8.
void LodBiasOnAMipChain(const SCrossTarget& t)
{
  Begin(t);
  t.gl->glEnable(GL_TEXTURE_2D);
  const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int half = 0; half < 2; ++half)
  {
    GLuint name = 0;
    t.gl->glGenTextures(1, &name);
    t.gl->glBindTexture(GL_TEXTURE_2D, name);
    for (int level = 0; level < 3; ++level)
    {
      // Sides 4, 2 and 1: the chain has to run down to 1 x 1, or the mipmapped filter would find
      // the texture incomplete.
      const int side = 4 >> level;
      std::vector<uint8_t> texels;
      for (int i = 0; i < side * side; ++i)
        texels.insert(texels.end(), colours[level], colours[level] + 4);
      t.gl->glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    t.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    t.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // 4 texels over 32 pixels across and 64 up give a level of log2(4/32) = -3, so level 0, red. A
    // bias of 8 makes it 5, which is limited to the last level, 2, blue.
    t.gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, half == 0 ? 0.0f : 8.0f);
    Cross_Quad(t, half == 0 ? -1.0f : 0.0f, -1, half == 0 ? 0.0f : 1.0f, 1, 0, kWhite);
    Cross_Draw(t);
  }
}

// The renderer's pattern: 8 pairs of 1 MiB buffers, each appended to with three quads through
// glBufferSubDataARB, the last one drawn from its offsets.
void AppendedBuffers(const SCrossTarget& t)
{
  Begin(t);
  WhiteTexture(t);
  const SGlApi& gl = *t.gl;
  for (int pair = 0; pair < 8; ++pair)
  {
    GLuint buffers[2];
    gl.glGenBuffersARB(2, buffers);
    gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
    // Null data only reserves the 1 MiB; the quads are written into it piece by piece below.
    gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, 1 << 20, nullptr, GL_STREAM_DRAW_ARB);
    gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
    gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 1 << 20, nullptr, GL_STREAM_DRAW_ARB);
    const float x0 = -1.0f + 0.25f * pair;
    for (int quad = 0; quad < 3; ++quad)
    {
      const float rgba[4] = {pair / 7.0f, quad / 2.0f, 1.0f - pair / 7.0f, 1};
      float vertices[4][9];
      // Columns start 0.25 apart and are 0.2 wide; rows start 0.5 apart and are 0.4 high. No two
      // of the 24 quads overlap, so each one shows in the picture.
      Cross_QuadVertices(x0, -1.0f + 0.5f * quad, x0 + 0.2f, -0.6f + 0.5f * quad, 0, rgba, 1.0f, vertices);
      const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
      // A quad takes 4 x 36 = 144 vertex bytes and 12 index bytes, so the third starts at 288 and
      // 24. Appending must leave the ranges of the quads already drawn as they were.
      gl.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, quad * sizeof(vertices), sizeof(vertices), vertices);
      gl.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, quad * sizeof(indices), sizeof(indices), indices);
      // The attributes move to the new quad's first vertex, which is why the indices can start
      // from 0 every time.
      Cross_Attributes(t, quad * sizeof(vertices));
      gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(quad * sizeof(indices)));
    }
  }
}

// Drawn into a 32 x 32 texture with a depth renderbuffer (the left half red over a farther
// green quad, on blue), then the texture sampled over the window. The picture is symmetric top
// to bottom: a render target's rows run the other way on Direct3D.
void RenderToTexture(const SCrossTarget& t)
{
  const SGlApi& gl = *t.gl;
  Begin(t);
  gl.glEnable(GL_TEXTURE_2D);
  // Null data: storage only, filled by the draws below.
  const uint32_t target = Cross_Texture(t, GL_RGBA8, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
  GLuint depth = 0, fb = 0;
  gl.glGenRenderbuffersEXT(1, &depth);
  gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
  // A sample count of 0 asks for ordinary single-sampled storage, matching the texture it is
  // attached beside.
  gl.glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, 0, GL_DEPTH24_STENCIL8_EXT, 32, 32);
  gl.glGenFramebuffersEXT(1, &fb);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
  gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
  gl.glViewport(0, 0, 32, 32);
  gl.glClearColor(0, 0, 1, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Binds another texture in place of `target`; sampling a texture while drawing into it is
  // undefined.
  WhiteTexture(t);
  gl.glEnable(GL_DEPTH_TEST);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  Cross_Quad(t, -1, -1, 0, 1, 0.0f, red);
  Cross_Draw(t);
  // Crosses the edge of the red half at a greater depth, so only its right half, x from 0 to 0.5,
  // survives the depth test.
  Cross_Quad(t, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, green);
  Cross_Draw(t);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  // The viewport is not part of a framebuffer, so it has to be put back to the window's size by
  // hand.
  gl.glViewport(0, 0, kCrossWidth, kCrossHeight);
  gl.glBindTexture(GL_TEXTURE_2D, target);
  Cross_Quad(t, -1, -1, 1, 1, 0, kWhite);
  Cross_Draw(t);
}

// Drawn into a 4-sample framebuffer (axis-aligned quads, so every pixel is covered whole or not
// at all), resolved into a texture framebuffer, and that texture sampled over the window.
void MultisampleResolve(const SCrossTarget& t)
{
  const SGlApi& gl = *t.gl;
  Begin(t);
  gl.glEnable(GL_TEXTURE_2D);
  const uint32_t target = Cross_Texture(t, GL_RGBA8, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
  GLuint fbs[2] = {}, colour = 0;
  gl.glGenFramebuffersEXT(2, fbs);
  // fbs[1] holds the texture and receives the resolve; fbs[0], set up below, holds the 4-sample
  // renderbuffer that is drawn into.
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbs[1]);
  gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
  gl.glGenRenderbuffersEXT(1, &colour);
  gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
  gl.glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, 4, GL_RGBA8, 32, 32);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbs[0]);
  gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
  // On Mesa the renderbuffer's storage already fixes the sample count; the layer has to be told it
  // for the framebuffer as well, before the first draw.
  if (t.setSamples)
    t.setSamples(fbs[0], 4);
  gl.glViewport(0, 0, 32, 32);
  gl.glClearColor(0, 0, 1, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  WhiteTexture(t);
  const float red[4] = {1, 0, 0, 1};
  Cross_Quad(t, -1, -0.5f, 0, 0.5f, 0, red);
  Cross_Draw(t);
  // Both resolve functions leave framebuffer 0 bound, so the draw after this one goes to the
  // window.
  t.resolve(t, fbs[1], fbs[0], 32, 32);
  gl.glViewport(0, 0, kCrossWidth, kCrossHeight);
  gl.glBindTexture(GL_TEXTURE_2D, target);
  Cross_Quad(t, -1, -1, 1, 1, 0, kWhite);
  Cross_Draw(t);
}

// One row of the scene table; `tolerance` is the largest difference allowed per 8-bit channel.
struct SScene
{
  const char* name;
  CrossScript script;
  int tolerance;
};

// Tolerance 0 is for pictures without filtering or rounding, 1 for blending and 2 for linear
// filters. A new scene needs an entry here to be run.
const SScene kScenes[] = {
    {"vertex colours", VertexColours, 0},
    {"RGBA8 nearest", Rgba8<GL_NEAREST>, 0},
    {"RGBA8 linear", Rgba8<GL_LINEAR>, 2},
    {"RGBA32F and RGBA16F", FloatFormats, 0},
    {"R8, BC1 and BC3", RedAndBlocks, 0},
    {"blending off, alpha and additive", Blending, 1},
    {"culling front, back and none", Culling, 0},
    {"depth test with writes", DepthTest, 0},
    {"two draws with different mvp", TwoMvps, 0},
    {"units 0 and 1 by glUniform1iARB", UnitsByUniform, 0},
    {"the alpha test at its 0.5 edge", AlphaTestEdge, 0},
    {"nearest, clamp and repeat", ClampAndRepeat<GL_NEAREST>, 0},
    {"linear, clamp and repeat", ClampAndRepeat<GL_LINEAR>, 2},
    {"LOD bias on a mip chain", LodBiasOnAMipChain, 2},
    {"8 pairs of 1 MiB buffers appended to", AppendedBuffers, 0},
    {"render to a texture with depth, then sample it", RenderToTexture, 0},
    {"4 samples resolved into a texture", MultisampleResolve, 0},
};

// Each run makes a window and context of its own, so no GL state passes from one scene to the
// next. A failed runner ends the test; a picture that differs is reported and the loop goes on.
TEST(LayerCrossTest, EverySceneMatchesMesaGl)
{
  for (const SScene& scene : kScenes)
  {
    SCOPED_TRACE(scene.name);
    SCrossImage mesa, layer;
    std::string error;
    ASSERT_TRUE(Cross_RunOnMesa(scene.script, &mesa, &error)) << error;
    ASSERT_TRUE(Cross_RunOnLayer(scene.script, &layer, &error)) << error;
    EXPECT_EQ(Cross_Compare(mesa, layer, scene.tolerance), "");
    // A scene that drew nothing would match trivially: each shows more than its clear colour.
    std::set<uint32_t> colours;
    // Packs each pixel into one 32-bit value to count distinct colours. Mesa's picture is enough,
    // as the layer's has just been compared with it.
    for (size_t i = 0; i + 4 <= mesa.rgba.size(); i += 4)
      colours.insert(uint32_t(mesa.rgba[i]) | mesa.rgba[i + 1] << 8 | mesa.rgba[i + 2] << 16 |
                     uint32_t(mesa.rgba[i + 3]) << 24);
    EXPECT_GE(colours.size(), 2u);
  }
}
} // namespace
