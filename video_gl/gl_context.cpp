// Device creation and release, the extension load, the built-in programs and the viewport.
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"

#include <algorithm>

SGfxRenderer g_gfx;

namespace
{
constexpr int32_t kDefaultMaxTextureSize = 4096;
constexpr int32_t kWhiteSize = 16;
constexpr int32_t kHdrTargetFormat = 21; // R16G16B16A16_FLOAT

bool BuildBuiltinPair(std::shared_ptr<CGfxShaderPair>& slot, EGfxBuiltinShader vertex, EGfxBuiltinShader pixel)
{
  const SGfxShaderSource v = GfxBackend_GetBuiltinShader(vertex);
  const SGfxShaderSource p = GfxBackend_GetBuiltinShader(pixel);
  return GfxVideo_BuildShaderPair(slot, v.data, v.length, p.data, p.length, true);
}

int32_t QueryInt(GLenum what, int32_t fallback)
{
  GLint value = fallback;
  g_gl.glGetIntegerv(what, &value);
  return value;
}

void MakeWhiteTexture()
{
  if (g_gfx.whiteTextureMade)
    return;
  const std::vector<uint8_t> white(kWhiteSize * kWhiteSize * 4, 255);
  g_gl.glGenTextures(1, &g_gfx.whiteTexture);
  GfxVideo_BindTexture(0, g_gfx.whiteTexture);
  g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWhiteSize, kWhiteSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  g_gfx.whiteTextureMade = true;
}

bool ProvideHdrInfo(void* out, const char*, int32_t, void*)
{
  float* value = static_cast<float*>(out);
  value[0] = g_gfx.hdrGamma;
  value[1] = g_gfx.hdrScale;
  value[2] = 0.0f;
  value[3] = 0.0f;
  return true;
}

void BuildHdrOutput()
{
  if (!BuildBuiltinPair(g_gfx.hdrProgram, EGfxBuiltinShader::HdrVertex, EGfxBuiltinShader::HdrPixel))
  {
    g_gfx.hdrProgram.reset();
    return;
  }
  const SGfxUniformProvider hdrInfo = {"hdrInfo", 0, ProvideHdrInfo, nullptr, -1};
  g_gfx.hdrProgram->SetUniformProviders(&hdrInfo, 1);
  g_gfx.hdrTarget = std::make_shared<CGfxFBO>(kHdrTargetFormat);
}

bool LoadExtensions(bool forceCompat)
{
  const GfxProcLoader loader = GfxBackend_GetContextOps().getProcAddress;
  g_gfx.maxTextureSize = QueryInt(GL_MAX_TEXTURE_SIZE, kDefaultMaxTextureSize);
  g_gfx.imageUnitCount = 1;
  g_gfx.caps = SGfxCaps{};
  MakeWhiteTexture();
  if (!GfxVideo_ReadExtensionList(reinterpret_cast<const char*>(g_gl.glGetString(GL_EXTENSIONS))))
  {
    GfxHost_Log(2, "Failed to query GL_EXTENSIONS.\n");
    return false;
  }
  SGfxCapsQuery query;
  query.loader = loader;
  query.forceCompat = forceCompat;
  // Drivers without the shader extensions reject these names and leave the values at 0.
  query.maxImageUnits = QueryInt(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 0);
  query.maxTexCoords = QueryInt(GL_MAX_TEXTURE_COORDS_ARB, 0);
  query.maxVertexAttribs = QueryInt(GL_MAX_VERTEX_ATTRIBS_ARB, 0);
  if (g_gl.glGetError)
    g_gl.glGetError();
  g_gfx.caps = GfxCaps_DeriveBase(query, &g_gfx.imageUnitCount);
  g_gfx.vertexAttribCount = query.maxVertexAttribs;
  bool shadersValid = false;
  if (g_gfx.caps.shaders)
    shadersValid =
        BuildBuiltinPair(g_gfx.defaultProgram, EGfxBuiltinShader::DefaultVertex, EGfxBuiltinShader::DefaultPixel);
  GfxCaps_DeriveTargets(g_gfx.caps, shadersValid, g_gfx.floatWindow, loader);
  if (!g_gfx.caps.shaders)
    g_gfx.imageUnitCount = 1;
  if (g_gfx.caps.hdr)
    BuildHdrOutput();
  if (g_gfx.caps.shaders)
  {
    g_gfx.attribEnabled.assign(static_cast<size_t>(std::max(g_gfx.vertexAttribCount, 0)), 0);
    GfxVideo_SelectProgram(g_gfx.defaultProgram);
  }
  // A new device starts with culling off, as GL does. The Direct3D 12 layer starts with it on,
  // which culled the UI of frames drawn before the first machine picture set it.
  g_gl.glDisable(GL_CULL_FACE);
  return true;
}

void CreateContext(bool hdrOutput, bool gpuSync)
{
  const SGfxContextOps& ops = GfxBackend_GetContextOps();
  g_gfx.singleBuffered = gpuSync;
  g_gfx.floatWindow = false;
  g_gfx.context =
      ops.createContext(g_gfx.window, !(gpuSync && kGfxBackend.frontBufferForGpuSync), hdrOutput, &g_gfx.floatWindow);
  if (!g_gfx.context || !GlApi_Load(g_gl, ops.getProcAddress))
    return;
  if (gpuSync && kGfxBackend.frontBufferForGpuSync && g_gl.glDrawBuffer)
    g_gl.glDrawBuffer(GL_FRONT);
  g_gfx.contextOk = true;
  // A new context starts with the driver's interval, so the next viewport call sets it again.
  g_gfx.swapIntervalKnown = false;
  int32_t width = 0, height = 0;
  ops.getClientSize(g_gfx.window, &width, &height);
  g_gfx.width = std::max(width, 1);
  g_gfx.height = std::max(height, 1);
  g_gfx.projScaleX = g_gfx.projScaleY = 1.0f;
  g_gfx.scaledProjDirty = g_gfx.scalingOn;
  g_gfx.scalingOn = false;
  g_gfx.mvpDirty = true;
  g_gl.glViewport(0, 0, g_gfx.width, g_gfx.height);
}

void ReleaseContext()
{
  g_gfx.currentProgram.reset();
  g_gfx.programDirty = false;
  g_gfx.boundVertexBuffer = 0;
  g_gfx.hdrTarget.reset();
  g_gfx.defaultProgram.reset();
  g_gfx.hdrProgram.reset();
  GfxVideo_DeleteTexture(g_gfx.whiteTexture);
  g_gfx.whiteTexture = 0;
  g_gfx.whiteTextureMade = false;
  GfxVideo_ReleaseStreamBuffers();
  g_gfx.attribEnabled.clear();
  if (g_gfx.context)
    GfxBackend_GetContextOps().deleteContext(g_gfx.window, g_gfx.context);
  g_gfx.context = nullptr;
  g_gfx.contextOk = false;
  g_gfx.caps = SGfxCaps{};
  GfxVideo_ResetTextureUnits();
  GlApi_Load(g_gl, nullptr);
}
} // namespace

bool GfxVideo_CreateDevice(bool forceCompat, bool hdrOutput, bool gpuSync)
{
  if (!g_gfx.window)
    return false;
  if (g_gfx.deviceExists)
    GfxVideo_DestroyDevice();
  if (forceCompat && !kGfxBackend.clientArrays)
  {
    // The compatibility device draws from client-side arrays without programs; forcing it here
    // would leave every picture blank, so the shader device is made instead.
    GfxHost_Log(1, "forceCompat does not apply to this renderer; it is ignored.\n");
    forceCompat = false;
  }
  CreateContext(hdrOutput, gpuSync);
  if (!g_gfx.contextOk || !LoadExtensions(forceCompat))
  {
    GfxHost_Log(2, "%s", kGfxBackend.deviceFailText);
    GfxVideo_DestroyDevice();
    return false;
  }
  GfxBackend_GetContextOps().makeCurrent(g_gfx.window, g_gfx.context);
  g_gfx.drawMode = 0;
  GfxUI_BuildPrograms();
  g_gl.glDepthFunc(GL_LEQUAL);
  g_gfx.deviceExists = true;
  return true;
}

void GfxVideo_DestroyDevice()
{
  // The effect's programs, targets and buffers die with the context; the host loads it again on
  // the next device.
  GfxVideo_FreeEffect();
  GfxVideo_ReleaseBatches();
  g_gfx.fontPages = nullptr;
  g_gfx.fontPageCount = 0;
  GfxUI_Release();
  GfxVideo_ReleaseFrame();
  ReleaseContext();
  g_gfx.deviceExists = false;
}

void GfxVideo_ApplyOutputViewport()
{
  // The output (back buffer, or the HDR target at its size) is the viewport's size here, so a GL
  // bottom edge at y is a top edge at height - (y + height): the picture lands where OpenGL puts it.
  const int32_t y =
      kGfxBackend.viewportFromTop ? g_gfx.height - (g_gfx.viewportY + g_gfx.height) : g_gfx.viewportY;
  g_gl.glViewport(g_gfx.viewportX, y, g_gfx.width, g_gfx.height);
}

void GfxVideo_SetViewport(int32_t width, int32_t height, bool vsync, float x, float y, float scaleX, float scaleY)
{
  const SGfxContextOps& ops = GfxBackend_GetContextOps();
  g_gfx.viewportX = static_cast<int32_t>(x + 0.5f);
  g_gfx.viewportY = static_cast<int32_t>(y + 0.5f);
  if (width < 0 || height < 0)
  {
    int32_t clientW = 0, clientH = 0;
    if (g_gfx.window)
      ops.getClientSize(g_gfx.window, &clientW, &clientH);
    width = width < 0 ? clientW : width;
    height = height < 0 ? clientH : height;
  }
  g_gfx.width = std::max(width, 1);
  g_gfx.height = std::max(height, 1);
  g_gfx.projScaleX = scaleX;
  g_gfx.projScaleY = scaleY;
  const bool scaling = scaleX != 1.0f || scaleY != 1.0f;
  // Rebuilt whenever the scale is set: a new scale with scaling already on must not keep the old one.
  g_gfx.scaledProjDirty = true;
  g_gfx.scalingOn = scaling;
  g_gfx.mvpDirty = true;
  if (g_gfx.contextOk && ops.setOutputSize)
    ops.setOutputSize(g_gfx.context, g_gfx.width, g_gfx.height);
  if (g_gfx.contextOk)
    GfxVideo_ApplyOutputViewport();
  const uint8_t interval = vsync ? 1 : 0;
  if (g_gfx.swapIntervalKnown && interval == g_gfx.lastSwapInterval)
    return;
  if (g_gfx.contextOk && ops.setSwapInterval)
    ops.setSwapInterval(g_gfx.window, interval);
  g_gfx.swapIntervalKnown = true;
  g_gfx.lastSwapInterval = interval;
}
