// The text every built-in GLSL stage of the OpenGL build starts with, so the stages agree on
// their inputs and outputs. String literals, joined to each stage's own text by the compiler.
#pragma once

/// Vertex stage start: standard attributes, mvp, an invariant position and the model position.
#define ZORV_GLSL_VERTEX_PRELUDE                                                                                       \
  "#version 130\n"                                                                                                     \
  "in vec3 attribPos;\n"                                                                                               \
  "in vec2 attribUV;\n"                                                                                                \
  "in vec4 attribColor;\n"                                                                                             \
  "uniform mat4 mvp;\n"                                                                                                \
  "invariant gl_Position;\n"                                                                                           \
  "out vec4 VaryingTexCoordPos;\n"                                                                                     \
  "out vec4 texCoord;\n"                                                                                               \
  "out vec4 colour;\n"

/// The first lines of every vertex stage's main.
#define ZORV_GLSL_VERTEX_POSITION                                                                                      \
  "  gl_Position = mvp * vec4(attribPos, 1.0);\n"                                                                      \
  "  VaryingTexCoordPos = vec4(attribPos, 1.0);\n"

/// Pixel stage start: what the vertex stages pass on, the texture on unit 0 and the output.
#define ZORV_GLSL_PIXEL_PRELUDE                                                                                        \
  "#version 130\n"                                                                                                     \
  "uniform sampler2D defaultTexture;\n"                                                                                \
  "in vec4 VaryingTexCoordPos;\n"                                                                                      \
  "in vec4 texCoord;\n"                                                                                                \
  "in vec4 colour;\n"                                                                                                  \
  "out vec4 fragColour;\n"

/// The default program: the texture at the coordinate times the vertex colour.
#define ZORV_GLSL_DEFAULT_VERTEX_SOURCE                                                                                \
  ZORV_GLSL_VERTEX_PRELUDE "void main()\n"                                                                             \
                           "{\n" ZORV_GLSL_VERTEX_POSITION "  texCoord = vec4(attribUV, 0.0, 1.0);\n"                  \
                           "  colour = attribColor;\n"                                                                 \
                           "}\n"
#define ZORV_GLSL_DEFAULT_PIXEL_SOURCE                                                                                 \
  ZORV_GLSL_PIXEL_PRELUDE "void main()\n"                                                                              \
                          "{\n"                                                                                        \
                          "  fragColour = clamp(texture(defaultTexture, texCoord.xy) * colour, 0.0, 1.0);\n"           \
                          "}\n"

/// The HDR program's pixel stage: linear light from the sRGB-like 2.2 curve, then the user's
/// gamma and scale (hdrInfo.x, .y); not clamped, so values above 1 reach the float window.
#define ZORV_GLSL_HDR_PIXEL_SOURCE                                                                                     \
  ZORV_GLSL_PIXEL_PRELUDE "uniform vec4 hdrInfo;\n"                                                                    \
                          "void main()\n"                                                                              \
                          "{\n"                                                                                        \
                          "  vec4 s = texture(defaultTexture, texCoord.xy);\n"                                         \
                          "  vec4 c = vec4(pow(s.rgb, vec3(2.2)), s.a) * colour;\n"                                    \
                          "  fragColour = vec4(pow(c.rgb, vec3(hdrInfo.x)) * hdrInfo.y, c.a);\n"                       \
                          "}\n"
