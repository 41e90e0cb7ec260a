// Process-wide state of the layer: the device and factory shared by every context, the error
// word, the host log, the entry map and the format map, and the adapter choice.
//
// The interface ids of the Direct3D 12 headers that this library uses live here.
#define INITGUID
#include "platform/d3d12.h"

#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_mipmaps.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "plugin_api/host_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

CDxgiFactory* gDx12GlFactory = nullptr;
ID3D12Device* gDx12GlDevice = nullptr;
uint64_t gDx12GlContextCount = 0;
// One current context for the whole process. WGL keeps one per thread, so a context made current
// here is seen by every thread.
CGlD3D12Context* gDx12GlCurrent = nullptr;
// Holds a GL error code, where 0 is GL_NO_ERROR. It lies outside the context because
// Dx12Gl_BeginFrame must report an error when there is no context.
uint32_t gDx12GlError = 0;
uint8_t gDx12GlFloatBackBuffer = 0;
// Nonzero makes each frame begin wait for the frame before it.
uint8_t gDx12GlSingleBuffered = 0;
uint8_t gDx12GlTearingSupported = 0;
// Starts at 1, which means no multisampling.
uint32_t gDx12GlMaxSampleCount = 1;

namespace
{
// Null until Dx12Gl_SetHostApi is called; messages logged before that are dropped.
const SZorvaneHostApi* s_host = nullptr;
// A std::map keeps its elements in place as others are added, so the references and pointers
// handed out by the two lookup functions stay valid. A container that moves its elements would
// break that.
std::map<uint32_t, SDx12GlFormatInfo> s_formats;

// Pairs a GL name with a function whose signature has been erased. The caller must cast the
// pointer back to the right type, and nothing checks that it does.
struct SEntry
{
  const char* name;
  void* function;
};

// Erases a function's type so that entries with different signatures fit in one table. The
// standard leaves this cast to the platform; Windows supports it, as its own GetProcAddress
// callers depend on the reverse.
template <typename F>
void* Fn(F* f)
{
  return reinterpret_cast<void*>(f);
}

// Extension and WGL names whose layer functions exist.
const SEntry kExtensionEntries[] = {
    {"wglSwapIntervalEXT", Fn(&Dx12Gl_wglSwapIntervalEXT)},
    {"glGetHandleARB", Fn(&Dx12Gl_ZeroResultEntry)},
    {"glIsBufferARB", Fn(&Dx12Gl_ZeroResultEntry)},
    {"glUnmapBufferARB", Fn(&Dx12Gl_ZeroResultEntry)},
    {"glIsRenderbufferEXT", Fn(&Dx12Gl_ZeroResultEntry)},
    {"glIsFramebufferEXT", Fn(&Dx12Gl_ZeroResultEntry)},
    {"glCreateShaderObjectARB", Fn(&Dx12Gl_glCreateShaderObjectARB)},
    {"glShaderSourceARB", Fn(&Dx12Gl_glShaderSourceARB)},
    {"glCreateProgramObjectARB", Fn(&Dx12Gl_glCreateProgramObjectARB)},
    {"glAttachObjectARB", Fn(&Dx12Gl_glAttachObjectARB)},
    {"glLinkProgramARB", Fn(&Dx12Gl_glLinkProgramARB)},
    {"glUseProgramObjectARB", Fn(&Dx12Gl_glUseProgramObjectARB)},
    {"glDeleteObjectARB", Fn(&Dx12Gl_glDeleteObjectARB)},
    {"glGetObjectParameterivARB", Fn(&Dx12Gl_glGetObjectParameterivARB)},
    {"glGetInfoLogARB", Fn(&Dx12Gl_glGetInfoLogARB)},
    {"glGetAttribLocationARB", Fn(&Dx12Gl_glGetAttribLocationARB)},
    {"glGetUniformLocationARB", Fn(&Dx12Gl_glGetUniformLocationARB)},
    {"glUniform1iARB", Fn(&Dx12Gl_glUniform1iARB)},
    {"glUniform1ui", Fn(&Dx12Gl_glUniform1iARB)},
    {"glUniform1fvARB", Fn(&Dx12Gl_glUniform1fvARB)},
    {"glUniform2fvARB", Fn(&Dx12Gl_glUniform2fvARB)},
    {"glUniform3fvARB", Fn(&Dx12Gl_glUniform3fvARB)},
    {"glUniform4fvARB", Fn(&Dx12Gl_glUniform4fvARB)},
    {"glUniformMatrix4fvARB", Fn(&Dx12Gl_glUniformMatrix4fvARB)},
    {"glGetUniformBlockIndex", Fn(&Dx12Gl_glGetUniformBlockIndex)},
    {"glUniformBlockBinding", Fn(&Dx12Gl_glUniformBlockBinding)},
    {"glBindBufferBase", Fn(&Dx12Gl_glBindBufferBase)},
    {"glGenBuffersARB", Fn(&Dx12Gl_glGenBuffersARB)},
    {"glDeleteBuffersARB", Fn(&Dx12Gl_glDeleteBuffersARB)},
    {"glBindBufferARB", Fn(&Dx12Gl_glBindBufferARB)},
    {"glBufferDataARB", Fn(&Dx12Gl_glBufferDataARB)},
    {"glBufferSubDataARB", Fn(&Dx12Gl_glBufferSubDataARB)},
    {"glMapBufferARB", Fn(&Dx12Gl_glMapBufferARB)},
    {"glVertexAttribPointerARB", Fn(&Dx12Gl_glVertexAttribPointerARB)},
    {"glVertexAttribIPointerARB", Fn(&Dx12Gl_glVertexAttribIPointerARB)},
    {"glEnableVertexAttribArrayARB", Fn(&Dx12Gl_glEnableVertexAttribArrayARB)},
    {"glDisableVertexAttribArrayARB", Fn(&Dx12Gl_glDisableVertexAttribArrayARB)},
    {"glCompressedTexImage2DARB", Fn(&Dx12Gl_glCompressedTexImage2DARB)},
    {"glActiveTextureARB", Fn(&Dx12Gl_glActiveTextureARB)},
    {"glClientActiveTextureARB", Fn(&Dx12Gl_glClientActiveTextureARB)},
    {"glGenFramebuffersEXT", Fn(&Dx12Gl_glGenFramebuffersEXT)},
    {"glBindFramebufferEXT", Fn(&Dx12Gl_glBindFramebufferEXT)},
    {"glDeleteFramebuffersEXT", Fn(&Dx12Gl_glDeleteBuffersARB)}, // one deletion for both kinds
    {"glCheckFramebufferStatusEXT", Fn(&Dx12Gl_glCheckFramebufferStatusEXT)},
    {"glFramebufferTexture2DEXT", Fn(&Dx12Gl_glFramebufferTexture2DEXT)},
    {"glFramebufferRenderbufferEXT", Fn(&Dx12Gl_glFramebufferRenderbufferEXT)},
    {"glGenRenderbuffersEXT", Fn(&Dx12Gl_glGenTextures)},
    {"glDeleteRenderbuffersEXT", Fn(&Dx12Gl_glDeleteTextures)},
    {"glBindRenderbufferEXT", Fn(&Dx12Gl_glBindRenderbufferEXT)},
    {"glRenderbufferStorageMultisampleEXT", Fn(&Dx12Gl_glRenderbufferStorageMultisampleEXT)},
    {"glGenerateMipmapEXT", Fn(&Dx12Gl_glGenerateMipmapEXT)},
};

// The calls that do nothing on Direct3D 12 beyond beginning the frame.
const char* const kIgnoredNames[] = {
    "glDetachObjectARB", "glCompileShaderARB", "glValidateProgramARB", "glUniform1fARB", "glUniform2fARB",
    "glUniform3fARB", "glUniform4fARB", "glUniform2ui", "glUniform3ui", "glUniform4ui", "glUniform2iARB",
    "glUniform3iARB", "glUniform4iARB", "glUniform1ivARB", "glUniform2ivARB", "glUniform3ivARB", "glUniform4ivARB",
    "glUniformMatrix2fvARB", "glUniformMatrix3fvARB", "glGetObjectParameterfvARB", "glGetAttachedObjectsARB",
    "glGetActiveUniformARB", "glGetUniformfvARB", "glGetUniformivARB", "glGetShaderSourceARB",
    "glMultiTexCoord2iARB", "glMultiTexCoord2fvARB", "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB",
    "glGetInteger64v", "glGetBufferSubDataARB", "glGetBufferParameterivARB", "glGetBufferPointervARB",
    "glClampColorARB", "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT", "glFramebufferTexture1DEXT",
    "glFramebufferTexture3DEXT", "glGetFramebufferAttachmentParameterivEXT", "glBlitFramebufferEXT",
    "glDispatchCompute", "glDispatchComputeIndirect", "glGetUniformIndices", "glGetActiveUniformsiv",
    "glGetActiveUniformName", "glGetActiveUniformBlockiv", "glGetActiveUniformBlockName", "glBindBufferRange",
    "glGetIntegeri_v", "glBindImageTexture", "glMemoryBarrier",
};

// GL 1.1 calls the renderer makes, answered by name.
const SEntry kCoreEntries[] = {
    {"glViewport", Fn(&Dx12Gl_glViewport)},
    {"glScissor", Fn(&Dx12Gl_glScissor)},
    {"glClear", Fn(&Dx12Gl_glClear)},
    {"glClearColor", Fn(&Dx12Gl_glClearColor)},
    {"glClearDepth", Fn(&Dx12Gl_glClearDepth)},
    {"glCullFace", Fn(&Dx12Gl_glCullFace)},
    {"glDepthMask", Fn(&Dx12Gl_glDepthMask)},
    {"glMatrixMode", Fn(&Dx12Gl_glMatrixMode)},
    {"glLoadMatrixf", Fn(&Dx12Gl_glLoadMatrixf)},
    {"glGetFloatv", Fn(&Dx12Gl_glGetFloatv)},
    {"glGetIntegerv", Fn(&Dx12Gl_glGetIntegerv)},
    {"glEnable", Fn(&Dx12Gl_glEnable)},
    {"glDisable", Fn(&Dx12Gl_glDisable)},
    {"glBlendFunc", Fn(&Dx12Gl_glBlendFunc)},
    {"glFlush", Fn(&Dx12Gl_NoOpEntry)},
    {"glFinish", Fn(&Dx12Gl_NoOpEntry)},
    {"glAlphaFunc", Fn(&Dx12Gl_NoOpEntry)},
    {"glEnableClientState", Fn(&Dx12Gl_NoOpEntry)},
    {"glDisableClientState", Fn(&Dx12Gl_NoOpEntry)},
    {"glVertexPointer", Fn(&Dx12Gl_NoOpEntry)},
    {"glTexCoordPointer", Fn(&Dx12Gl_NoOpEntry)},
    {"glColorPointer", Fn(&Dx12Gl_NoOpEntry)},
    {"glDrawElements", Fn(&Dx12Gl_glDrawElements)},
    {"glGenTextures", Fn(&Dx12Gl_glGenTextures)},
    {"glDeleteTextures", Fn(&Dx12Gl_glDeleteTextures)},
    {"glBindTexture", Fn(&Dx12Gl_glBindTexture)},
    {"glTexImage2D", Fn(&Dx12Gl_glTexImage2D)},
    {"glTexParameteri", Fn(&Dx12Gl_glTexParameteri)},
    {"glTexParameterf", Fn(&Dx12Gl_glTexParameterf)},
};

// One line of the table that Dx12Gl_FillFormatMap copies into the format map.
struct SFormatRow
{
  uint32_t gl;
  DXGI_FORMAT dxgi;
  // The unit is a texel for plain formats and a 4x4 block for the BC ones. A 256x256 image in
  // 0x8058 takes 256 * 256 * 4 = 262144 bytes; in 0x83F1 it is 64 * 64 blocks of 8 bytes, 32768 in
  // all.
  uint32_t bytes;
};

// GL internal formats and what stores them. Three-component formats widen to four components
// (3 bytes per source texel); the packed depth-stencil format is 8 bytes per texel in Direct3D.
constexpr SFormatRow kFormats[] = {
    {0x8229, DXGI_FORMAT_R8_UNORM, 1},           {0x8232, DXGI_FORMAT_R8_UINT, 1},
    {0x8231, DXGI_FORMAT_R8_SINT, 1},            {0x822B, DXGI_FORMAT_R8G8_UNORM, 2},
    {0x8238, DXGI_FORMAT_R8G8_UINT, 2},          {0x8237, DXGI_FORMAT_R8G8_SINT, 2},
    {0x8051, DXGI_FORMAT_R8G8B8A8_UNORM, 3},     {0x8D7D, DXGI_FORMAT_R8G8B8A8_UINT, 3},
    {0x8D8F, DXGI_FORMAT_R8G8B8A8_SINT, 3},      {0x8058, DXGI_FORMAT_R8G8B8A8_UNORM, 4},
    {0x8D7C, DXGI_FORMAT_R8G8B8A8_UINT, 4},      {0x8D8E, DXGI_FORMAT_R8G8B8A8_SINT, 4},
    {0x881A, DXGI_FORMAT_R16G16B16A16_FLOAT, 8}, {0x8D76, DXGI_FORMAT_R16G16B16A16_UINT, 8},
    {0x8D88, DXGI_FORMAT_R16G16B16A16_SINT, 8},  {0x8234, DXGI_FORMAT_R16_UINT, 2},
    {0x8233, DXGI_FORMAT_R16_SINT, 2},           {0x822D, DXGI_FORMAT_R16_FLOAT, 2},
    {0x823A, DXGI_FORMAT_R16G16_UINT, 4},        {0x8239, DXGI_FORMAT_R16G16_SINT, 4},
    {0x822F, DXGI_FORMAT_R16G16_FLOAT, 4},       {0x88F0, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8},
    {0x8236, DXGI_FORMAT_R32_UINT, 4},           {0x8235, DXGI_FORMAT_R32_SINT, 4},
    {0x822E, DXGI_FORMAT_R32_FLOAT, 4},          {0x823C, DXGI_FORMAT_R32G32_UINT, 8},
    {0x823B, DXGI_FORMAT_R32G32_SINT, 8},        {0x8230, DXGI_FORMAT_R32G32_FLOAT, 8},
    {0x8D70, DXGI_FORMAT_R32G32B32A32_UINT, 16}, {0x8D82, DXGI_FORMAT_R32G32B32A32_SINT, 16},
    {0x8814, DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {0x83F1, DXGI_FORMAT_BC1_UNORM, 8},
    {0x83F2, DXGI_FORMAT_BC2_UNORM, 16},         {0x83F3, DXGI_FORMAT_BC3_UNORM, 16},
};

// Walks the table from the start and compares whole names, case included; the first match wins. A
// null or empty name finds nothing. The cost grows with the table, so a looked-up pointer is worth
// keeping.
void* FindEntry(const SEntry* table, size_t count, const char* name)
{
  if (!name || !*name)
    return nullptr;
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, name) == 0)
      return table[i].function;
  return nullptr;
}
} // namespace

// Must run before Dx12Gl_FindFormat can answer for these formats. It writes two fields of each
// entry and leaves the others alone, and running it again stores the same values.
void Dx12Gl_FillFormatMap()
{
  for (const SFormatRow& row : kFormats)
  {
    SDx12GlFormatInfo& info = Dx12Gl_LookupFormat(row.gl);
    info.dxgiFormat = row.dxgi;
    info.bytesPerUnit = row.bytes;
  }
}

// Keeps the pointer and does not copy the table, so the host's structure must outlive any logging.
// Null turns logging off.
void Dx12Gl_SetHostApi(const SZorvaneHostApi* host)
{
  s_host = host;
}

// Takes printf arguments, formats them here and hands the host a finished string.
void Dx12Gl_LogError(const char* format, ...)
{
  // Longer messages are cut to 511 characters; vsnprintf still ends them with a zero.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (!s_host || !s_host->HostApi_LogPrintf)
    return;
  // The host formats again: a '%' inside the text (a serializer's message) must stay a '%'.
  std::string escaped;
  // Doubles each percent sign: "100% done" becomes "100%% done", which the host's own formatting
  // turns back into "100% done". Without this the host would look for arguments that were not
  // passed.
  for (const char* p = text; *p; ++p)
  {
    escaped += *p;
    if (*p == '%')
      escaped += '%';
  }
  s_host->HostApi_LogPrintf(2, escaped.c_str());
}

// Adds an empty entry when the format is not in the map, so it suits filling the map. After such a
// call Dx12Gl_FindFormat finds that format too, even if nobody filled it in.
SDx12GlFormatInfo& Dx12Gl_LookupFormat(uint32_t glInternalFormat)
{
  return s_formats[glInternalFormat];
}

// Asks without adding: null means the format has no entry, and the caller must test for it.
const SDx12GlFormatInfo* Dx12Gl_FindFormat(uint32_t glInternalFormat)
{
  const auto found = s_formats.find(glInternalFormat);
  return found == s_formats.end() ? nullptr : &found->second;
}

// Looks among the implemented names first, then among the ignored ones. A result other than null
// therefore does not prove that the call does any work: "glDispatchCompute" yields
// Dx12Gl_IgnoredEntry. GL 1.1 names such as "glFlush" give null here and belong to
// Dx12Gl_GetCoreProcAddress.
void* Dx12Gl_GetProcAddress(const char* name)
{
  if (void* f = FindEntry(kExtensionEntries, std::size(kExtensionEntries), name))
    return f;
  // FindEntry accepts a null name, but the strcmp in the loop below does not.
  if (!name)
    return nullptr;
  // These names share one function without parameters, though callers pass arguments. That relies
  // on a calling convention in which the caller cleans up, as on 64-bit Windows.
  for (const char* ignored : kIgnoredNames)
    if (std::strcmp(ignored, name) == 0)
      return Fn(&Dx12Gl_IgnoredEntry);
  return nullptr;
}

// Answers from the GL 1.1 table alone; an extension name gives null.
void* Dx12Gl_GetCoreProcAddress(const char* name)
{
  return FindEntry(kCoreEntries, std::size(kCoreEntries), name);
}

// Returns the first adapter, in the factory's order, that can run Direct3D 12 at feature level
// 11_0, or null if none can. The caller owns the returned reference. With allowSoftware false,
// software adapters are passed over.
CDxgiAdapter* Dx12Gl_PickAdapter(CDxgiFactory* factory, bool allowSoftware)
{
  // The factory has one adapter order, so the preference walk and the plain walk are one loop.
  CDxgiAdapter* adapter = nullptr;
  // The walk ends at the first index that does not answer S_OK, which is normally the one past the
  // last adapter.
  for (uint32_t i = 0; factory->EnumAdapterByGpuPreference(i, DXGI_GPU_PREFERENCE_UNSPECIFIED, &adapter) == S_OK;
       ++i)
  {
    SDxgiAdapterDesc1 desc;
    // GetDesc1 must come first, as the flags hold nothing until it succeeds. The null output
    // pointer asks whether a device could be created without keeping one; Direct3D answers that
    // with S_FALSE, which SUCCEEDED accepts and a comparison with S_OK would reject.
    const bool usable = SUCCEEDED(adapter->GetDesc1(&desc)) &&
                        (allowSoftware || !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) &&
                        SUCCEEDED(adapter->CreateD3D12Device(D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, nullptr));
    if (usable)
      return adapter;
    // Each enumerated adapter arrives with a reference, so a rejected one must be released before
    // the next call overwrites the pointer.
    adapter->Release();
    adapter = nullptr;
  }
  return nullptr;
}

// Zero reads as "no such object" for the glIs names, as no handle for glGetHandleARB and as
// GL_FALSE for glUnmapBufferARB. The answer is the same without a current context, where
// Dx12Gl_BeginFrame also sets the error word.
uint32_t Dx12Gl_ZeroResultEntry()
{
  Dx12Gl_BeginFrame();
  return 0;
}

// Even an ignored call can thus open the command list or, without a current context, leave an
// invalid-operation error behind.
void Dx12Gl_IgnoredEntry()
{
  Dx12Gl_BeginFrame();
}
