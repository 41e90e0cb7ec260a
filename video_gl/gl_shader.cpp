// Shaders, programs, render targets and the format and wrap tables.
#include "video_gl/gl_shader.h"

#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"

#include <iterator>

namespace
{
// Builds GL programs from shader sources and offscreen targets from table indices, on the context
// held by g_gfx and the entry points in g_gl. GfxVideo_BuildShaderPair compiles two shaders and
// links them into a pair that shares ownership of both; success is read from validity flags, since
// the constructors return early instead of throwing. CGfxFBO creates its GL objects lazily: Bind
// compares the requested size and sample count with the stored ones, and on a difference runs
// Destroy, MakeObjects and, for samples above 0, MakeMultisample. Formats and wrap modes pass
// through the two lookup functions, which give out-of-range indices a fixed fallback.
constexpr int32_t kPixelShaderType = 1;
// Must equal the row of GL_DEPTH24_STENCIL8 in kFormats: MakeObjects compares format indices with
// it to decide whether depth and stencil can share one texture.
constexpr int32_t kDepthStencilFormat = 22;
constexpr GLsizei kInfoLogSize = 512;

// Index -> internal format, transfer format, transfer type. The transfer pair only matters for
// storage without contents: integer formats need an integer transfer format.
constexpr SGfxFormat kFormats[] = {
    /* 0 <null>          */ {0, 0, 0},
    /* 1 R8_UNORM        */ {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    /* 2 R8_UINT         */ {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    /* 3 R8_SINT         */ {GL_R8I, GL_RED_INTEGER, GL_BYTE},
    /* 4 R8G8_UNORM      */ {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    /* 5 R8G8_UINT       */ {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    /* 6 R8G8_SINT       */ {GL_RG8I, GL_RG_INTEGER, GL_BYTE},
    /* 7 R8G8B8A8_UNORM  */ {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    /* 8 R8G8B8A8_UINT   */ {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    /* 9 R8G8B8A8_SINT   */ {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
    /* 10 R8G8B8A8_SRGB  */ {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    /* 11 R10G10B10A2_UNORM (with rgb10a2) */ {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_BYTE},
    /* 12 R10G10B10A2_UINT (with rgb10a2)  */ {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    /* 13 R16_UINT       */ {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    /* 14 R16_SINT       */ {GL_R16I, GL_RED_INTEGER, GL_SHORT},
    /* 15 R16_FLOAT      */ {GL_R16F, GL_RED, GL_FLOAT},
    /* 16 R16G16_UINT    */ {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    /* 17 R16G16_SINT    */ {GL_RG16I, GL_RG_INTEGER, GL_SHORT},
    /* 18 R16G16_FLOAT   */ {GL_RG16F, GL_RG, GL_FLOAT},
    /* 19 R16G16B16A16_UINT  */ {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    /* 20 R16G16B16A16_SINT  */ {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT},
    /* 21 R16G16B16A16_FLOAT */ {GL_RGBA16F, GL_RGBA, GL_FLOAT},
    /* 22 D24S8_UINT     */ {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT},
    /* 23 R32_UINT       */ {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    /* 24 R32_SINT       */ {GL_R32I, GL_RED_INTEGER, GL_INT},
    /* 25 R32_FLOAT      */ {GL_R32F, GL_RED, GL_FLOAT},
    /* 26 R32G32_UINT    */ {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    /* 27 R32G32_SINT    */ {GL_RG32I, GL_RG_INTEGER, GL_INT},
    /* 28 R32G32_FLOAT   */ {GL_RG32F, GL_RG, GL_FLOAT},
    /* 29 R32G32B32A32_UINT  */ {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    /* 30 R32G32B32A32_SINT  */ {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    /* 31 R32G32B32A32_FLOAT */ {GL_RGBA32F, GL_RGBA, GL_FLOAT},
};

// Order matters: GfxVideo_GetFormat subtracts 11 from the index, so the first entry replaces row
// 11 and the second replaces row 12.
constexpr SGfxFormat kRgb10a2Fallbacks[] = {
    {GL_RGBA16F, GL_RGBA, GL_FLOAT},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
};

// The position is the wrap index, so the default wrapIndex of 2 in SGfxSampler gives
// GL_CLAMP_TO_EDGE.
constexpr uint32_t kWrapModes[] = {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};

// The driver's log of a shader or program object, at most kInfoLogSize bytes.
void LogBuildError(uint32_t object)
{
  // Zero-filled so that an empty string is logged when the log entry point is absent.
  char log[kInfoLogSize] = {};
  GLsizei length = 0;
  if (g_gl.glGetInfoLogARB)
    g_gl.glGetInfoLogARB(object, kInfoLogSize, &length, log);
  log[kInfoLogSize - 1] = 0;
  GfxHost_Log(2, "Shader build error:\n%s\n", log);
}

// Serves both compile and link checks; status starts at 0, so a query that writes nothing reads as
// failure.
bool ObjectStatus(uint32_t object, GLenum what)
{
  GLint status = 0;
  g_gl.glGetObjectParameterivARB(object, what, &status);
  return status != 0;
}

int32_t UniformLocation(uint32_t program, const char* name)
{
  return g_gl.glGetUniformLocationARB(program, name);
}
} // namespace

SGfxFormat GfxVideo_GetFormat(int32_t index, bool rgb10a2)
{
  // The range test comes before any table access and also catches negative indices; row 0 is all
  // zeros, so a caller can recognise the result by internalFormat 0.
  if (index < 0 || index >= static_cast<int32_t>(std::size(kFormats)))
    return kFormats[0];
  // Without rgb10a2, index 11 gives fallback 0 (GL_RGBA16F) and index 12 gives fallback 1
  // (GL_RGBA16UI).
  if (!rgb10a2 && (index == 11 || index == 12))
    return kRgb10a2Fallbacks[index - 11];
  return kFormats[index];
}

uint32_t GfxVideo_GetWrapMode(int32_t index)
{
  if (index < 0 || index >= static_cast<int32_t>(std::size(kWrapModes)))
    return GL_CLAMP_TO_EDGE;
  return kWrapModes[index];
}

// Every early return leaves m_valid false and the handle 0. Any type other than 1 is compiled as a
// vertex shader.
CGfxShader::CGfxShader(int32_t type, const char* source, int32_t length) : m_type(type)
{
  if (!g_gfx.caps.shaders || !source || length < 0)
    return;
  const GLenum kind = type == kPixelShaderType ? GL_FRAGMENT_SHADER_ARB : GL_VERTEX_SHADER_ARB;
  const uint32_t handle = g_gl.glCreateShaderObjectARB(kind);
  if (handle == 0)
    return;
  // Passing the length explicitly means the source needs no terminating zero.
  const GLint sourceLength = length;
  g_gl.glShaderSourceARB(handle, 1, &source, &sourceLength);
  g_gl.glCompileShaderARB(handle);
  if (!ObjectStatus(handle, GL_OBJECT_COMPILE_STATUS_ARB))
  {
    LogBuildError(handle);
    // The failed object is deleted here because m_object has not been set yet, so the destructor
    // would not know about it.
    g_gl.glDeleteObjectARB(handle);
    return;
  }
  m_object = {handle, true};
  m_valid = true;
}

CGfxShader::~CGfxShader()
{
  // The entry point is tested as well, so a shader that never got a GL object, or one destroyed
  // without loaded entry points, makes no call.
  if (m_object.valid && g_gl.glDeleteObjectARB)
    g_gl.glDeleteObjectARB(m_object.handle);
}

CGfxShaderPair::CGfxShaderPair(std::shared_ptr<CGfxShader> vertex, std::shared_ptr<CGfxShader> pixel, bool bindStandard,
                               bool effectAttribs)
    : m_vertex(std::move(vertex)), m_pixel(std::move(pixel))
{
  if (!m_vertex || !m_pixel || !m_vertex->IsValid() || !m_pixel->IsValid())
    return;
  const uint32_t program = g_gl.glCreateProgramObjectARB();
  if (program == 0)
    return;
  g_gl.glAttachObjectARB(program, m_pixel->GetHandle());
  g_gl.glAttachObjectARB(program, m_vertex->GetHandle());
  // Attribute bindings take effect only at link time, so this must stay ahead of glLinkProgramARB.
  if (effectAttribs && g_gl.glBindAttribLocationARB)
  {
    g_gl.glBindAttribLocationARB(program, 0, "attribPos");
    g_gl.glBindAttribLocationARB(program, 1, "attribUV");
  }
  g_gl.glLinkProgramARB(program);
  // Recorded before the link check so that the destructor also deletes a program whose link
  // failed; m_valid is the flag that tells whether linking succeeded.
  m_program = {program, true};
  // A program that does not link draws nothing; callers must hear of it (where the
  // implementation reports it: the layer answers 0 for the link status of every program).
  if (kGfxBackend.linkStatusReported && !ObjectStatus(program, GL_OBJECT_LINK_STATUS_ARB))
  {
    LogBuildError(program);
    return;
  }
  m_valid = true;
  // Without bindStandard the public location members keep their initial -1. Locations exist only
  // after linking, so the lookups cannot move up.
  if (!bindStandard)
    return;
  m_attribPos = g_gl.glGetAttribLocationARB(program, "attribPos");
  m_attribUV = g_gl.glGetAttribLocationARB(program, "attribUV");
  m_attribColor = g_gl.glGetAttribLocationARB(program, "attribColor");
  m_mvp = UniformLocation(program, "mvp");
  m_clipSpaceToUvSpace = UniformLocation(program, "clipSpaceToUvSpace");
  m_defaultTexture = UniformLocation(program, "defaultTexture");
  m_secTexture = UniformLocation(program, "secTexture");
}

// Deletes the program before dropping the shader references; a shader object goes away only when
// no other shared_ptr holds it.
CGfxShaderPair::~CGfxShaderPair()
{
  if (m_program.valid && g_gl.glDeleteObjectARB)
    g_gl.glDeleteObjectARB(m_program.handle);
  m_providers.clear();
  m_pixel.reset();
  m_vertex.reset();
}

// Clears the old list first, so providers must not point into this pair's own list. A count of 0
// just empties it.
void CGfxShaderPair::SetUniformProviders(const SGfxUniformProvider* providers, size_t count)
{
  m_providers.clear();
  for (size_t i = 0; i < count; ++i)
  {
    SGfxUniformProvider entry = providers[i];
    // Looked up once here and stored in the copy, so the caller's entry is left untouched. GL also
    // answers -1 for a name that is not an active uniform.
    entry.location = (entry.name && m_program.valid) ? UniformLocation(m_program.handle, entry.name) : -1;
    m_providers.push_back(entry);
  }
}

bool GfxVideo_BuildShaderPair(std::shared_ptr<CGfxShaderPair>& slot, const char* vertexSource, int32_t vertexLength,
                              const char* pixelSource, int32_t pixelLength, bool bindStandard, bool effectAttribs)
{
  auto vertex = std::make_shared<CGfxShader>(0, vertexSource, vertexLength);
  auto pixel = std::make_shared<CGfxShader>(kPixelShaderType, pixelSource, pixelLength);
  if (!vertex->IsValid() || !pixel->IsValid())
    return false;
  // The slot is replaced even if linking then fails, so on false it may hold either its previous
  // pair or a new invalid one. The pair keeps both shaders alive after the local pointers go.
  slot = std::make_shared<CGfxShaderPair>(vertex, pixel, bindStandard, effectAttribs);
  return slot->IsValid();
}

// The texture argument is only tested against 0; the parameters go to whichever texture is bound
// on the active unit, so the caller binds first, as MakeTexture does.
void GfxVideo_SetSamplerParams(uint32_t texture, int32_t wrapIndex, int32_t filterMode, bool mipmaps)
{
  if (texture == 0)
    return;
  const GLint wrap = static_cast<GLint>(GfxVideo_GetWrapMode(wrapIndex));
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  const bool linear = filterMode == 1;
  // Mipmaps affect only minification, since GL has no mipmapped magnification filters: mode 1 with
  // mipmaps gives GL_LINEAR_MIPMAP_LINEAR here and plain GL_LINEAR below.
  const GLint minFilter =
      linear ? (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
}

void GfxVideo_BindMainTarget()
{
  if (!g_gfx.caps.renderTargets)
    return;
  // Goes through Bind with 0 samples, so the HDR target is remade here when the output size has
  // changed.
  if (g_gfx.hdrTarget)
    g_gfx.hdrTarget->Bind(static_cast<uint32_t>(g_gfx.width), static_cast<uint32_t>(g_gfx.height), 0);
  else
    g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

CGfxFBO::CGfxFBO(int32_t colourFormat, int32_t depthFormat, int32_t stencilFormat)
    : m_colourFormat(colourFormat), m_depthFormat(depthFormat), m_stencilFormat(stencilFormat)
{
}

CGfxFBO::~CGfxFBO()
{
  Destroy();
}

// Allocates level 0 without contents and returns the name, which the caller stores and Destroy
// later deletes. Binding goes through the unit cache so that its record of unit 0 stays right.
uint32_t CGfxFBO::MakeTexture(int32_t format, const SGfxSampler& sampler, uint32_t width, uint32_t height)
{
  const SGfxFormat entry = GfxVideo_GetFormat(format, g_gfx.caps.rgb10a2);
  uint32_t texture = 0;
  g_gl.glGenTextures(1, &texture);
  GfxVideo_BindTexture(0, texture);
  g_gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(entry.internalFormat), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), 0, entry.format, entry.type, nullptr);
  GfxVideo_SetSamplerParams(texture, sampler.wrapIndex, sampler.filterMode, sampler.mipmaps);
  return texture;
}

// Creates the single-sample framebuffer and its textures. Names are stored in members as they are
// made, so after a false result Bind can release a partly built target through Destroy.
bool CGfxFBO::MakeObjects(uint32_t width, uint32_t height)
{
  g_gl.glGenFramebuffersEXT(1, &m_framebuffer);
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
  if (m_colourFormat != 0)
  {
    m_colourTexture = MakeTexture(m_colourFormat, m_colourSampler, width, height);
    g_gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_colourTexture, 0);
  }
  if (m_depthFormat != 0)
  {
    m_depthTexture = MakeTexture(m_depthFormat, m_depthSampler, width, height);
    g_gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, m_depthTexture, 0);
  }
  // With both indices at 22 one packed texture serves both attachments. Any other pairing, such as
  // depth 0 with stencil 22, gets a stencil texture of its own.
  if (m_depthFormat == kDepthStencilFormat && m_stencilFormat == kDepthStencilFormat)
    m_stencilTexture = m_depthTexture;
  else if (m_stencilFormat != 0)
    m_stencilTexture = MakeTexture(m_stencilFormat, m_stencilSampler, width, height);
  if (m_stencilTexture != 0)
    g_gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, m_stencilTexture, 0);
  // The status must be read before the main target is bound again, because the query concerns the
  // framebuffer currently bound.
  const GLenum status = g_gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  GfxVideo_BindMainTarget();
  return status == GL_FRAMEBUFFER_COMPLETE_EXT;
}

// Runs after MakeObjects: the textures made there decide which renderbuffers are attached, and the
// size comes from the members Bind has already set.
bool CGfxFBO::MakeMultisample(uint32_t samples)
{
  if (!g_gfx.caps.multisample)
    return false;
  const GLsizei count = static_cast<GLsizei>(samples);
  const GLsizei w = static_cast<GLsizei>(m_width);
  const GLsizei h = static_cast<GLsizei>(m_height);
  g_gl.glGenFramebuffersEXT(1, &m_msFramebuffer);
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_msFramebuffer);
  if (m_colourTexture != 0)
  {
    if (m_msColourBuffer == 0)
      g_gl.glGenRenderbuffersEXT(1, &m_msColourBuffer);
    g_gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_msColourBuffer);
    g_gl.glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, count,
                                             GfxVideo_GetFormat(m_colourFormat, true).internalFormat, w, h);
    g_gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                      m_msColourBuffer);
  }
  if (m_depthTexture != 0)
  {
    if (m_msDepthBuffer == 0)
      g_gl.glGenRenderbuffersEXT(1, &m_msDepthBuffer);
    g_gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_msDepthBuffer);
    g_gl.glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, count, GL_DEPTH24_STENCIL8, w, h);
    g_gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                      m_msDepthBuffer);
    // Stencil reuses the depth renderbuffer, whose storage is always GL_DEPTH24_STENCIL8 and so
    // has room for both.
    if (m_stencilTexture != 0)
      g_gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        m_msDepthBuffer);
  }
  const GLenum status = g_gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
    return false;
  GfxBackend_SetFramebufferSamples(m_msFramebuffer, samples);
  // Set only on success. Bind compares this value next time, and m_multisampled makes it choose
  // this framebuffer over the single-sample one.
  m_samples = samples;
  m_multisampled = true;
  return true;
}

bool CGfxFBO::Bind(uint32_t width, uint32_t height, uint32_t samples)
{
  if (!g_gfx.caps.renderTargets)
    return false;
  // Sample count is part of the key: after Bind(800, 600, 4), a call with (800, 600, 0) rebuilds
  // everything because 4 differs from 0.
  if (width != m_width || height != m_height || samples != m_samples)
  {
    Destroy();
    // Stored after Destroy, which resets them, and before MakeObjects, which ends in
    // GfxVideo_BindMainTarget. If this is the HDR target at the output size, that nested Bind
    // finds matching values and does not start another rebuild.
    m_width = width;
    m_height = height;
    if (!MakeObjects(width, height) || (samples > 0 && !MakeMultisample(samples)))
    {
      Destroy();
      return false;
    }
  }
  const uint32_t framebuffer = m_multisampled ? m_msFramebuffer : m_framebuffer;
  if (framebuffer == 0)
    return false;
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  return true;
}

// Can be repeated, since names are zeroed once deleted; it also runs from the destructor and on a
// target that was never bound.
void CGfxFBO::Destroy()
{
  if (g_gl.glDeleteFramebuffersEXT)
  {
    if (m_framebuffer != 0)
      g_gl.glDeleteFramebuffersEXT(1, &m_framebuffer);
    if (m_msFramebuffer != 0)
      g_gl.glDeleteFramebuffersEXT(1, &m_msFramebuffer);
  }
  if (g_gl.glDeleteRenderbuffersEXT)
  {
    if (m_msColourBuffer != 0)
      g_gl.glDeleteRenderbuffersEXT(1, &m_msColourBuffer);
    if (m_msDepthBuffer != 0)
      g_gl.glDeleteRenderbuffersEXT(1, &m_msDepthBuffer);
  }
  m_framebuffer = m_msFramebuffer = m_msColourBuffer = m_msDepthBuffer = 0;
  m_multisampled = false;
  GfxVideo_DeleteTexture(m_colourTexture);
  GfxVideo_DeleteTexture(m_depthTexture);
  // A shared depth-stencil texture must be deleted once only. The comparison works because both
  // members keep their names until the line that zeroes them.
  if (m_stencilTexture != m_depthTexture)
    GfxVideo_DeleteTexture(m_stencilTexture);
  m_colourTexture = m_depthTexture = m_stencilTexture = 0;
  // Forget the size too, otherwise a Bind that failed once keeps failing for the same size.
  m_width = m_height = ~0u;
  m_samples = 0;
}
