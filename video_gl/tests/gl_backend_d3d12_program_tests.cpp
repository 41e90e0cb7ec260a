// Every built-in program of the Direct3D 12 build against its GLSL twin of the OpenGL build: the
// same quad, uniforms and textures drawn on Mesa GL (llvmpipe) and on the layer (lavapipe), the
// two pictures compared pixel for pixel.
#include "gl_on_d3d12/tests/cross_harness.h"
#include "platform/gl.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_backend_glsl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The OpenGL build's UI and CRY sources, compiled into this test under these names.
SGfxShaderSource GlslTwin_GetUIShader(EGfxBuiltinShader which);

namespace
{
constexpr int kTexSize = 16;
constexpr int kTableSize = 256;

struct SUniform
{
  const char* name;
  float value[4];
};

struct SProgramCase
{
  const char* label;
  EGfxBuiltinShader vertex;
  EGfxBuiltinShader pixel;
  float colour[4];
  std::vector<SUniform> uniforms;
  bool cryTable; ///< unit 1 holds the 256 x 256 colour table, else a second 16 x 16 picture
  int lowestTexel = 128; ///< unit 0's texels run from this to 255
};

const SProgramCase* g_case = nullptr;

SGfxShaderSource GlslSource(EGfxBuiltinShader which)
{
  static constexpr char kVertex[] = ZORV_GLSL_DEFAULT_VERTEX_SOURCE;
  static constexpr char kHdrPixel[] = ZORV_GLSL_HDR_PIXEL_SOURCE;
  if (which == EGfxBuiltinShader::DefaultVertex || which == EGfxBuiltinShader::HdrVertex)
    return {kVertex, static_cast<int32_t>(sizeof(kVertex) - 1)};
  if (which == EGfxBuiltinShader::HdrPixel)
    return {kHdrPixel, static_cast<int32_t>(sizeof(kHdrPixel) - 1)};
  return GlslTwin_GetUIShader(which);
}

uint32_t BuildProgram(const SGlApi& gl, bool layer)
{
  const EGfxBuiltinShader stages[2] = {g_case->vertex, g_case->pixel};
  const GLenum types[2] = {GL_VERTEX_SHADER_ARB, GL_FRAGMENT_SHADER_ARB};
  const GLhandleARB program = gl.glCreateProgramObjectARB();
  for (int s = 0; s < 2; ++s)
  {
    const SGfxShaderSource source = layer ? GfxBackend_GetBuiltinShader(stages[s]) : GlslSource(stages[s]);
    if (!source.data)
      return 0;
    const GLhandleARB shader = gl.glCreateShaderObjectARB(types[s]);
    const GLcharARB* text = source.data;
    gl.glShaderSourceARB(shader, 1, &text, &source.length);
    gl.glCompileShaderARB(shader);
    gl.glAttachObjectARB(program, shader);
  }
  gl.glLinkProgramARB(program);
  return program;
}

// Deterministic texels that cover the channels' range unevenly (a small multiplicative hash).
std::vector<uint8_t> Texels(int size, uint32_t seed, int low)
{
  std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4);
  uint32_t x = seed;
  for (uint8_t& t : texels)
  {
    x = x * 1664525u + 1013904223u;
    t = static_cast<uint8_t>(low + (x >> 24) % (256 - low));
  }
  return texels;
}

void BindUnit(const SCrossTarget& t, uint32_t unit, int size, const std::vector<uint8_t>& texels)
{
  const SGlApi& gl = *t.gl;
  gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  gl.glEnable(GL_TEXTURE_2D);
  Cross_Texture(t, GL_RGBA8, size, size, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), GL_NEAREST);
}

void DrawCase(const SCrossTarget& base)
{
  SCrossTarget t = base;
  const SGlApi& gl = *t.gl;
  t.program = BuildProgram(gl, base.setVertexCount != nullptr);
  if (t.program == 0)
    return;
  Cross_Clear(t);
  // Texels of 0.5 and above keep the powers of the effect program away from black.
  BindUnit(t, 1, g_case->cryTable ? kTableSize : kTexSize,
           g_case->cryTable ? Texels(kTableSize, 7, 0) : Texels(kTexSize, 3, 128));
  BindUnit(t, 0, kTexSize, Texels(kTexSize, 11, g_case->lowestTexel));
  Cross_UseProgram(t);
  gl.glUniform1iARB(gl.glGetUniformLocationARB(t.program, "defaultTexture"), 0);
  gl.glUniform1iARB(gl.glGetUniformLocationARB(t.program, "secTexture"), 1);
  for (const SUniform& u : g_case->uniforms)
    gl.glUniform4fvARB(gl.glGetUniformLocationARB(t.program, u.name), 1, u.value);
  Cross_Quad(t, -1, -1, 1, 1, 0, g_case->colour);
  Cross_Draw(t);
}

const std::vector<SProgramCase>& Cases()
{
  using E = EGfxBuiltinShader;
  static const std::vector<SProgramCase> cases = {
      {"hdr", E::HdrVertex, E::HdrPixel, {0.9f, 0.7f, 1.0f, 0.8f}, {{"hdrInfo", {1.3f, 0.8f, 0, 0}}}, false},
      {"font",
       E::DefaultVertex,
       E::FontPixel,
       {1.0f, 0.9f, 0.8f, 1.0f},
       {{"fontDrawData", {-0.55f, 6.0f, -0.5f, 3.0f}},
        {"fontPriColor", {1.0f, 0.5f, 0.2f, 1.0f}},
        {"fontSecColor", {0.1f, 0.2f, 0.9f, 0.7f}}},
       false},
      // The colour carries the segment's ends (-0.5, -0.5) and (0.6, 0.4).
      {"line",
       E::LineVertex,
       E::LinePixel,
       {-0.5f, -0.5f, 0.6f, 0.4f},
       {{"lineDrawData", {6.0f, 0.1f, 4.0f, 0.05f}},
        {"lineMoreDrawData", {0.2f, -0.1f, -0.3f, 0.8f}},
        {"linePriColor", {1.0f, 0.8f, 0.1f, 1.0f}},
        {"lineSecColor", {0.2f, 0.3f, 1.0f, 0.5f}}},
       false},
      {"mirror", E::MirrorVertex, E::MirrorPixel, {0.9f, 0.8f, 0.7f, 0.9f}, {}, false},
      {"radial",
       E::RadialVertex,
       E::RadialPixel,
       {0.9f, 0.3f, 0.2f, 0.8f},
       {{"radOLDrawData", {0.1f, -0.2f, 1.2f, 1.5f}}},
       false},
      {"effect",
       E::EffectVertex,
       E::EffectPixel,
       {0.8f, 0.9f, 1.0f, 0.7f},
       {{"effData0", {0.05f, -0.03f, -0.02f, 0.04f}},
        {"effData1", {0, 0, 0.3f, 0.6f}},
        {"effData2", {0.5f, 0.5f, 0.7f, -1.1f}}},
       false},
      {"circle",
       E::DefaultVertex,
       E::CirclePixel,
       {1.0f, 0.9f, 0.8f, 1.0f},
       {{"circleDrawData", {0.05f, -0.05f, 0.55f, 0.3f}},
        {"circleDrawData2", {6.0f, 0, 0.8f, 1.25f}},
        {"circleDrawData3", {0.2f, 0.9f, 0.4f, 1.0f}},
        {"circleDrawData4", {0.3f, 0.25f, 0.9f, 0}}},
       false},
      {"cry lookup", E::DefaultVertex, E::CryLookupPixel, {1, 1, 1, 1}, {}, true},
      // Source texels from 0 give Y steps of both signs; R and C sums pass 15.
      {"cry wrap add",
       E::CryVertex,
       E::CryWrapAddPixel,
       {1, 1, 1, 1},
       {{"clipSpaceToUvSpace", {0.5f, 0.5f, 0.5f, 0.5f}}},
       false,
       0},
      {"cry saturate add",
       E::CryVertex,
       E::CrySaturateAddPixel,
       {1, 1, 1, 1},
       {{"clipSpaceToUvSpace", {0.5f, 0.5f, 0.5f, 0.5f}}},
       false,
       0},
  };
  return cases;
}

// Pixels with a channel more than 3/255 apart; sampling positions and rounding may differ at a
// few edges, so up to 0.1% of the picture may.
int PixelsBeyond(const SCrossImage& a, const SCrossImage& b, std::string* first)
{
  int count = 0;
  for (size_t p = 0; p * 4 < a.rgba.size(); ++p)
  {
    for (size_t c = 0; c < 4; ++c)
    {
      const int mesa = a.rgba[p * 4 + c], layer = b.rgba[p * 4 + c];
      if (std::abs(mesa - layer) <= 3)
        continue;
      if (count == 0)
        *first = "pixel (" + std::to_string(p % a.width) + ", " + std::to_string(p / a.width) + ") channel " +
                 std::to_string(c) + ": Mesa " + std::to_string(mesa) + ", layer " + std::to_string(layer);
      ++count;
      break;
    }
  }
  return count;
}

TEST(GlBackendD3D12Programs, EveryProgramDrawsWhatItsGlslTwinDraws)
{
  for (const SProgramCase& c : Cases())
  {
    SCOPED_TRACE(c.label);
    g_case = &c;
    SCrossImage mesa, layer;
    std::string error;
    if (!Cross_RunOnMesa(DrawCase, &mesa, &error))
      GTEST_SKIP() << "no Mesa GL context: " << error;
    ASSERT_TRUE(Cross_RunOnLayer(DrawCase, &layer, &error)) << error;
    ASSERT_EQ(mesa.rgba.size(), layer.rgba.size());
    // Something was drawn: the picture is not just the clear colour.
    int lit = 0;
    for (size_t p = 0; p * 4 < mesa.rgba.size(); ++p)
      lit += mesa.rgba[p * 4] + mesa.rgba[p * 4 + 1] + mesa.rgba[p * 4 + 2] > 0;
    EXPECT_GT(lit, kCrossWidth * kCrossHeight / 8);
    std::string first;
    EXPECT_LE(PixelsBeyond(mesa, layer, &first), kCrossWidth * kCrossHeight / 1000) << first;
  }
  g_case = nullptr;
}
} // namespace
