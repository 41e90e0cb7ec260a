/*
 * Decides which optional GL features may be used, from the context's extension names, its numeric
 * limits and whether the entry points load. The extension text is read once into a lower-case set,
 * which lookups consult through an optional filter. That has to happen before GfxCaps_DeriveBase,
 * since every name is missing from an empty set. GfxCaps_DeriveTargets then builds on the base
 * result once it is known whether the shaders work. The set, its read flag and the filter are
 * shared by the whole process and have no lock.
 */
#include "video_gl/gl_caps.h"

#include <algorithm>
#include <set>
#include <string>

namespace
{
std::set<std::string, std::less<>> s_extensions;
bool s_extensionsRead = false;
// Returning true hides the extension. Null hides nothing.
GfxExtensionFilter s_filter = nullptr;

// Longer tokens are cut here; no real extension name comes near it.
constexpr size_t kMaxExtensionName = 4095;
constexpr uint32_t kMaxImageUnits = 16;

// Each of these tables is checked as a whole, so adding a name makes the feature depend on that
// entry point too.
constexpr const char* kBufferEntries[] = {
    "glBindBufferARB",  "glDeleteBuffersARB",        "glGenBuffersARB",        "glIsBufferARB",
    "glBufferDataARB",  "glBufferSubDataARB",        "glGetBufferSubDataARB",  "glMapBufferARB",
    "glUnmapBufferARB", "glGetBufferParameterivARB", "glGetBufferPointervARB",
};

constexpr const char* kShaderEntries[] = {
    "glVertexAttribPointerARB",
    "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB",
    "glDeleteObjectARB",
    "glGetHandleARB",
    "glDetachObjectARB",
    "glCreateShaderObjectARB",
    "glShaderSourceARB",
    "glCompileShaderARB",
    "glCreateProgramObjectARB",
    "glAttachObjectARB",
    "glLinkProgramARB",
    "glUseProgramObjectARB",
    "glValidateProgramARB",
    "glUniform1fARB",
    "glUniform2fARB",
    "glUniform3fARB",
    "glUniform4fARB",
    "glUniform1iARB",
    "glUniform2iARB",
    "glUniform3iARB",
    "glUniform4iARB",
    "glUniform1fvARB",
    "glUniform2fvARB",
    "glUniform3fvARB",
    "glUniform4fvARB",
    "glUniform1ivARB",
    "glUniform2ivARB",
    "glUniform3ivARB",
    "glUniform4ivARB",
    "glUniformMatrix2fvARB",
    "glUniformMatrix3fvARB",
    "glUniformMatrix4fvARB",
    "glGetObjectParameterfvARB",
    "glGetObjectParameterivARB",
    "glGetInfoLogARB",
    "glGetAttachedObjectsARB",
    "glGetUniformLocationARB",
    "glGetActiveUniformARB",
    "glGetUniformfvARB",
    "glGetUniformivARB",
    "glGetShaderSourceARB",
    "glGetAttribLocationARB",
    "glMultiTexCoord2iARB",
    "glMultiTexCoord3fARB",
    "glMultiTexCoord3fvARB",
    "glMultiTexCoord2fvARB",
    "glActiveTextureARB",
    "glClientActiveTextureARB",
};

constexpr const char* kUniformBufferEntries[] = {"glGetUniformBlockIndex", "glBindBufferBase", "glUniformBlockBinding"};

constexpr const char* kFramebufferEntries[] = {
    "glClampColorARB",
    "glIsRenderbufferEXT",
    "glBindRenderbufferEXT",
    "glDeleteRenderbuffersEXT",
    "glGenRenderbuffersEXT",
    "glRenderbufferStorageEXT",
    "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT",
    "glBindFramebufferEXT",
    "glDeleteFramebuffersEXT",
    "glGenFramebuffersEXT",
    "glCheckFramebufferStatusEXT",
    "glFramebufferTexture1DEXT",
    "glFramebufferTexture2DEXT",
    "glFramebufferTexture3DEXT",
    "glFramebufferRenderbufferEXT",
    "glGetFramebufferAttachmentParameterivEXT",
    "glGenerateMipmapEXT",
};

constexpr const char* kMultisampleEntries[] = {"glBlitFramebufferEXT", "glRenderbufferStorageMultisampleEXT"};

// N comes from the array itself, so the count passed on always matches the table.
template<size_t N> bool AllLoad(GfxProcLoader loader, const char* const (&names)[N])
{
  return GlApi_AllLoad(loader, names, N);
}

// Changes A to Z only, without the locale, so stored and looked-up names always fold the same way.
std::string LowerCase(std::string_view text)
{
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

bool Has(const char* name)
{
  return GfxVideo_HasExtension(name);
}

bool HasFramebufferSet(GfxProcLoader loader)
{
  const bool rectangle = Has("GL_NV_texture_rectangle") || Has("GL_EXT_texture_rectangle");
  // Either name will do, but the entry points looked up afterwards are the EXT ones in both cases.
  const bool fbo = Has("GL_EXT_framebuffer_object") || Has("GL_ARB_framebuffer_object");
  return rectangle && fbo && Has("GL_ARB_color_buffer_float") && Has("GL_ARB_texture_non_power_of_two") &&
         Has("GL_ARB_framebuffer_sRGB") && Has("GL_EXT_packed_depth_stencil") && Has("GL_ARB_texture_float") &&
         AllLoad(loader, kFramebufferEntries);
}

bool HasMultisampleSet(GfxProcLoader loader)
{
  const bool ms = Has("GL_EXT_framebuffer_multisample") || Has("GL_ARB_framebuffer_multisample");
  const bool blit = Has("GL_EXT_framebuffer_blit") || Has("GL_ARB_framebuffer_blit");
  return ms && blit && AllLoad(loader, kMultisampleEntries);
}
} // namespace

void GfxVideo_SetExtensionFilter(GfxExtensionFilter filter)
{
  s_filter = filter;
}

bool GfxVideo_ReadExtensionList(const char* text)
{
  // The first list read stays in force until GfxVideo_ForgetExtensionList. Null text does not
  // count as read, so a later call can still succeed; an empty string does count.
  if (s_extensionsRead)
    return true;
  if (!text)
    return false;
  std::string_view rest(text);
  while (!rest.empty())
  {
    // Without another space, find returns npos, and the minimum turns that into the rest of the
    // text. Two spaces in a row give an empty token, which is skipped.
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    if (!token.empty())
      s_extensions.insert(LowerCase(token.substr(0, kMaxExtensionName)));
    // Steps over the space as well. The last token has none, so the count is held to what is left,
    // because removing more than the view holds is undefined.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  s_extensionsRead = true;
  return true;
}

bool GfxVideo_ExtensionsRead()
{
  return s_extensionsRead;
}

void GfxVideo_ForgetExtensionList()
{
  s_extensions.clear();
  s_extensionsRead = false;
}

bool GfxVideo_HasExtension(const char* name)
{
  if (!name)
    return false;
  const std::string lower = LowerCase(name);
  // Asked at lookup and not while reading, so a new filter works at once on a list already read.
  // It receives the lower-case name.
  if (s_filter && s_filter(lower))
    return false;
  return s_extensions.find(lower) != s_extensions.end();
}

// Most features build on one another: vertex buffers, then shaders, then float textures, then
// uniform buffers. forceCompat turns off the first and so all four, while npot, lodBias and s3tc
// do not depend on it.
SGfxCaps GfxCaps_DeriveBase(const SGfxCapsQuery& query, uint32_t* imageUnits)
{
  SGfxCaps caps;
  *imageUnits = 1;
  caps.npot = Has("GL_ARB_texture_non_power_of_two");
  caps.lodBias = Has("GL_EXT_texture_lod_bias");
  caps.s3tc = Has("GL_ARB_texture_compression") && Has("GL_EXT_texture_compression_s3tc") && query.loader &&
              query.loader("glCompressedTexImage2DARB");
  caps.vertexBuffers = !query.forceCompat &&
                       (Has("GL_ARB_vertex_buffer_object") || Has("GL_EXT_vertex_buffer_object")) &&
                       AllLoad(query.loader, kBufferEntries);
  caps.shaders = caps.vertexBuffers && Has("GL_ARB_shader_objects") && Has("GL_ARB_shading_language_100") &&
                 Has("GL_ARB_vertex_shader") && Has("GL_ARB_fragment_shader") && query.maxImageUnits > 3 &&
                 query.maxTexCoords > 3 && AllLoad(query.loader, kShaderEntries) && query.maxVertexAttribs >= 4;
  // Shaders need at least 4 units, so the cast never sees a negative number. A limit of 8 gives 8
  // and a limit of 32 gives 16; without shaders the count stays 1.
  if (caps.shaders)
    *imageUnits = std::min<uint32_t>(static_cast<uint32_t>(query.maxImageUnits), kMaxImageUnits);
  caps.floatTextures =
      caps.shaders && Has("GL_ARB_texture_query_lod") && Has("GL_ARB_texture_float") && Has("GL_ARB_half_float_pixel");
  caps.uniformBuffers =
      caps.floatTextures && Has("GL_ARB_uniform_buffer_object") && AllLoad(query.loader, kUniformBufferEntries);
  return caps;
}

// Expects caps as filled by GfxCaps_DeriveBase. Shaders that proved invalid clear caps.shaders,
// and with it render targets, multisampling, hdr and rgb10a2. hdr also needs a floating-point
// window.
void GfxCaps_DeriveTargets(SGfxCaps& caps, bool shadersValid, bool floatWindow, GfxProcLoader loader)
{
  caps.shaders = caps.shaders && shadersValid;
  caps.renderTargets =
      caps.shaders && caps.uniformBuffers && HasFramebufferSet(loader) && loader && loader("glUniform1ui");
  caps.multisample = caps.renderTargets && HasMultisampleSet(loader);
  caps.hdr = caps.renderTargets && floatWindow;
  caps.rgb10a2 = caps.renderTargets && Has("GL_ARB_texture_rgb10_a2ui");
}
