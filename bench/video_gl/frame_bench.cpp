// Displayed frames through the GL renderer in a 1920 x 1080 window (vsync off), built once over
// OpenGL and once over the GL-on-D3D12 layer (lavapipe) as two programs: a
// 320 x 240 machine frame uploaded, drawn scaled and presented; a UI pass of 2,000 glyphs; and the
// same glyphs over the frame run through a 10-pass screen effect.
// Run with SDL_VIDEODRIVER=offscreen on a machine without a display. The reported real time is
// the time per frame.
#include "platform/window.h"
#include "plugin_api/host_api.h"
#include "plugin_api/plugin_api.h"
#include "plugin_api/screen_fx.h"
#include "tools/zorv_dxasm/dxasm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr int32_t kWindowW = 1920;
constexpr int32_t kWindowH = 1080;
constexpr uint32_t kFrameW = 320;
constexpr uint32_t kFrameH = 240;

// A window and an open device, or a skipped benchmark (false).
bool OpenDevice(benchmark::State& state, SPlatWindow** window, SZorvanePluginRecord& record,
                const SZorvaneHostApi* host = nullptr)
{
  // The layer's Vulkan driver: Mesa's CPU one, as in the tests.
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  if (!ZorvanePlugin_Init(&record, host))
  {
    state.SkipWithError("the plug-in did not start");
    return false;
  }
  SPlatWindowDesc desc;
  desc.utf8Title = "video_gl bench";
  desc.width = kWindowW;
  desc.height = kWindowH;
  // Only the OpenGL build draws through the window's own GL surface.
  desc.flags = record.VideoPlugin_GetRendererKind() == kRendererKindOpenGL ? PlatWindow_OpenGL : 0;
  std::string error;
  *window = Plat_CreateWindow(desc, &error);
  if (!*window)
  {
    state.SkipWithError(("no window: " + error).c_str());
    return false;
  }
  record.Plugin_SetWindow(*window, nullptr, nullptr);
  if (!record.VideoPlugin_CreateDevice(false, false, false))
  {
    state.SkipWithError("no device");
    Plat_DestroyWindow(*window);
    return false;
  }
  record.VideoPlugin_SetViewport(kWindowW, kWindowH, false, 0, 0, 1, 1);
  return true;
}

void CloseDevice(SPlatWindow* window, SZorvanePluginRecord& record)
{
  record.VideoPlugin_Finish();
  record.VideoPlugin_DestroyDevice();
  Plat_DestroyWindow(window);
}

// 2,000 glyphs of 12 x 16 UI units in rows of 80, taking turns over pageCount glyph pages.
std::vector<SDrawChar> GlyphScreen(int32_t pageCount)
{
  std::vector<SDrawChar> glyphs(2000);
  for (size_t i = 0; i < glyphs.size(); ++i)
  {
    SDrawChar& g = glyphs[i];
    g = SDrawChar{};
    g.x = static_cast<float>(i % 80) * 12.0f;
    g.y = static_cast<float>(i / 80) * 16.0f;
    g.w = 12.0f;
    g.h = 16.0f;
    g.u1 = g.v1 = 0.05f;
    g.r = g.g = g.b = g.a = 1.0f;
    g.textureIndex = static_cast<int32_t>(i % static_cast<size_t>(pageCount));
  }
  return glyphs;
}

void BM_UploadDrawPresent(benchmark::State& state)
{
  SPlatWindow* window = nullptr;
  SZorvanePluginRecord record{};
  if (!OpenDevice(state, &window, record))
    return;
  std::vector<uint8_t> frame(kFrameW * kFrameH * 4);
  // 4:3 picture centred in the window, as the host places it.
  const float rect[4] = {240.0f, 0.0f, 1440.0f, 1080.0f};
  uint32_t tick = 0;
  for (auto _ : state)
  {
    // A changing picture, so no driver can skip the upload.
    for (size_t i = 0; i < frame.size(); i += 4)
      frame[i] = static_cast<uint8_t>(i + tick);
    ++tick;
    record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, 0);
    record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    record.VideoPlugin_DrawFrame(rect, 0);
    record.VideoPlugin_Present();
  }
  CloseDevice(window, record);
}
BENCHMARK(BM_UploadDrawPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screen of text: 2,000 glyphs of 12 x 16 UI units spread over two glyph pages, drawn through
// the font program and presented.
void BM_TwoThousandGlyphs(benchmark::State& state)
{
  SPlatWindow* window = nullptr;
  SZorvanePluginRecord record{};
  if (!OpenDevice(state, &window, record))
    return;
  const std::vector<uint8_t> field(256 * 256, 200);
  SGfxTextureHandle* pages[2] = {};
  for (SGfxTextureHandle*& page : pages)
    record.VideoPlugin_CreateTexture(&page, field.data(), kTextureTypeR8, 256, 256, 1, kTextureFlagCoverage);
  const std::vector<SDrawChar> glyphs = GlyphScreen(2);
  for (auto _ : state)
  {
    record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    record.VideoPlugin_BeginUIPass(pages, 2, 1.0f);
    record.VideoPlugin_DrawSpriteList(glyphs.data(), static_cast<uint32_t>(glyphs.size()));
    record.VideoPlugin_EndUIPass();
    record.VideoPlugin_Present();
  }
  for (SGfxTextureHandle* page : pages)
    record.VideoPlugin_DestroyTexture(page);
  CloseDevice(window, record);
}
BENCHMARK(BM_TwoThousandGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The effect's shader files, served by a minimal host: "v" is the vertex stage, "p" the pixel stage,
// which mixes the previous pass with a little of the machine picture; "vd" and "pd" are the same
// stages for the Direct3D 12 build (the shipped effects' pass quad, and the mix assembled here).
constexpr char kEffectVertex[] = R"(#version 140
in vec3 attribPos;
in vec2 attribUV;
uniform mat4 mvp;
out vec2 uv;
void main() { gl_Position = mvp * vec4(attribPos, 1.0); uv = attribUV; }
)";
constexpr char kEffectPixel[] = R"(#version 140
uniform sampler2D previous;
uniform sampler2D screen;
in vec2 uv;
out vec4 fragColour;
void main() { fragColour = mix(texture(previous, uv), texture(screen, uv), 0.125); }
)";

constexpr char kEffectPixelAsm[] = R"(ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _previous_sampler
dcl_sampler s1, mode_default ; _screen_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; previous
dcl_resource_texture2d (float,float,float,float) t1 ; screen
dcl_input_ps linear v0.xy ; TEXCOORD0
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v0.xyxx, t0.xyzw, s0
sample r1.xyzw, v0.xyxx, t1.xyzw, s1
add r1.xyzw, r1.xyzw, -r0.xyzw
mad o0.xyzw, r1.xyzw, l(0.125, 0.125, 0.125, 0.125), r0.xyzw
ret
)";

std::string s_vertexDxbc;
std::string s_pixelDxbc;

// The Direct3D 12 stages; false (with the reason) when either cannot be had.
bool LoadDxbcStages(std::string* error)
{
  std::ifstream quad(ZORV_SHIPPED_PROGRAM_DIR "/Data/ScreenEffects/Scanlines/quad_vs.dxbc", std::ios::binary);
  s_vertexDxbc.assign(std::istreambuf_iterator<char>(quad), std::istreambuf_iterator<char>());
  if (s_vertexDxbc.empty())
    return (*error = "the shipped pass quad is missing", false);
  SDxAsmProgram program;
  if (!DxAsm_Assemble(kEffectPixelAsm, &program, error))
    return false;
  const std::vector<uint8_t> container = DxAsm_WriteContainer(program, nullptr);
  s_pixelDxbc.assign(container.begin(), container.end());
  return true;
}

std::string_view EffectFile(const char16_t* path)
{
  const bool dxbc = path[0] != 0 && path[1] == u'd';
  if (path[0] == u'v')
    return dxbc ? std::string_view(s_vertexDxbc) : std::string_view(kEffectVertex);
  return dxbc ? std::string_view(s_pixelDxbc) : std::string_view(kEffectPixel);
}

uint64_t EffectFileSize(const char16_t* path)
{
  return EffectFile(path).size();
}

uint64_t EffectReadFile(void* dst, uint64_t max, const char16_t* path)
{
  const std::string_view file = EffectFile(path);
  const uint64_t n = std::min<uint64_t>(max, file.size());
  std::memcpy(dst, file.data(), n);
  return n;
}

SHostBuffer* EffectPathDir(SHostBuffer* out, const char16_t*)
{
  *out = SHostBuffer{};
  return out;
}

SHostBuffer* EffectPreprocess(SHostBuffer* out, const char* source, const std::u16string&)
{
  const size_t bytes = std::strlen(source) + 1;
  out->data = std::malloc(bytes);
  std::memcpy(out->data, source, bytes);
  out->size = static_cast<uint32_t>(bytes);
  out->alloc = [](uint64_t n) { return std::malloc(n); };
  out->release = std::free;
  return out;
}

SScreenFXStack TenPassEffect()
{
  SScreenFXStack stack;
  for (int i = 0; i < 10; ++i)
  {
    SScreenFXPass pass;
    pass.vertexGLSL = u"v";
    pass.pixelGLSL = u"p";
    pass.vertexDXBC = u"vd";
    pass.pixelDXBC = u"pd";
    // Intermediate passes at the machine picture's size; the last one fills the picture area.
    pass.sizeTypeX = pass.sizeTypeY = 0;
    SScreenFXTextureProvider previous;
    previous.name = "previous";
    previous.source = 1;
    SScreenFXTextureProvider screen;
    screen.name = "screen";
    screen.source = 0;
    pass.textureProviders = {previous, screen};
    SScreenFXDataBlock loose;
    loose.type = 1;
    SScreenFXDataProvider mvp;
    mvp.name = "mvp";
    mvp.type = 8;
    mvp.source = 2;
    loose.providers.push_back(mvp);
    pass.dataBlocks.push_back(loose);
    stack.passes.push_back(pass);
  }
  return stack;
}

// One displayed frame: the machine picture through a 10-pass effect, then 2,000 glyphs over it.
void BM_GlyphsOverTenPassEffect(benchmark::State& state)
{
  SZorvaneHostApi host{};
  host.HostApi_GetFileSize = EffectFileSize;
  host.HostApi_ReadFile = EffectReadFile;
  host.HostApi_GetPathDir = EffectPathDir;
  host.HostApi_PreprocessShader = EffectPreprocess;
  SPlatWindow* window = nullptr;
  SZorvanePluginRecord record{};
  if (!OpenDevice(state, &window, record, &host))
    return;
  std::string error;
  if (record.VideoPlugin_GetRendererKind() == kRendererKindD3D12 && !LoadDxbcStages(&error))
  {
    state.SkipWithError(("no Direct3D 12 stages: " + error).c_str());
    CloseDevice(window, record);
    return;
  }
  SScreenFXStack effect = TenPassEffect();
  if (!record.VideoPlugin_LoadEffect(&effect, false))
  {
    state.SkipWithError("the effect did not load");
    CloseDevice(window, record);
    return;
  }
  const std::vector<uint8_t> field(256 * 256, 200);
  SGfxTextureHandle* page = nullptr;
  record.VideoPlugin_CreateTexture(&page, field.data(), kTextureTypeR8, 256, 256, 1, kTextureFlagCoverage);
  const std::vector<SDrawChar> glyphs = GlyphScreen(1);
  std::vector<uint8_t> frame(kFrameW * kFrameH * 4, 0x80);
  const float rect[4] = {240.0f, 0.0f, 1440.0f, 1080.0f};
  for (auto _ : state)
  {
    record.VideoPlugin_UploadFrame(frame.data(), kFrameW, kFrameH, 0, 0);
    record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    record.VideoPlugin_DrawFrame(rect, 0);
    record.VideoPlugin_BeginUIPass(&page, 1, 1.0f);
    record.VideoPlugin_DrawSpriteList(glyphs.data(), static_cast<uint32_t>(glyphs.size()));
    record.VideoPlugin_EndUIPass();
    record.VideoPlugin_Present();
  }
  record.VideoPlugin_FreeEffect();
  record.VideoPlugin_DestroyTexture(page);
  CloseDevice(window, record);
}
BENCHMARK(BM_GlyphsOverTenPassEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
