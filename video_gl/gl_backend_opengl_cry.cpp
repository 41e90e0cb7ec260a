// GLSL sources of the CRY programs: the lookup that turns CRY values into colours, and the two
// adds that combine a batch's CRY values with the target's (saturating or wrapping R and C).
// The add programs read the target through screen positions from clipSpaceToUvSpace.
#include "video_gl/gl_backend.h"
#include "video_gl/gl_backend_glsl.h"

namespace
{
// Maps the vertex's position after the divide by w through a scale (xy) and an offset (zw). With
// all four at 0.5, x = -1 gives 0 and x = 1 gives 1. The prelude has to come first because it
// holds the #version line.
constexpr char kCryVertex[] = ZORV_GLSL_VERTEX_PRELUDE R"(uniform vec4 clipSpaceToUvSpace;
out vec2 screenUv;
void main()
{
)" ZORV_GLSL_VERTEX_POSITION R"(  texCoord = vec4(attribUV, 0.0, 1.0);
  colour = attribColor;
  screenUv = gl_Position.xy / gl_Position.w * clipSpaceToUvSpace.xy + clipSpaceToUvSpace.zw;
}
)";

// Red is Y; the top four bits of green and blue are R and C. R and C together pick the column and
// Y the row of a table addressed as 256 by 256, and the added 0.5 hits the texel's centre. Y 128,
// R 3, C 5 reads column 53, row 128. The vertex colour is not applied.
constexpr char kCryLookupPixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(uniform sampler2D secTexture;
void main()
{
  vec4 t = texture(defaultTexture, texCoord.xy);
  int y = int(t.r * 255.0);
  int r = int(t.g * 255.0) >> 4;
  int c = int(t.b * 255.0) >> 4;
  vec2 at = (vec2(float(c | (r << 4)), float(y)) + 0.5) / 256.0;
  fragColour = vec4(texture(secTexture, at).rgb, t.a);
}
)";

// Y adds as a signed 8-bit step and saturates; R and C saturate or wrap at 4 bits.
#define ZORV_CRY_ADD_PIXEL(combine)                                                                                    \
  ZORV_GLSL_PIXEL_PRELUDE "uniform sampler2D secTexture;\n"                                                            \
                          "in vec2 screenUv;\n"                                                                        \
                          "void main()\n"                                                                              \
                          "{\n"                                                                                        \
                          "  vec4 src = texture(defaultTexture, texCoord.xy) * colour;\n"                              \
                          "  vec4 dst = texture(secTexture, screenUv);\n"                                              \
                          "  int sy = int(src.r * 255.0);\n"                                                           \
                          "  if (sy > 127) sy -= 256;\n"                                                               \
                          "  int sr = int(src.g * 255.0) >> 4;\n"                                                      \
                          "  int sc = int(src.b * 255.0) >> 4;\n"                                                      \
                          "  int dy = int(dst.r * 255.0);\n"                                                           \
                          "  int dr = int(dst.g * 255.0) >> 4;\n"                                                      \
                          "  int dc = int(dst.b * 255.0) >> 4;\n"                                                      \
                          "  int y = clamp(dy + sy, 0, 255);\n" combine                                                \
                          "  fragColour = vec4(float(y) / 255.0, float(r) / 15.0, float(c) / 15.0, src.a);\n"          \
                          "}\n"

// The inserted text must declare both r and c, which the shared tail writes out divided by 15. On
// an 8-bit target 3 is stored as 51, whose top four bits are 3 again, so the next add reads back
// the same value. Here 12 + 7 = 19 wraps to 3.
constexpr char kCryWrapAddPixel[] = ZORV_CRY_ADD_PIXEL("  int r = (dr + sr) & 15;\n"
                                                       "  int c = (dc + sc) & 15;\n");
// The same sum of 12 + 7 stops at 15 here.
constexpr char kCrySaturateAddPixel[] = ZORV_CRY_ADD_PIXEL("  int r = clamp(dr + sr, 0, 15);\n"
                                                           "  int c = clamp(dc + sc, 0, 15);\n");
#undef ZORV_CRY_ADD_PIXEL

// Takes the array by reference so that N is known; N counts the terminating null, which the length
// leaves out.
template<size_t N> SGfxShaderSource Source(const char (&text)[N])
{
  return {text, static_cast<int32_t>(N - 1)};
}
} // namespace

// Last in the chain of lookups: GfxBackend_GetUIShader passes on what it has no row for.
SGfxShaderSource GfxBackend_GetCryShader(EGfxBuiltinShader which)
{
  switch (which)
  {
  // The add programs need this vertex stage, since it is the one that writes screenUv.
  case EGfxBuiltinShader::CryVertex: return Source(kCryVertex);
  case EGfxBuiltinShader::CryLookupPixel: return Source(kCryLookupPixel);
  case EGfxBuiltinShader::CryWrapAddPixel: return Source(kCryWrapAddPixel);
  case EGfxBuiltinShader::CrySaturateAddPixel: return Source(kCrySaturateAddPixel);
  default: break;
  }
  // Reached for every enumerator without a case above, so callers must expect a null source.
  return {nullptr, 0};
}
