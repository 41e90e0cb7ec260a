// GLSL sources of the six UI programs. Every vertex stage reads attribPos, attribUV and
// attribColor and passes the model position on as VaryingTexCoordPos; the pixel stages get
// texCoord (two coordinate pairs where a program samples twice) and colour.
#include "video_gl/gl_backend.h"
#include "video_gl/gl_backend_glsl.h"

namespace
{
// Each pair in fontDrawData is a bias and a slope that turn the sampled value into a ramp. With x
// = -0.5 and y = 8, body is 0 at s = 0.5, 0.5 at 0.5625 and 1 from 0.625 on. Body blends from the
// secondary to the primary colour, and the larger of the two ramps becomes the alpha, so the
// outline shows where body is still low.
constexpr char kFontPixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(uniform vec4 fontDrawData;
uniform vec4 fontPriColor;
uniform vec4 fontSecColor;
void main()
{
  float s = texture(defaultTexture, texCoord.xy).r;
  float body = clamp((s + fontDrawData.x) * fontDrawData.y, 0.0, 1.0);
  float outline = clamp((s + fontDrawData.z) * fontDrawData.w, 0.0, 1.0);
  vec3 rgb = fontSecColor.rgb + body * (fontPriColor.rgb - fontSecColor.rgb);
  fragColour = clamp(vec4(rgb, max(body, outline)) * colour, 0.0, 1.0);
}
)";

// The colour attribute carries the segment's two ends, the texture coordinate the range the
// distance is measured over along it.
constexpr char kLineVertex[] = ZORV_GLSL_VERTEX_PRELUDE R"(void main()
{
)" ZORV_GLSL_VERTEX_POSITION R"(  texCoord = vec4(attribUV, 0.0, 0.0);
  colour = attribColor;
}
)";

// Samples no texture, so it declares its own inputs, whose names and types must match the vertex
// prelude's outputs. All vertices of a segment must carry the same ends and range, because both
// arrive interpolated. For ends (0,0) and (10,0), range 0 to 1 and the point (4,3), t is 0.4 and
// dist 3; with lineDrawData.x = 1 and .y = 2.5 coverage is 0.5. The 0.0001 floor prevents a
// division by zero when the ends coincide.
constexpr char kLinePixel[] = R"(#version 130
uniform vec4 lineDrawData;
uniform vec4 lineMoreDrawData;
uniform vec4 linePriColor;
uniform vec4 lineSecColor;
in vec4 VaryingTexCoordPos;
in vec4 texCoord;
in vec4 colour;
out vec4 fragColour;
void main()
{
  vec2 p = VaryingTexCoordPos.xy;
  vec2 a = colour.xy;
  vec2 dir = colour.zw - a;
  float t = clamp(dot(p - a, dir) / max(dot(dir, dir), 0.0001), texCoord.x, texCoord.y);
  float dist = length(p - (a + t * dir));
  float coverage = 1.0 - clamp((dist - lineDrawData.y) * lineDrawData.x, 0.0, 1.0);
  float k = clamp((dist - lineDrawData.w) * lineDrawData.z, 0.0, 1.0);
  vec4 c = linePriColor + k * (lineSecColor - linePriColor);
  float fade = 1.0 - clamp((length(p - lineMoreDrawData.xy) + lineMoreDrawData.z) * lineMoreDrawData.w, 0.0, 1.0);
  fragColour = vec4(c.rgb, c.a * coverage * fade * fade);
}
)";

// The second coordinate pair runs against the first at 0.9 of its scale: 0 maps to 0.5 and 1 to
// -0.4. It can leave 0 to 1, so the texture's wrap mode affects the result.
constexpr char kMirrorVertex[] = ZORV_GLSL_VERTEX_PRELUDE R"(void main()
{
)" ZORV_GLSL_VERTEX_POSITION R"(  texCoord = vec4(attribUV, vec2(0.5) - 0.9 * attribUV);
  colour = attribColor;
}
)";

// Colours are averaged and tinted in linear light, then encoded again; alpha is averaged as it is.
// Samples of 1 and 0 under a white tint give 0.5 linear, written as about 0.73.
constexpr char kMirrorPixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(void main()
{
  vec4 s1 = texture(defaultTexture, texCoord.xy);
  vec4 s2 = texture(defaultTexture, texCoord.zw);
  vec4 avg = vec4((pow(s1.rgb, vec3(2.2)) + pow(s2.rgb, vec3(2.2))) * 0.5, (s1.a + s2.a) * 0.5);
  vec4 c = avg * colour;
  fragColour = clamp(vec4(pow(c.rgb, vec3(1.0 / 2.2)), c.a), 0.0, 1.0);
}
)";

// The colour is interpolated as hue, saturation and value, which keeps a gradient between two
// saturated colours from passing through grey.
constexpr char kRadialVertex[] = ZORV_GLSL_VERTEX_PRELUDE R"(vec3 toHsv(vec3 c)
{
  vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
void main()
{
)" ZORV_GLSL_VERTEX_POSITION R"(  texCoord = vec4(attribUV, 0.0, 1.0);
  colour = vec4(toHsv(attribColor.rgb), attribColor.a);
}
)";

// Colour arrives as hue, saturation and value from kRadialVertex and must go through toRgb before
// it multiplies the texture. The falloff f reaches 0 where length(q) is 1 / radOLDrawData.z, and
// .w bends its curve. The sine factor scales q.x by 1 at p.y = 0 and by 1.75 at p.y = 1, so the
// glow gets narrower there. Only the colour is dimmed by f, not the alpha.
constexpr char kRadialPixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(uniform vec4 radOLDrawData;
vec3 toRgb(vec3 c)
{
  vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
  vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
  return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}
void main()
{
  vec2 p = VaryingTexCoordPos.xy;
  vec2 q = (p - radOLDrawData.xy) * 0.5;
  q.x *= 1.0 + sin(p.y * 3.1415926 * 0.5) * 0.75;
  float f = pow(1.0 - clamp(length(q) * radOLDrawData.z, 0.0, 1.0), radOLDrawData.w);
  vec4 c = texture(defaultTexture, texCoord.xy) * vec4(toRgb(colour.rgb), colour.a) * vec4(f, f, f, 1.0);
  fragColour = vec4(pow(clamp(c.rgb, 0.0, 1.0), vec3(1.0 / 2.2)), c.a);
}
)";

// Only the direction from the centre c to the vertex's coordinate counts, as normalize drops the
// distance; no vertex may sit exactly on c, where the direction is undefined. Each pair turns that
// direction by its own angle in radians and adds its own offset. With c = (0.5, 0.5), corner (1,
// 1), no offset and a quarter turn, the result is about (-0.21, 1.21).
constexpr char kEffectVertex[] = ZORV_GLSL_VERTEX_PRELUDE R"(uniform vec4 effData0;
uniform vec4 effData2;
vec2 turn(vec2 v, float a)
{
  return vec2(v.x * cos(a) - v.y * sin(a), v.x * sin(a) + v.y * cos(a));
}
void main()
{
)" ZORV_GLSL_VERTEX_POSITION R"(  vec2 c = effData2.xy;
  vec2 n = normalize(attribUV - c);
  texCoord = vec4(c + effData0.xy + turn(n, effData2.z), c + effData0.zw + turn(n, effData2.w));
  colour = attribColor;
}
)";

// Each coordinate pair blends the two textures by its own weight, and the minimum keeps what is
// bright in both. The eighth power times 16 sharpens that: 0.5 gives 0.0625, and about 0.71 or
// more gives 1. Alpha comes from the vertex colour alone.
constexpr char kEffectPixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(uniform sampler2D secTexture;
uniform vec4 effData1;
void main()
{
  vec4 s1 = mix(texture(defaultTexture, texCoord.xy), texture(secTexture, texCoord.xy), effData1.z);
  vec4 s2 = mix(texture(defaultTexture, texCoord.zw), texture(secTexture, texCoord.zw), effData1.w);
  vec3 c = clamp(pow(min(s1.rgb, s2.rgb), vec3(8.0)) * 16.0, 0.0, 1.0);
  fragColour = vec4(c * colour.rgb, colour.a);
}
)";

// Two dimmed gaps around the directions right and left of the centre, and a thin line of the
// second colour in the middle of each wedge.
constexpr char kCirclePixel[] = ZORV_GLSL_PIXEL_PRELUDE R"(uniform vec4 circleDrawData;
uniform vec4 circleDrawData2;
uniform vec4 circleDrawData3;
uniform vec4 circleDrawData4;
float gate(float v)
{
  return clamp(v * 360.0, 0.0, 1.0);
}
void main()
{
  const float PI = 3.14159265358;
  vec4 s = texture(defaultTexture, texCoord.xy);
  s.rgb = pow(s.rgb, vec3(2.2));
  vec2 p = VaryingTexCoordPos.xy;
  vec2 centre = circleDrawData.xy;
  float l = length(p - centre);
  float ang = atan(p.y - centre.y, p.x - centre.x) + circleDrawData4.x;
  float wedge = abs(2.0 * mod(ang, circleDrawData2.z) * circleDrawData2.w - 1.0);
  float bias = circleDrawData4.y * circleDrawData2.w;
  float m = min(max(gate(ang - bias), gate(-ang - bias)), min(gate(ang + PI - bias), gate(-ang + PI - bias)));
  float f = clamp((circleDrawData.w - abs(l - circleDrawData.z)) * circleDrawData2.x, 0.0, 1.0);
  vec4 c = s * colour;
  wedge = pow(wedge, 0.25);
  f = pow(f, 0.25);
  c = circleDrawData3 + wedge * f * (c - circleDrawData3);
  c.a *= f;
  c.rgb *= 0.1 + 0.9 * m;
  c.a = clamp(c.a * (0.5 + 0.5 * m) * 4.0, 0.0, 1.0) * circleDrawData4.z;
  c = clamp(c, 0.0, 1.0);
  fragColour = vec4(pow(c.rgb, vec3(1.0 / 2.2)), c.a);
}
)";

struct SUISourceRow
{
  EGfxBuiltinShader which;
  const char* text;
  int32_t length;
};

// The text argument must be the array itself: on a pointer, sizeof would give the pointer's size
// instead of the text's. The 1 taken off is the terminating null.
#define ZORV_UI_SOURCE(which, text)                                                                                    \
  {                                                                                                                    \
    EGfxBuiltinShader::which, text, static_cast<int32_t>(sizeof(text) - 1)                                             \
  }
// Rows are found by their enumerator, so their order is free. A stage left out here ends up as a
// null source from GfxBackend_GetCryShader.
constexpr SUISourceRow kUISources[] = {
    ZORV_UI_SOURCE(FontPixel, kFontPixel),     ZORV_UI_SOURCE(LineVertex, kLineVertex),
    ZORV_UI_SOURCE(LinePixel, kLinePixel),     ZORV_UI_SOURCE(MirrorVertex, kMirrorVertex),
    ZORV_UI_SOURCE(MirrorPixel, kMirrorPixel), ZORV_UI_SOURCE(RadialVertex, kRadialVertex),
    ZORV_UI_SOURCE(RadialPixel, kRadialPixel), ZORV_UI_SOURCE(EffectVertex, kEffectVertex),
    ZORV_UI_SOURCE(EffectPixel, kEffectPixel), ZORV_UI_SOURCE(CirclePixel, kCirclePixel),
};
#undef ZORV_UI_SOURCE
} // namespace

// The returned pointer refers to a constant array with static lifetime, so the caller may keep it
// and has nothing to free.
SGfxShaderSource GfxBackend_GetUIShader(EGfxBuiltinShader which)
{
  for (const SUISourceRow& row : kUISources)
  {
    if (row.which == which)
      return {row.text, row.length};
  }
  return GfxBackend_GetCryShader(which);
}
