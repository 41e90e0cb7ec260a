// Compiled shaders, linked programs with their uniform providers, and render targets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

/// One uniform whose value is asked from a function at every draw (40 bytes, copied into a pair).
struct SGfxUniformProvider
{
  const char* name; ///< uniform name; null for none (location stays -1, never called)
  int32_t type;     ///< 0 vec4, 1 mat4
  bool (*value)(void* out, const char* name, int32_t type, void* user); ///< writes 4 or 16 floats
  void* user;
  int32_t location; ///< filled by the pair
};
static_assert(sizeof(SGfxUniformProvider) == 40);

/// A GL object name with its validity, allocated even when no GL object was made.
struct SGfxObject
{
  uint32_t handle = 0;
  bool valid = false;
};

/// One compiled vertex (type 0) or pixel (type 1) shader. Needs the GL context current while it lives.
class CGfxShader
{
public:
  /// Compiles length bytes of source; never fails, `IsValid` tells the result.
  CGfxShader(int32_t type, const char* source, int32_t length);
  ~CGfxShader();
  CGfxShader(const CGfxShader&) = delete;
  CGfxShader& operator=(const CGfxShader&) = delete;

  bool IsValid() const { return m_valid; }
  int32_t GetType() const { return m_type; }
  uint32_t GetHandle() const { return m_object.handle; }

private:
  bool m_valid = false;
  int32_t m_type = 0;
  SGfxObject m_object;
};

/// A linked program made of a vertex and a pixel shader, with its standard locations.
class CGfxShaderPair
{
public:
  /// Links the two shaders when both are valid; with bindStandard looks up the standard
  /// attribute and uniform names. With effectAttribs the attributes "attribPos" and "attribUV" are
  /// bound to locations 0 and 1 before linking (screen-effect programs). A failed link leaves the
  /// pair invalid.
  CGfxShaderPair(std::shared_ptr<CGfxShader> vertex, std::shared_ptr<CGfxShader> pixel, bool bindStandard,
                 bool effectAttribs = false);
  ~CGfxShaderPair();
  CGfxShaderPair(const CGfxShaderPair&) = delete;
  CGfxShaderPair& operator=(const CGfxShaderPair&) = delete;

  /// Replaces the provider list with a copy of the given entries and fills their locations.
  void SetUniformProviders(const SGfxUniformProvider* providers, size_t count);

  bool IsValid() const { return m_valid; }
  uint32_t GetProgram() const { return m_program.handle; }
  const std::vector<SGfxUniformProvider>& GetProviders() const { return m_providers; }

  int32_t m_attribPos = -1;
  int32_t m_attribUV = -1;
  int32_t m_attribColor = -1;
  int32_t m_mvp = -1;
  int32_t m_clipSpaceToUvSpace = -1;
  int32_t m_defaultTexture = -1;
  int32_t m_secTexture = -1;

private:
  std::shared_ptr<CGfxShader> m_vertex;
  std::shared_ptr<CGfxShader> m_pixel;
  SGfxObject m_program;
  bool m_valid = false;
  std::vector<SGfxUniformProvider> m_providers;
};

/// Sampler settings of one texture of a render target.
struct SGfxSampler
{
  int32_t wrapIndex = 2;  ///< into the wrap table
  int32_t filterMode = 1; ///< 1 linear, else nearest
  bool mipmaps = false;
};

/// A render target: framebuffer with colour, depth and stencil textures, optionally multisampled.
class CGfxFBO
{
public:
  /// Format indices into the format table (0 = none).
  CGfxFBO(int32_t colourFormat, int32_t depthFormat = 0, int32_t stencilFormat = 0);
  ~CGfxFBO();
  CGfxFBO(const CGfxFBO&) = delete;
  CGfxFBO& operator=(const CGfxFBO&) = delete;

  /// Makes the target the current framebuffer, remaking its GL objects when the size or the
  /// sample count changed. False when the framebuffer cannot be completed (no GL objects remain).
  bool Bind(uint32_t width, uint32_t height, uint32_t samples);
  /// Deletes the GL objects and forgets the size, so the next Bind makes them again.
  void Destroy();

  int32_t m_colourFormat;
  int32_t m_depthFormat;
  int32_t m_stencilFormat;
  uint32_t m_width = ~0u;
  uint32_t m_height = ~0u;
  bool m_srgb = false;
  uint32_t m_framebuffer = 0;
  uint32_t m_colourTexture = 0;
  uint32_t m_depthTexture = 0;
  uint32_t m_stencilTexture = 0;
  SGfxSampler m_colourSampler;
  SGfxSampler m_depthSampler;
  SGfxSampler m_stencilSampler;
  bool m_multisampled = false;
  uint32_t m_samples = 0;
  uint32_t m_msFramebuffer = 0;
  uint32_t m_msColourBuffer = 0;
  uint32_t m_msDepthBuffer = 0;

private:
  bool MakeObjects(uint32_t width, uint32_t height);
  bool MakeMultisample(uint32_t samples);
  uint32_t MakeTexture(int32_t format, const SGfxSampler& sampler, uint32_t width, uint32_t height);
};

/// GL internal format, transfer format and transfer type of a format-table index.
struct SGfxFormat
{
  uint32_t internalFormat; ///< 0 for index 0 and indices outside the table
  uint32_t format;
  uint32_t type;
};

/// Format-table entry; rgb10a2 picks GL_RGB10_A2(UI) over its 16-bit fallback for indices 11 and 12.
SGfxFormat GfxVideo_GetFormat(int32_t index, bool rgb10a2);
/// Wrap-table entry (0 repeat, 1 clamp, 2 clamp to edge, 3 clamp to border; others clamp to edge).
uint32_t GfxVideo_GetWrapMode(int32_t index);

/// Compiles both sources and links them; stores the pair into slot and returns its validity, or
/// returns false leaving slot unchanged when either shader does not compile.
bool GfxVideo_BuildShaderPair(std::shared_ptr<CGfxShaderPair>& slot, const char* vertexSource, int32_t vertexLength,
                              const char* pixelSource, int32_t pixelLength, bool bindStandard,
                              bool effectAttribs = false);

/// Sets wrap and filters of the texture bound to unit 0; nothing for texture 0.
void GfxVideo_SetSamplerParams(uint32_t texture, int32_t wrapIndex, int32_t filterMode, bool mipmaps);

/// Binds the HDR target when it exists, else the window's framebuffer (render-target capability only).
void GfxVideo_BindMainTarget();
