// Screen effects built from hand-made stacks, run over uploaded frames and read back from the window.
#include "video_gl/tests/gl_test_support.h"

#include "base/utf.h"
#include "host/effects/screen_fx.h"
#include "plugin_api/host_api.h"
#include "tools/zorv_dxasm/dxasm.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_effect.h"
#include "video_gl/gl_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace
{
using Pixel = std::array<int, 4>;

// Shader files the test host serves: in-memory texts by path, else the disk.
std::map<std::u16string, std::string> s_files;
// Counts the GL_FRAMEBUFFER_SRGB enables that pass through CountingEnable. SetUp zeroes it, and
// TargetFormatsFollowForceHdrAndSrgb zeroes it again just before the frame it measures.
int s_srgbEnables = 0;
// The table's own glEnable entry, saved by SpyOnEnable before CountingEnable takes its place. It
// stays null until the first spy, so CountingEnable must not be called before then.
decltype(g_gl.glEnable) s_realEnable = nullptr;

// Stands in for g_gl.glEnable and hands each call on after counting, so the picture drawn under
// the spy is the same as without it.
void CountingEnable(GLenum cap)
{
  if (cap == GL_FRAMEBUFFER_SRGB)
    ++s_srgbEnables;
  s_realEnable(cap);
}

// Looks in s_files first, so an in-memory text hides a disk file of the same path. The disk
// fallback is what lets kQuadVertexDxbc, a shipped file, be read through the same host entries as
// the generated stages.
bool FileText(const char16_t* path, std::string* text)
{
  const auto it = s_files.find(path);
  if (it != s_files.end())
  {
    *text = it->second;
    return true;
  }
  return GlTest_ReadDiskFile(path, text);
}

// Reads the whole text just to measure it. A file that cannot be read and an empty file both give
// 0, so the two look the same to a caller that asks only for the size.
uint64_t TestFileSize(const char16_t* path)
{
  std::string text;
  return FileText(path, &text) ? text.size() : 0;
}

// Returns the number of bytes copied, or 0 when the file cannot be read. The data goes out as raw
// bytes with no terminator added.
uint64_t TestReadFile(void* dst, uint64_t max, const char16_t* path)
{
  std::string text;
  if (!FileText(path, &text))
    return 0;
  // A buffer smaller than the file gets the first `max` bytes: with max 100 and a text of 250
  // bytes, 100 are copied and 100 is returned.
  const size_t n = std::min<size_t>(max, text.size());
  std::memcpy(dst, text.data(), n);
  return n;
}

// Script values: "half" is (0.5, 0.25, 0.75, 1) as floats; any other name is left as the renderer gave it.
void TestEffectValue(void* out, const std::string& name, uint32_t type)
{
  // The copy below takes the smaller of the type's size and these 16 bytes. A type larger than a
  // float4 therefore keeps its remaining bytes as they were, and nothing is read past the array.
  const float half[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  if (name == "half")
    std::memcpy(out, half, std::min<uint32_t>(GfxEffect_TypeSize(static_cast<int32_t>(type)), sizeof(half)));
}

// Takes the common test host and replaces the entries an effect load and run go through: file size
// and contents, the path's folder, the shader text step and script values.
SZorvaneHostApi MakeEffectHost()
{
  SZorvaneHostApi host = GlTest_Host();
  host.HostApi_GetFileSize = TestFileSize;
  host.HostApi_ReadFile = TestReadFile;
  host.HostApi_GetPathDir = GlTest_PathDir;
  host.HostApi_PreprocessShader = GlTest_PassThroughShader;
  host.HostApi_GetEffectValue = TestEffectValue;
  return host;
}

// Lives for the whole run because each SetUp passes its address to GfxHost_SetApi. TearDown puts
// the common host back.
const SZorvaneHostApi s_effectHost = MakeEffectHost();

// The vertex stage shared by the passes Pass() builds. Its uniform must stay named "mvp", since
// that is the name of the matrix provider Pass() adds; with another name the matrix would not
// reach the quad.
constexpr char kVertex[] = R"(#version 140
in vec3 attribPos;
in vec2 attribUV;
uniform mat4 mvp;
out vec2 uv;
void main() { gl_Position = mvp * vec4(attribPos, 1.0); uv = attribUV; }
)";

// GLSL wants #version ahead of any other code, so Pass() puts this first and a test's own
// declarations after it. Test bodies rely on the names `uv` and `fragColour`.
constexpr char kPixelPrelude[] = "#version 140\nin vec2 uv;\nout vec4 fragColour;\n";

// Names the file by the number of entries already held: with three stored, the next is
// mem/shader3.glsl. Entries are not removed between tests, and AddPixelDxbc counts in the same
// map, so a path is not used twice.
std::u16string AddFile(const std::string& text)
{
  const std::u16string path = u"mem/shader" + Utf_ToUtf16(std::to_string(s_files.size())) + u".glsl";
  s_files[path] = text;
  return path;
}

// Fills in the fields most providers need; refIndex, refName and inlineData keep their defaults
// until a caller sets them. The table in ProviderValuesReachTheShader pairs many of the source
// numbers with the value they supply.
SScreenFXDataProvider Provider(const char* name, int32_t type, int32_t source, int32_t offset = 0)
{
  SScreenFXDataProvider p;
  p.name = name;
  p.type = type;
  p.source = source;
  p.offset = offset;
  return p;
}

// A constant float4 carried by the provider itself. Components left out are zero, so Inline("a",
// 0.25f) reaches the shader as (0.25, 0, 0, 0).
SScreenFXDataProvider Inline(const char* name, float a, float b = 0, float c = 0, float d = 0)
{
  SScreenFXDataProvider p = Provider(name, 6, 17);
  p.inlineData[0] = a;
  p.inlineData[1] = b;
  p.inlineData[2] = c;
  p.inlineData[3] = d;
  return p;
}

// Type 1 with an empty name is the block of loose uniforms that Pass() makes. Type 0 is a uniform
// buffer, whose name must match the block's name in the shader text.
SScreenFXDataBlock Block(uint32_t type, const char* name, std::vector<SScreenFXDataProvider> providers)
{
  SScreenFXDataBlock b;
  b.type = type;
  b.name = name;
  b.providers = std::move(providers);
  return b;
}

// As the tests use it, source 0 is the screen picture, 1 the output of the pass before (the screen
// for the first pass), 2 the pass numbered refIndex and 3 the stack texture numbered refIndex.
// `alt` picks the other buffer of a pass that keeps two.
SScreenFXTextureProvider Sampler(const char* name, int32_t source, int32_t refIndex = -1, bool alt = false)
{
  SScreenFXTextureProvider t;
  t.name = name;
  t.source = source;
  t.refIndex = refIndex;
  t.altBuffer = alt;
  return t;
}

// The Direct3D 12 build's passes: the shipped effects' pass quad for the vertex stage (its matrix
// is "mvp", as here), and a pixel stage assembled from shader model 5 text, which gets the
// texture coordinate in v0.xy and writes o0 (a pixel's window position, where asked for, in v1.xy).
const std::u16string kQuadVertexDxbc =
    Utf_ToUtf16(ZORV_SHIPPED_PROGRAM_DIR "/Data/ScreenEffects/Scanlines/quad_vs.dxbc");

// Assembles the stage and files the container under a new in-memory path. Pass() calls this
// whichever build is running, so a mistake in the assembly text also fails the tests of the OpenGL
// build.
std::u16string AddPixelDxbc(const std::string& text)
{
  // The input and output registers are declared here and "ret" is appended, so `text` holds just
  // further declarations followed by instructions. Declaring v0 or o0 again in a test would repeat
  // these lines.
  const std::string source = "ps_5_0\n"
                             "dcl_globalFlags refactoringAllowed\n"
                             "dcl_input_ps linear v0.xy ; TEXCOORD0\n"
                             "dcl_output o0.xyzw ; SV_Target0\n" +
                             text + "ret\n";
  SDxAsmProgram program;
  std::string error;
  if (!DxAsm_Assemble(source, &program, &error))
  {
    // ADD_FAILURE marks the test as failed but lets it go on. The path returned is not in s_files,
    // so the load that follows finds no in-memory stage under it.
    ADD_FAILURE() << "the pixel stage does not assemble: " << error << "\n" << source;
    return u"mem/unassembled.dxbc";
  }
  const std::vector<uint8_t> container = DxAsm_WriteContainer(program, nullptr);
  const std::u16string path = u"mem/shader" + Utf_ToUtf16(std::to_string(s_files.size())) + u".dxbc";
  // Built from a begin and end pair, so the zero bytes inside the container are kept; a C string
  // conversion would stop at the first one.
  s_files[path] = std::string(container.begin(), container.end());
  return path;
}

// A pass drawing body (the inside of main, after kPixelPrelude and the declarations) with a
// Loose block holding the matrix and any further loose providers; `pixelAsm` is the same stage for
// the Direct3D 12 build (declarations and instructions; empty: a pass for the OpenGL build only).
SScreenFXPass Pass(const std::string& declarations, const std::string& body,
                   std::vector<SScreenFXDataProvider> loose = {}, const std::string& pixelAsm = {})
{
  SScreenFXPass pass;
  // The matrix goes in front of the caller's loose providers, so every pass made here can place
  // its quad without the test asking for it.
  loose.insert(loose.begin(), Provider("mvp", 8, 2));
  // This makes the loose block dataBlocks[0]. Blocks a test pushes afterwards start at index 1,
  // which the edits in ReferencesOutsideTheirArraysWriteAndBindNothing count on.
  pass.dataBlocks.push_back(Block(1, "", std::move(loose)));
  pass.vertexGLSL = AddFile(kVertex);
  pass.pixelGLSL = AddFile(std::string(kPixelPrelude) + declarations + "\nvoid main() {\n" + body + "\n}\n");
  // Without assembly text both DXBC paths stay empty, which the Direct3D 12 build refuses at load
  // as missing shader data. Tests with such passes have to branch on RunsGlslOnlyStacks().
  if (!pixelAsm.empty())
  {
    pass.vertexDXBC = kQuadVertexDxbc;
    pass.pixelDXBC = AddPixelDxbc(pixelAsm);
  }
  return pass;
}

// Declares textures t0, t1, ... with their samplers, named as the GLSL stage names them.
std::string TexturesAsm(std::initializer_list<std::string_view> names)
{
  // Registers follow the order of the names: {"a", "b"} gives a the pair t0 and s0, and b the pair
  // t1 and s1. The instructions that follow must use the same numbers.
  std::string text;
  int i = 0;
  for (const std::string_view name : names)
  {
    const std::string n = std::to_string(i++);
    text += "dcl_sampler s" + n + ", mode_default ; _" + std::string(name) + "_sampler\n";
    text += "dcl_resource_texture2d (float,float,float,float) t" + n + " ; " + std::string(name) + "\n";
  }
  return text;
}

// The pixel stage of a pass that samples texture t0 (named `name`) at the texture coordinate.
std::string SamplingAsm(std::string_view name)
{
  return TexturesAsm({name}) + "sample o0.xyzw, v0.xyxx, t0.xyzw, s0\n";
}

// The build's own stage paths of a pass.
std::u16string& PixelPath(SScreenFXPass& pass)
{
  // Returns a reference, so a failure case can clear or replace the very path the running build
  // reads. Editing the other build's path would leave the load working and the case testing
  // nothing.
  return kGfxBackend.rendererKind == kRendererKindD3D12 ? pass.pixelDXBC : pass.pixelGLSL;
}

std::u16string& VertexPath(SScreenFXPass& pass)
{
  return kGfxBackend.rendererKind == kRendererKindD3D12 ? pass.vertexDXBC : pass.vertexGLSL;
}

// The pixel stage of a pass that writes one colour.
std::string ColourAsm(float r, float g, float b, float a)
{
  // std::to_string writes six decimals, so a whole number such as 1 goes into the text as 1.000000
  // and not as an integer literal.
  return "mov o0.xyzw, l(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
         std::to_string(a) + ")\n";
}

// A copy of the source texture.
SScreenFXPass CopyPass(int32_t source = 1)
{
  // By default the pass reads source 1, so in first place it copies the uploaded frame and later
  // on it copies the pass before it. MachineBatchesReachTheEffectUpright asks for source 0
  // instead.
  SScreenFXPass pass = Pass("uniform sampler2D src;", "fragColour = texture(src, uv);", {}, SamplingAsm("src"));
  pass.textureProviders.push_back(Sampler("src", source));
  return pass;
}

// Builds an image, top row first, split at h / 2 by integer division. With an odd height the
// middle row is in the bottom half: h = 5 gives two top rows and three bottom ones.
std::vector<uint8_t> SolidFrame(uint32_t w, uint32_t h, Pixel top, Pixel bottom)
{
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
  {
    const Pixel& c = y < h / 2 ? top : bottom;
    for (uint32_t x = 0; x < w; ++x)
    {
      for (int ch = 0; ch < 4; ++ch)
        rgba[(static_cast<size_t>(y) * w + x) * 4 + ch] = static_cast<uint8_t>(c[ch]);
    }
  }
  return rgba;
}

// The frame is smaller than the test window, which leaves window pixels to its right and below it
// where tests can check that an effect drew nothing.
constexpr uint32_t kFrameW = 64;
constexpr uint32_t kFrameH = 48;

// Runs each test on the device GlDeviceTest opens, with the effect host in place of the common
// one. A typical test builds a stack, calls Load, draws with Frame or FrameOf and reads window
// pixels back; TearDown undoes the set-up in reverse order.
class GlEffect : public GlDeviceTest
{
protected:
  void SetUp() override
  {
    GlDeviceTest::SetUp();
    // Comes after the base's set-up, so this table is the one in force when the test body loads
    // its stack.
    GfxHost_SetApi(&s_effectHost);
    s_srgbEnables = 0;
  }

  void TearDown() override
  {
    // The effect is let go first, while the effect host is still set and before the base's
    // tear-down runs.
    m_record.VideoPlugin_FreeEffect();
    // s_realEnable keeps its value from one test to the next, so it is written back only when the
    // spy is in the table. Without the check, a test that did not spy would install an old or null
    // pointer.
    if (g_gl.glEnable == CountingEnable)
      g_gl.glEnable = s_realEnable;
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  /// Whether the build runs this test's GLSL-only stacks: the Direct3D 12 build takes DXBC passes,
  /// and a test whose passes have no DXBC stage is skipped there with its reason.
  static bool RunsGlslOnlyStacks() { return kGfxBackend.rendererKind != kRendererKindD3D12; }

  // May be called repeatedly, as the loop in TargetFormatsFollowForceHdrAndSrgb does. Without the
  // guard, the second call would save CountingEnable as the real entry, and the spy would then
  // call itself without end.
  void SpyOnEnable()
  {
    if (g_gl.glEnable != CountingEnable)
    {
      s_realEnable = g_gl.glEnable;
      g_gl.glEnable = CountingEnable;
    }
  }

  // One displayed frame: upload, start, draw at (0, 0) at the frame's size.
  void Frame(const std::vector<uint8_t>& rgba, double timeMs = 0.0, uint32_t w = kFrameW, uint32_t h = kFrameH)
  {
    // The upload comes before the frame starts, and nothing is presented, so tests read back what
    // the draw has just left. The time is in milliseconds and reaches shaders as seconds.
    m_record.VideoPlugin_UploadFrame(rgba.data(), w, h, 0, kUploadFrameNearest);
    m_record.VideoPlugin_BeginFrame(timeMs, 1.0f, 1.0f, 1.0f);
    const float rect[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    m_record.VideoPlugin_DrawFrame(rect, 0);
  }

  void FrameOf(Pixel colour, double timeMs = 0.0) { Frame(SolidFrame(kFrameW, kFrameH, colour, colour), timeMs); }

  // Takes the stack as non-const because a load writes into it: the sampler units the renderer
  // picks end up in the texture providers' resourceSlot.
  bool Load(SScreenFXStack& stack, bool forceHdr = false)
  {
    m_stack = &stack;
    return m_record.VideoPlugin_LoadEffect(&stack, forceHdr);
  }

  // Finds a part of a single log entry; a text spread over two entries is not found. Expected
  // messages may include the digit and colon each entry starts with, which ties them to a level as
  // well.
  static bool LogHas(const std::vector<std::string>& log, std::string_view text)
  {
    for (const std::string& line : log)
    {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  SScreenFXStack* m_stack = nullptr;
};

// Each row runs its own one-pass stack and reads the result back as a colour, so a wrong provider
// value shows up as a wrong pixel.
TEST_F(GlEffect, ProviderValuesReachTheShader)
{
  // The pass writes value / scale; each row gives what the provider must hold and a scale that
  // brings it into colour range.
  struct Case
  {
    std::string_view name;
    int32_t source;
    float scale[4];
    float expected[4];
  };
  const float bw = kTestWindowW, bh = kTestWindowH;
  // The scales bring values near 0.5: a frame width of 64 over 128 is 0.5, and 1500 ms is 1.5 s,
  // which over 4 is 0.375. The y offset counts from the window's bottom: a 48-row frame at the top
  // of a 480-row window has offset 432, and 432 / 864 is 0.5.
  const Case kCases[] = {
      {"BackbufferSize", 8, {1280, 960, 1, 1}, {0.5f, 0.5f, 1.0f / bw, 1.0f / bh}},
      {"TargetAreaSize", 9, {128, 96, 1, 1}, {0.5f, 0.5f, 1.0f / kFrameW, 1.0f / kFrameH}},
      {"TargetAreaOffsets", 10, {1, 864, 1, 1}, {0, (bh - kFrameH) / 864.0f, kFrameW / bw, kFrameH / bh}},
      {"UnfilteredScreenSize", 3, {128, 96, 1, 1}, {0.5f, 0.5f, 1.0f / kFrameW, 1.0f / kFrameH}},
      {"RTSize, explicit 256 x 224", 5, {512, 448, 1, 1}, {0.5f, 0.5f, 1.0f / 256, 1.0f / 224}},
      {"Time in seconds", 13, {4, 4, 4, 4}, {0.375f, 0.375f, 0.375f, 0.375f}},
      {"Constant1", 16, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"ScriptOption", 19, {1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 1.0f}},
      {"UserOption", 14, {1, 1, 1, 1}, {0.125f, 0.625f, 0.5f, 1.0f}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SScreenFXStack stack;
    SScreenFXUserOption option;
    option.type = 6;
    const float optionValue[4] = {0.125f, 0.625f, 0.5f, 1.0f};
    // The store is larger than the one float4 the option holds. The value sits in its first 16
    // bytes and the rest stays zero.
    option.values = std::make_shared<std::vector<uint8_t>>(80, 0);
    std::memcpy(option.values->data(), optionValue, sizeof(optionValue));
    stack.options.push_back(option);
    SScreenFXDataProvider value = Provider("value", 6, c.source);
    // Only the user option row needs an index, which points at the single entry of stack.options.
    // The name set below matters to the script option row, where TestEffectValue recognises it.
    value.refIndex = c.source == 14 ? 0 : -1;
    value.refName = "half";
    // value and scale are both float4, so they fill bytes 0 to 15 and 16 to 31 of the constant
    // buffer, which the assembly reads as cb0[0] and cb0[1].
    SScreenFXPass pass = Pass("uniform vec4 value; uniform vec4 scale;", "fragColour = value / scale;",
                              {value, Inline("scale", c.scale[0], c.scale[1], c.scale[2], c.scale[3])},
                              "dcl_constantbuffer cb0[2], immediateIndexed ; PushVarsPS value:0:16 scale:16:16\n"
                              "div o0.xyzw, cb0[0].xyzw, cb0[1].xyzw\n");
    // Gives the pass an explicit size for the RTSize row to report. It does not change where the
    // pass draws: the checks below still find it in the target area alone, since forceViewportSize
    // is not set.
    pass.sizeTypeX = pass.sizeTypeY = 4;
    pass.scaleX = 256;
    pass.scaleY = 224;
    stack.passes.push_back(pass);
    ASSERT_TRUE(Load(stack)) << ::testing::PrintToString(GlTest_TakeLog());
    FrameOf({10, 20, 30, 255}, 1500.0);
    Pixel expected;
    // Turns the expected fraction into a byte by rounding to the nearest: 0.375 x 255 + 0.5 is
    // 96.125, which becomes 96.
    for (int ch = 0; ch < 4; ++ch)
      expected[ch] = static_cast<int>(c.expected[ch] * 255.0f + 0.5f);
    GlTest_ExpectNear(GlTest_PixelAt(kFrameW / 2, kFrameH / 2), expected, 1, "inside the target area");
    GlTest_ExpectNear(GlTest_PixelAt(kFrameW + 1, kFrameH / 2), {0, 0, 0, 0}, 0, "outside it");
  }
}

TEST_F(GlEffect, FrameCountIsWrittenIntoABufferModuloThePassSetting)
{
  // A common ConstantBuffer carries the raw count, the pass's block the count modulo 3.
  struct Case
  {
    int32_t mod;
    int frames;
  };
  // Both cases draw five frames. With modulus 0 the pass sees the plain count, 5; with 3 it sees 5
  // % 3 = 2, while the common block still holds 5.
  for (const Case c : {Case{0, 5}, Case{3, 5}})
  {
    SCOPED_TRACE(c.mod);
    SScreenFXStack stack;
    stack.commonBlocks.push_back(Block(0, "Common", {Provider("raw", 0, 18)}));
    SScreenFXPass pass = Pass("layout(std140) uniform Common { uint raw; };\n"
                              "layout(std140) uniform Counts { uint counted; };",
                              "fragColour = vec4(float(raw) / 255.0, float(counted) / 255.0, 0.0, 1.0);", {},
                              "dcl_constantbuffer cb0[1], immediateIndexed ; Common raw:0:4\n"
                              "dcl_constantbuffer cb1[1], immediateIndexed ; Counts counted:0:4\n"
                              "dcl_temps 1\n"
                              "utof r0.x, cb0[0].x\n"
                              "utof r0.y, cb1[0].x\n"
                              "mul o0.xy, r0.xyxx, l(0.003921569, 0.003921569, 0.0, 0.0)\n"
                              "mov o0.zw, l(0.0, 0.0, 0.0, 1.0)\n");
    pass.dataBlocks.push_back(Block(0, "Counts", {Provider("counted", 0, 18)}));
    pass.frameCountMod = c.mod;
    stack.passes.push_back(pass);
    // The expected count is exactly c.frames, so each case starts on a newly opened device instead
    // of following on from the frames of the case before.
    ASSERT_TRUE(Reopen());
    ASSERT_TRUE(Load(stack)) << ::testing::PrintToString(GlTest_TakeLog());
    for (int i = 0; i < c.frames; ++i)
      FrameOf({0, 0, 0, 255});
    const int counted = c.mod ? c.frames % c.mod : c.frames;
    // Dividing by 255 in the shader makes the stored byte equal to the count itself, which allows
    // a tolerance of 0.
    GlTest_ExpectNear(GlTest_PixelAt(5, 5), {c.frames, counted, 0, 255}, 0, "counts");
  }
}

TEST_F(GlEffect, CommonAndPassBlocksReadTheirOwnBuffers)
{
  // Pass 0 reads two common blocks and one of its own; pass 1 declares its own block first and
  // only the second common block, so the two programs number their blocks differently. Every
  // block must read its own values in each pass.
  SScreenFXStack stack;
  // The four values, 0.25, 0.5, 0.75 and 0.125, all differ, so a block that reads another block's
  // buffer changes a channel.
  stack.commonBlocks.push_back(Block(0, "CommonA", {Inline("a", 0.25f)}));
  stack.commonBlocks.push_back(Block(0, "CommonB", {Inline("b", 0.5f)}));
  SScreenFXPass first = Pass("layout(std140) uniform CommonA { vec4 a; };\n"
                             "layout(std140) uniform CommonB { vec4 b; };\n"
                             "layout(std140) uniform Own { vec4 own; };",
                             "fragColour = vec4(a.x, own.x, b.x, 1.0);", {},
                             "dcl_constantbuffer cb0[1], immediateIndexed ; CommonA a:0:16\n"
                             "dcl_constantbuffer cb1[1], immediateIndexed ; CommonB b:0:16\n"
                             "dcl_constantbuffer cb2[1], immediateIndexed ; Own own:0:16\n"
                             "mov o0.x, cb0[0].x\n"
                             "mov o0.y, cb2[0].x\n"
                             "mov o0.z, cb1[0].x\n"
                             "mov o0.w, l(1.0)\n");
  first.dataBlocks.push_back(Block(0, "Own", {Inline("own", 0.75f)}));
  stack.passes.push_back(first);
  SScreenFXPass second = Pass("uniform sampler2D src;\n"
                              "layout(std140) uniform AAFirst { vec4 mine; };\n"
                              "layout(std140) uniform CommonB { vec4 b; };",
                              "vec4 prev = texture(src, uv);\n"
                              "fragColour = vec4(prev.r, prev.g, b.x, mine.x);");
  second.dataBlocks.push_back(Block(0, "AAFirst", {Inline("mine", 0.125f)}));
  second.textureProviders.push_back(Sampler("src", 1));
  stack.passes.push_back(second);
  // The second pass has no assembly text, which does not matter here: the load is refused at pass
  // 0, whose pixel stage reads CommonA, CommonB and Own.
  if (!RunsGlslOnlyStacks())
  {
    // A Direct3D 12 stage holds two constant buffers: the pass reading three is refused at load,
    // with a message, rather than drawn without one of them.
    EXPECT_FALSE(Load(stack));
    const std::vector<std::string> log = GlTest_TakeLog();
    EXPECT_TRUE(LogHas(log, "2:Effect pass 0 reads 3 uniform blocks; a shader stage here holds at most 2.\n"))
        << ::testing::PrintToString(log);
    return;
  }
  ASSERT_TRUE(Load(stack)) << ::testing::PrintToString(GlTest_TakeLog());
  // The two common blocks take binding points 0 and 1 for the whole stack, so a pass's own first
  // block comes at 2, even though this shader declares it ahead of CommonB.
  EXPECT_EQ(g_gfx.effect.passes[1].buffers[0].bindingPoint, 2u);
  FrameOf({0, 0, 0, 255});
  // 0.25, 0.75, 0.5 and 0.125 as bytes: 63.75, 191.25, 127.5 and 31.875 round to 64, 191, 128 and
  // 32. The first two have come through pass 0's target and the copy in pass 1.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {64, 191, 128, 32}, 1, "a, own, b, mine");
  EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlEffect, ExplicitSizeRendersAtThatSize)
{
  SScreenFXStack stack;
  SScreenFXPass big = CopyPass();
  big.sizeTypeX = big.sizeTypeY = 4;
  big.scaleX = 256;
  big.scaleY = 224;
  stack.passes.push_back(big);
  // The last pass draws at its own size into the lower left corner.
  SScreenFXPass last = CopyPass();
  // Makes the window pass use a size of its own instead of the frame's target area. No size is set
  // on it here, and the checks expect 256 x 224, the size of the pass before it.
  last.forceViewportSize = true;
  stack.passes.push_back(last);
  ASSERT_TRUE(Load(stack));
  FrameOf({200, 100, 50, 255});
  const CGfxFBO& target = *g_gfx.effect.passes[0].targets[0];
  EXPECT_EQ(target.m_width, 256u);
  EXPECT_EQ(target.m_height, 224u);
  // Window rows count from the top, so the corner covers columns 0 to 255 and the last 224 rows.
  // The three pixels are its top right one, the first column to the right and the first row above.
  GlTest_ExpectNear(GlTest_PixelAt(255, kTestWindowH - 224), {200, 100, 50, 255}, 0, "top right of the corner");
  GlTest_ExpectNear(GlTest_PixelAt(256, kTestWindowH - 1), {0, 0, 0, 0}, 0, "right of it");
  GlTest_ExpectNear(GlTest_PixelAt(0, kTestWindowH - 225), {0, 0, 0, 0}, 0, "above it");
}

TEST_F(GlEffect, TargetExtentsStayWithinTheTextureLimit)
{
  struct Case
  {
    float measure, scale;
    uint32_t expected;
  };
  // The extent is measure times scale, rounded and kept from 1 to the limit: 101 x 0.5 = 50.5
  // gives 51, and 1e9 is cut to 4096. Zero, negative and NaN products give 1; NaN needs its own
  // row because every ordered comparison with it is false.
  const Case kCases[] = {
      {320, 1.0f, 320}, {1, 1e9f, 4096}, {320, 0.0f, 1}, {320, -2.0f, 1}, {101, 0.5f, 51}, {10, NAN, 1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(GfxEffect_TargetExtent(c.measure, c.scale, 4096), c.expected) << c.measure << " x " << c.scale;

  // And a real pass asking for a billion pixels gets a target of the maximum size.
  SScreenFXStack stack;
  SScreenFXPass huge = CopyPass();
  huge.sizeTypeX = 4;
  huge.scaleX = 1e9f;
  stack.passes.push_back(huge);
  // A second pass makes the huge one an intermediate pass, which gets a target of its own whose
  // width can be checked.
  stack.passes.push_back(CopyPass());
  ASSERT_TRUE(Load(stack));
  FrameOf({1, 2, 3, 255});
  EXPECT_EQ(g_gfx.effect.passes[0].targets[0]->m_width, static_cast<uint32_t>(g_gfx.maxTextureSize));
}

TEST_F(GlEffect, AlternateBufferShowsThePreviousFrame)
{
  SScreenFXStack stack;
  SScreenFXPass writer = CopyPass();
  writer.name = "Writer";
  // Asks for two targets used in turn: while the pass draws into one, the other still holds what
  // it drew a frame earlier.
  writer.needsAltBuffer = true;
  stack.passes.push_back(writer);
  SScreenFXPass reader = Pass("uniform sampler2D old;", "fragColour = texture(old, uv);", {}, SamplingAsm("old"));
  // Source 2 with index 0 names the writer, and the last argument picks the buffer the writer is
  // not drawing into this frame. Without it the reader would show the current frame.
  reader.textureProviders.push_back(Sampler("old", 2, 0, true));
  stack.passes.push_back(reader);
  ASSERT_TRUE(Load(stack));
  EXPECT_EQ(g_gfx.effect.passes[0].targetCount, 2);
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  FrameOf(red);
  // Nothing has been drawn into the other buffer yet, so the clear shows through, alpha 0
  // included. From then on the window runs one frame behind: red while green is drawn, green while
  // blue is drawn.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {0, 0, 0, 0}, 0, "first frame: the cleared other buffer");
  FrameOf(green);
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), red, 0, "second frame");
  FrameOf(blue);
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), green, 0, "third frame");
}

TEST_F(GlEffect, FlipYMirrorsIntermediatePasses)
{
  const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  for (const bool flip : {false, true})
  {
    SCOPED_TRACE(flip);
    SScreenFXStack stack;
    stack.flipY = flip;
    // Two passes are needed: the flip acts on the intermediate one and not on the pass that draws
    // to the window. If both were mirrored, the two turns would cancel and the cases would look
    // alike.
    stack.passes.push_back(CopyPass());
    stack.passes.push_back(CopyPass());
    ASSERT_TRUE(Load(stack));
    Frame(SolidFrame(kFrameW, kFrameH, red, blue));
    GlTest_ExpectNear(GlTest_PixelAt(5, 2), flip ? blue : red, 0, "top row");
    GlTest_ExpectNear(GlTest_PixelAt(5, kFrameH - 2), flip ? red : blue, 0, "bottom row");
  }
}

TEST_F(GlEffect, LayerTargetDrawsIntoTheEarlierPass)
{
  // Pass 1 adds green into pass 0's red target; pass 2 into the same target through pass 1.
  SScreenFXStack stack;
  SScreenFXPass base = Pass("", "fragColour = vec4(1.0, 0.0, 0.0, 1.0);", {}, ColourAsm(1, 0, 0, 1));
  base.name = "Base";
  stack.passes.push_back(base);
  SScreenFXPass green = Pass("", "fragColour = vec4(0.0, 1.0, 0.0, 1.0);", {}, ColourAsm(0, 1, 0, 1));
  green.layerIndex = 0;
  // Blend mode 2 adds to what the target holds. With plain writing, the last layer would replace
  // the red base and the sum below could not come out.
  green.blendMode = 2;
  stack.passes.push_back(green);
  SScreenFXPass blue = Pass("", "fragColour = vec4(0.0, 0.0, 0.5, 1.0);", {}, ColourAsm(0, 0, 0.5f, 1));
  // Names pass 1, which is itself a layer and owns no target, so the renderer has to follow the
  // reference on to pass 0.
  blue.layerIndex = 1;
  blue.blendMode = 2;
  stack.passes.push_back(blue);
  SScreenFXPass show =
      Pass("uniform sampler2D layered;", "fragColour = texture(layered, uv);", {}, SamplingAsm("layered"));
  show.textureProviders.push_back(Sampler("layered", 2, 0));
  stack.passes.push_back(show);
  ASSERT_TRUE(Load(stack));
  EXPECT_FALSE(g_gfx.effect.passes[1].targets[0]);
  FrameOf({0, 0, 0, 255});
  // (1, 0, 0) + (0, 1, 0) + (0, 0, 0.5) gives 255, 255 and 128. The alphas add up to 3 and are
  // held at 1 by the target, hence 255.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {255, 255, 128, 255}, 1, "all three");
}

TEST_F(GlEffect, TargetFormatsFollowForceHdrAndSrgb)
{
  // A pass writes 2.0; the last pass shows a quarter of what it reads: 0.5 from a float target,
  // 0.25 from an 8-bit one that clamped.
  struct Case
  {
    std::string_view name;
    uint32_t format;
    bool forceHdr;
    int32_t colourFormat;
    bool srgb;
    int shown;
  };
  // A clamped target holds 1.0, and a quarter of that is 0.25, or 64; a float target keeps 2.0,
  // which gives 0.5, or 128. The sRGB row also shows 64, because 1.0 stays 1.0 through the sRGB
  // curve both ways. Forcing HDR replaces formats 7 and 10 but leaves 31, already a float format.
  const Case kCases[] = {
      {"UNORM", 7, false, 7, false, 64},          {"UNORM, HDR", 7, true, 21, false, 128},
      {"SRGB", 10, false, 10, true, 64},          {"SRGB, HDR", 10, true, 21, false, 128},
      {"RGBA32 float", 31, true, 31, false, 128},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SScreenFXStack stack;
    SScreenFXPass bright = Pass("", "fragColour = vec4(2.0, 2.0, 2.0, 1.0);", {}, ColourAsm(2, 2, 2, 1));
    bright.format = c.format;
    stack.passes.push_back(bright);
    SScreenFXPass quarter = Pass("uniform sampler2D src;", "fragColour = vec4(texture(src, uv).rgb * 0.25, 1.0);", {},
                                 TexturesAsm({"src"}) + "dcl_temps 1\n"
                                                        "sample r0.xyzw, v0.xyxx, t0.xyzw, s0\n"
                                                        "mul o0.xyz, r0.xyzx, l(0.25, 0.25, 0.25, 0.0)\n"
                                                        "mov o0.w, l(1.0)\n");
    quarter.textureProviders.push_back(Sampler("src", 1));
    stack.passes.push_back(quarter);
    ASSERT_TRUE(Load(stack, c.forceHdr));
    const CGfxFBO& target = *g_gfx.effect.passes[0].targets[0];
    EXPECT_EQ(target.m_colourFormat, c.colourFormat);
    EXPECT_EQ(target.m_srgb, c.srgb);
    // Installed after the load and with the count set back to zero, so just the enables made while
    // drawing this one frame are counted.
    SpyOnEnable();
    s_srgbEnables = 0;
    FrameOf({0, 0, 0, 255});
    // The sRGB target is pass 0's, so one enable is expected in the frame; a second would mean the
    // window pass had been switched to sRGB writing too.
    EXPECT_EQ(s_srgbEnables, c.srgb ? 1 : 0);
    EXPECT_NEAR(GlTest_PixelAt(5, 5)[0], c.shown, 1);
  }
}

TEST_F(GlEffect, GeneratedMipsAreSampledAfterEachDraw)
{
  // The last pass reads the smallest level of a 2 x 2 target with a red and a blue half.
  SScreenFXStack stack;
  // Pixel centres of a two-column target are at x = 0.5 and x = 1.5, so comparing with 1.0 makes
  // column 0 red and column 1 blue.
  SScreenFXPass halves = Pass("", "fragColour = gl_FragCoord.x < 1.0 ? vec4(1, 0, 0, 1) : vec4(0, 0, 1, 1);", {},
                              "dcl_input_ps_siv linear noperspective v1.x, position ; SV_Position\n"
                              "dcl_temps 1\n"
                              "lt r0.x, v1.x, l(1.0)\n"
                              "movc o0.xyzw, r0.xxxx, l(1.0, 0.0, 0.0, 1.0), l(0.0, 0.0, 1.0, 1.0)\n");
  halves.sizeTypeX = halves.sizeTypeY = 4;
  halves.scaleX = halves.scaleY = 2;
  // Without this, level 1 would not be rebuilt from what the pass has just drawn, and the next
  // pass reads that level and no other.
  halves.genMips = true;
  stack.passes.push_back(halves);
  SScreenFXPass show = Pass("uniform sampler2D src;", "fragColour = textureLod(src, vec2(0.25, 0.25), 1.0);", {},
                            TexturesAsm({"src"}) + "sample_l o0.xyzw, l(0.25, 0.25, 0.0, 0.0), t0.xyzw, s0, l(1.0)\n");
  show.textureProviders.push_back(Sampler("src", 1));
  stack.passes.push_back(show);
  ASSERT_TRUE(Load(stack));
  FrameOf({0, 0, 0, 255});
  // Level 1 of a 2 x 2 target is a single texel, the average of two red and two blue ones: 0.5 red
  // and 0.5 blue, or 128 each.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {128, 0, 128, 255}, 1, "the averaged level");
}

TEST_F(GlEffect, SkippedLastPassStillShowsTheFrame)
{
  SScreenFXStack stack;
  SScreenFXPass two =
      Pass("uniform sampler2D a; uniform sampler2D b;", "fragColour = texture(a, uv) * 0.5 + texture(b, uv) * 0.25;", {},
           TexturesAsm({"a", "b"}) + "dcl_temps 2\n"
                                     "sample r0.xyzw, v0.xyxx, t0.xyzw, s0\n"
                                     "sample r1.xyzw, v0.xyxx, t1.xyzw, s1\n"
                                     "mul r1.xyzw, r1.xyzw, l(0.25, 0.25, 0.25, 0.25)\n"
                                     "mad o0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5), r1.xyzw\n");
  two.textureProviders = {Sampler("a", 1), Sampler("b", 0)};
  stack.passes.push_back(two);
  // The limit is lowered for the load alone, where units are counted, and put back before the
  // ASSERT so that a failed load cannot leave the changed value behind.
  const uint32_t units = g_gfx.imageUnitCount;
  g_gfx.imageUnitCount = 1;
  const bool loaded = Load(stack);
  g_gfx.imageUnitCount = units;
  ASSERT_TRUE(loaded);
  const std::vector<std::string> log = GlTest_TakeLog();
  EXPECT_TRUE(LogHas(log, "1:Pass 0 requires 2 image units, hardware only supports 1. Skipping pass.\n"));
  EXPECT_TRUE(LogHas(log, "frames are drawn without the effect"));
  FrameOf({40, 80, 120, 255});
  // If the pass had run, it would have shown 0.5 + 0.25 = 0.75 of the frame, (30, 60, 90), so the
  // full colour shows that it was left out.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {40, 80, 120, 255}, 0, "the plain frame");
  FrameOf({40, 80, 120, 255});
  EXPECT_TRUE(GlTest_TakeLog().empty()) << "said once, at the load";
}

TEST_F(GlEffect, TargetsAreClearedOnlyAtTheFirstRunAfterALoad)
{
  // An additive pass keeps adding a quarter into its own target.
  SScreenFXStack stack;
  // Alpha is 0 as well, so the additive blend builds up red alone.
  SScreenFXPass add = Pass("", "fragColour = vec4(0.25, 0.0, 0.0, 0.0);", {}, ColourAsm(0.25f, 0, 0, 0));
  add.blendMode = 2;
  stack.passes.push_back(add);
  // Gives the additive pass an intermediate target, where the sum can live on from one frame to
  // the next, and brings that sum to the window.
  stack.passes.push_back(CopyPass());
  ASSERT_TRUE(Load(stack));
  FrameOf({0, 0, 0, 255});
  EXPECT_NEAR(GlTest_PixelAt(5, 5)[0], 64, 1);
  // The second frame adds to what the first one left: 0.25 + 0.25 = 0.5, or 128. A clear at every
  // frame would hold the value at 64.
  FrameOf({0, 0, 0, 255});
  EXPECT_NEAR(GlTest_PixelAt(5, 5)[0], 128, 1);
  ASSERT_TRUE(Load(stack));
  FrameOf({0, 0, 0, 255});
  EXPECT_NEAR(GlTest_PixelAt(5, 5)[0], 64, 1) << "a new load starts from a cleared target";
}

TEST_F(GlEffect, LooseBoolProviderLogsAtEveryRun)
{
  // Loose uniforms of the types bool and float4x3 have no setter: each says so at every run.
  SScreenFXStack stack;
  stack.passes.push_back(Pass("uniform bool flag; uniform mat4x3 basis;",
                              "fragColour = flag ? vec4(basis[0], 1.0) : vec4(0.5);",
                              {Provider("flag", 2, 16), Provider("basis", 7, 15)},
                              "dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsPS flag:0:4 basis:16:48\n"
                              "dcl_temps 1\n"
                              "ne r0.x, cb0[0].x, l(0)\n"
                              "movc o0.xyzw, r0.xxxx, cb0[1].xyzw, l(0.5, 0.5, 0.5, 0.5)\n"));
  ASSERT_TRUE(Load(stack));
  // Throws away what the load logged, so the exact counts below see only what the runs say.
  GlTest_TakeLog();
  for (int i = 0; i < 2; ++i)
  {
    FrameOf({0, 0, 0, 255});
    const std::vector<std::string> log = GlTest_TakeLog();
    // Exactly one message per provider and run, in provider order. The "mvp" matrix in the same
    // loose block has a setter and adds no line.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "1:Invalid data type on provider 'flag'.\n");
    EXPECT_EQ(log[1], "1:Invalid data type on provider 'basis'.\n");
  }
}

TEST_F(GlEffect, LoadFailuresSayWhy)
{
  struct Case
  {
    std::string_view name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one edits a
    // stack made afresh for its row, so the rows do not affect one another.
    void (*change)(SScreenFXStack&);
    std::string_view message;
  };
  const Case kCases[] = {
      {"no passes", [](SScreenFXStack& s) { s.passes.clear(); }, "2:Effect has no passes.\n"},
      {"no pixel path", [](SScreenFXStack& s) { PixelPath(s.passes[0]).clear(); },
       "2:Effect pass is missing pixel/vertex shader data for this renderer.\n"},
      {"pixel file absent", [](SScreenFXStack& s) { PixelPath(s.passes[0]) = u"mem/absent.glsl"; },
       "2:Missing pixel shader: mem/absent.glsl\n"},
      {"vertex file absent", [](SScreenFXStack& s) { VertexPath(s.passes[0]) = u"mem/gone.glsl"; },
       "2:Missing vertex shader: mem/gone.glsl\n"},
      {"does not compile", [](SScreenFXStack& s) { PixelPath(s.passes[0]) = AddFile("#version 140\nnonsense"); },
       "2:Shader compile/link error, screen effect can't be loaded.\n"},
      {"layer target not earlier", [](SScreenFXStack& s) { s.passes[0].layerIndex = 0; },
       "draws into a pass that does not come before it"},
  };
  // Starts every row from a pass that loads, so the single change made to it is what the refusal
  // comes from. The layer row points pass 0 at itself, the smallest reference that is not to an
  // earlier pass.
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SScreenFXStack stack;
    stack.passes.push_back(CopyPass());
    c.change(stack);
    EXPECT_FALSE(Load(stack));
    const std::vector<std::string> log = GlTest_TakeLog();
    EXPECT_TRUE(LogHas(log, c.message)) << ::testing::PrintToString(log);
    // No effect is left: the frame is drawn plainly.
    FrameOf({9, 8, 7, 255});
    GlTest_ExpectNear(GlTest_PixelAt(5, 5), {9, 8, 7, 255}, 0, "plain frame");
  }
}

TEST_F(GlEffect, ReferencesOutsideTheirArraysWriteAndBindNothing)
{
  // Each row breaks one reference of an otherwise working pass, which then draws its fallback
  // colour; the load says what will be ignored, and nothing reads out of bounds.
  struct Case
  {
    std::string_view name;
    // Runs on the finished pass. dataBlocks[1] is the "Values" block, because Pass() has already
    // put the loose block at index 0.
    void (*change)(SScreenFXPass&);
    std::string_view message;
  };
  const Case kCases[] = {
      {"named pass 7 of 1", [](SScreenFXPass& p) { p.textureProviders[0].refIndex = 7; },
       "Texture provider 'src' refers to index 7"},
      {"named texture 3 of 0",
       [](SScreenFXPass& p)
       {
         // The source changes along with the index: source 3 looks in stack.textures, which is
         // empty here, so even index 0 would be out of range.
         p.textureProviders[0].source = 3;
         p.textureProviders[0].refIndex = 3;
       },
       "Texture provider 'src' refers to index 3"},
      {"unit 40", [](SScreenFXPass& p) { p.textureProviders[0].resourceSlot = 40; }, "asks for unit 40"},
      {"option 5 of 1", [](SScreenFXPass& p) { p.dataBlocks[1].providers[0].refIndex = 5; },
       "Provider 'value' refers to index 5"},
      {"offset past the block", [](SScreenFXPass& p) { p.dataBlocks[1].providers[0].offset = 2040; },
       "Provider 'value' lies outside its block"},
      {"negative offset", [](SScreenFXPass& p) { p.dataBlocks[1].providers[0].offset = -4; },
       "Provider 'value' lies outside its block"},
      {"no type", [](SScreenFXPass& p) { p.dataBlocks[1].providers[0].type = 42; }, "Provider 'value' has no data"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SScreenFXStack stack;
    SScreenFXUserOption option;
    option.type = 6;
    // The option is all zeros, so a working `value` adds nothing to the sampled texture.
    option.values = std::make_shared<std::vector<uint8_t>>(80, 0);
    stack.options.push_back(option);
    SScreenFXPass pass = Pass("uniform sampler2D src;\nlayout(std140) uniform Values { vec4 value; };",
                              "fragColour = texture(src, uv) + value;", {},
                              TexturesAsm({"src"}) + "dcl_constantbuffer cb0[1], immediateIndexed ; Values value:0:16\n"
                                                     "dcl_temps 1\n"
                                                     "sample r0.xyzw, v0.xyxx, t0.xyzw, s0\n"
                                                     "add o0.xyzw, r0.xyzw, cb0[0].xyzw\n");
    pass.textureProviders.push_back(Sampler("src", 2, 0));
    SScreenFXDataProvider value = Provider("value", 6, 14);
    value.refIndex = 0;
    pass.dataBlocks.push_back(Block(0, "Values", {value}));
    c.change(pass);
    stack.passes.push_back(pass);
    // A broken reference is reported but does not refuse the load, unlike the faults in
    // LoadFailuresSayWhy. The pass still runs with that one binding or write left out.
    ASSERT_TRUE(Load(stack));
    EXPECT_TRUE(LogHas(GlTest_TakeLog(), c.message));
    FrameOf({9, 8, 7, 255});
    // The second frame repeats the run with the state the first one left, and the error check
    // below covers both.
    FrameOf({9, 8, 7, 255});
    EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GlEffect, NamedTexturesAndPassSizesAreRead)
{
  // A 4 x 2 named texture is sampled, and its size and an earlier pass's size reach the shader.
  const std::vector<uint8_t> texels(4 * 2 * 4, 0);
  std::vector<uint8_t> rgba = texels;
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    rgba[i] = 30;
    rgba[i + 1] = 60;
    rgba[i + 3] = 255;
  }
  SGfxTextureHandle* handle = nullptr;
  ASSERT_TRUE(
      m_record.VideoPlugin_CreateTexture(&handle, rgba.data(), kTextureTypeRGBA8, 4, 2, 1, kTextureFlagNearest));
  SScreenFXStack stack;
  SScreenFXTexture texture;
  texture.handle = handle;
  texture.width = 4;
  texture.height = 2;
  stack.textures.push_back(texture);
  SScreenFXPass small = CopyPass();
  small.sizeTypeX = small.sizeTypeY = 4;
  small.scaleX = 16;
  small.scaleY = 8;
  stack.passes.push_back(small);
  // Source 7 gives the size of stack.textures[refIndex], and source 6 below the size of the pass
  // numbered refIndex. x and y are width and height; the pass size also carries 1 / height in w,
  // which the shader uses.
  SScreenFXDataProvider texSize = Provider("texSize", 6, 7);
  texSize.refIndex = 0;
  SScreenFXDataProvider passSize = Provider("passSize", 6, 6);
  passSize.refIndex = 0;
  SScreenFXPass show = Pass("uniform sampler2D named; uniform vec4 texSize; uniform vec4 passSize;",
                            "vec4 t = texture(named, uv);\n"
                            "fragColour = vec4(t.r, t.g, texSize.x / 8.0 + texSize.y / 16.0, passSize.x / 64.0 + "
                            "passSize.w);",
                            {texSize, passSize},
                            TexturesAsm({"named"}) +
                                "dcl_constantbuffer cb0[2], immediateIndexed ; PushVarsPS texSize:0:16 passSize:16:16\n"
                                "dcl_temps 2\n"
                                "sample r0.xyzw, v0.xyxx, t0.xyzw, s0\n"
                                "mul r1.x, cb0[0].x, l(0.125)\n"
                                "mad r1.x, cb0[0].y, l(0.0625), r1.x\n"
                                "mad r1.y, cb0[1].x, l(0.015625), cb0[1].w\n"
                                "mov o0.xy, r0.xyxx\n"
                                "mov o0.zw, r1.xxxy\n");
  show.textureProviders.push_back(Sampler("named", 3, 0));
  stack.passes.push_back(show);
  ASSERT_TRUE(Load(stack));
  FrameOf({0, 0, 0, 255});
  // Blue is 4/8 + 2/16 = 0.625, or 159, and alpha is 16/64 + 1/8 = 0.375, or 96. Each mixes two
  // components, so a wrong or swapped one moves the result.
  GlTest_ExpectNear(GlTest_PixelAt(5, 5), {30, 60, 159, 96}, 1, "texels, 4/8 + 2/16, 16/64 + 1/8");
  // The effect goes first, because the loaded stack still refers to the texture's handle.
  m_record.VideoPlugin_FreeEffect();
  m_record.VideoPlugin_DestroyTexture(handle);
}

TEST_F(GlEffect, TheSameStackLoadsAgainAfterADeviceReset)
{
  // The first load writes sampler units into the stack; a load on a new device must set them on
  // the new program again, or both samplers read unit 0.
  SScreenFXStack stack;
  SScreenFXPass green = Pass("", "fragColour = vec4(0.0, 1.0, 0.0, 1.0);", {}, ColourAsm(0, 1, 0, 1));
  stack.passes.push_back(green);
  SScreenFXPass both = Pass("uniform sampler2D screen; uniform sampler2D named;",
                            "fragColour = vec4(texture(screen, uv).r, texture(named, uv).g, 0.0, 1.0);", {},
                            TexturesAsm({"screen", "named"}) + "dcl_temps 2\n"
                                                               "sample r0.xyzw, v0.xyxx, t0.xyzw, s0\n"
                                                               "sample r1.xyzw, v0.xyxx, t1.xyzw, s1\n"
                                                               "mov o0.x, r0.x\n"
                                                               "mov o0.y, r1.y\n"
                                                               "mov o0.zw, l(0.0, 0.0, 0.0, 1.0)\n");
  // Units follow the order of the providers, so "screen" gets 0 and "named" gets 1. "named" reads
  // pass 0, the green one.
  both.textureProviders = {Sampler("screen", 0), Sampler("named", 2, 0)};
  stack.passes.push_back(both);
  for (int load = 0; load < 2; ++load)
  {
    SCOPED_TRACE(load);
    // Reopens before both loads. The second then meets a new program while the stack still carries
    // the unit numbers written by the first.
    ASSERT_TRUE(Reopen());
    ASSERT_TRUE(Load(stack));
    EXPECT_EQ(stack.passes[1].textureProviders[1].resourceSlot, 1);
    FrameOf({200, 0, 0, 255});
    // Red comes from the screen and green from pass 0. If both samplers read unit 0, green would
    // be the screen's 0 instead of 255.
    GlTest_ExpectNear(GlTest_PixelAt(5, 5), {200, 255, 0, 255}, 0, "screen red, pass green");
  }
}

TEST_F(GlEffect, MachineBatchesReachTheEffectUpright)
{
  // Batches in the top left quarter under a transparent frame: through a copying effect the
  // window must show what it shows without the effect.
  SMachineDrawBatch quad{};
  // The index -1 refers to no image, in keeping with the empty image range below, so the quad
  // shows its vertex colour alone.
  quad.imageIndex = -1;
  const uint32_t colour = 0x00FF8040;
  // Positions are fractions of the window from its top left corner, so 0.5 by 0.5 covers the top
  // left quarter. The red byte of the colour is the lowest one, 0x40, which is not zero; the check
  // at (100, 100) depends on that.
  quad.vertices = {{0, 0, 0.5f, 0, 0, colour},
                   {0.5f, 0, 0.5f, 1, 0, colour},
                   {0.5f, 0.5f, 0.5f, 1, 1, colour},
                   {0, 0.5f, 0.5f, 0, 1, colour}};
  const std::vector<SMachineDrawBatch> batches{quad};
  // The range only points into `batches`, so the vector has to live until the inputs are taken
  // back at the end of the second draw.
  const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
  const SMachineImageInputRange images{nullptr, nullptr};
  const std::vector<uint8_t> clear(4 * 4 * 4, 0);
  // Makes the same frame with and without the effect, so any difference between the two pictures
  // comes from the effect's path.
  auto draw = [&]
  {
    m_record.VideoPlugin_UploadFrame(clear.data(), 4, 4, 0, kUploadFrameNearest);
    m_record.VideoPlugin_SetImageInputs(&range, &images, false);
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const float rect[4] = {0, 0, kTestWindowW, kTestWindowH};
    m_record.VideoPlugin_DrawFrame(rect, 0);
    return GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
  };
  const std::vector<uint8_t> plain = draw();
  // Keeps the comparison from passing on two blank pictures: the batch must be visible in the
  // plain one first.
  ASSERT_NE(plain[(100 * kTestWindowW + 100) * 4], 0) << "the batch shows at the top left";
  SScreenFXStack stack;
  stack.passes.push_back(CopyPass(0));
  ASSERT_TRUE(Load(stack));
  const std::vector<uint8_t> through = draw();
  m_record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  // One point inside the batch, one below it, one to its right, and the quarter's last pixel. A
  // picture turned upside down would put the batch at (100, 400) and leave (100, 100) empty.
  for (const auto& [x, y] : {std::pair{100, 100}, std::pair{100, 400}, std::pair{500, 100}, std::pair{319, 239}})
  {
    const size_t i = (static_cast<size_t>(y) * kTestWindowW + x) * 4;
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(through[i + ch], plain[i + ch], 1) << x << "," << y << " channel " << ch;
  }
}

// The shipped effects, read from the program folder by the host's loader and handed to this
// renderer as the program does, against CPU-computed pictures.
class GlShippedEffect : public GlEffect
{
protected:
  void SetUp() override
  {
    GlEffect::SetUp();
    // The loader needs the vocabulary in m_fx, so it is built before a test can call LoadShipped.
    ScreenFX_BuildVocabulary(m_fx.vocabulary);
  }

  void TearDown() override
  {
    // Goes ahead of the base's tear-down, since unloading works through m_record and needs its
    // device still open.
    ScreenFX_Unload(m_fx, &m_record);
    GlEffect::TearDown();
  }

  // Sends the named stack through the host's own loader, which reads it below the program folder
  // and hands it to the renderer. The parsed stack stays in m_fx, where tests can look at its
  // passes.
  bool LoadShipped(const char16_t* name)
  {
    SScreenFXContext context;
    context.video = &m_record;
    context.programDir = Utf_ToUtf16(ZORV_SHIPPED_PROGRAM_DIR "/");
    context.videoOpen = true;
    return ScreenFX_LoadWith(m_fx, name, context);
  }

  // Gives a repeatable opaque picture whose colour bytes run from 0 to 250. A row is 256 bytes,
  // which shifts the values by 185 (modulo 251) from one row to the next, so a picture moved by a
  // row does not match.
  static std::vector<uint8_t> Pattern(uint32_t seed)
  {
    std::vector<uint8_t> rgba(static_cast<size_t>(kFrameW) * kFrameH * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
      rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i * 37 + seed * 101) % 251);
    return rgba;
  }

  SScreenFXHost m_fx;
};

TEST_F(GlShippedEffect, ScanlinesDarkenEveryOtherRow)
{
  ASSERT_TRUE(LoadShipped(u"Scanlines/Scanlines.dstack")) << ::testing::PrintToString(GlTest_TakeLog());
  ASSERT_EQ(m_fx.stack.passes.size(), 1u);
  EXPECT_EQ(m_fx.stack.passes[0].sizeTypeX, 2u) << "measured against the target area";
  const std::vector<uint8_t> frame = Pattern(1);
  Frame(frame);
  const std::vector<uint8_t> seen = GlTest_ReadPixels(0, 0, kFrameW, kFrameH, kTestWindowH);
  for (uint32_t y = 0; y < kFrameH; ++y)
  {
    for (uint32_t x = 0; x < kFrameW; ++x)
    {
      const size_t i = (static_cast<size_t>(y) * kFrameW + x) * 4;
      for (int ch = 0; ch < 3; ++ch)
      {
        // Rows count from the top: row 0 keeps its values and row 1 is halved, so a 200 there must
        // read 100. The tolerance of 1 covers halves such as 50.5.
        const double expected = frame[i + ch] * (y % 2 ? 0.5 : 1.0);
        ASSERT_NEAR(seen[i + ch], expected, 1.0) << "pixel " << x << "," << y << " channel " << ch;
      }
    }
  }
}

TEST_F(GlShippedEffect, AfterglowKeepsAFadingTrailOfEarlierFrames)
{
  ASSERT_TRUE(LoadShipped(u"Afterglow/Afterglow.dstack")) << ::testing::PrintToString(GlTest_TakeLog());
  ASSERT_EQ(m_fx.stack.passes.size(), 2u);
  EXPECT_TRUE(m_fx.stack.passes[0].needsAltBuffer) << "the glow reads its own previous frame";
  EXPECT_EQ(m_fx.stack.passes[0].sizeTypeX, 0u) << "measured against the machine picture";

  // Frames of different patterns, then black: the picture fades by the decay at each frame.
  std::vector<double> glowRef(static_cast<size_t>(kFrameW) * kFrameH * 3, 0.0);
  // Frames 0 and 1 are two different patterns, which tests the choice of the brighter value.
  // Frames 2 to 4 are black, so what shows there is the fading trail alone.
  for (uint32_t f = 0; f < 5; ++f)
  {
    SCOPED_TRACE(f);
    const std::vector<uint8_t> frame =
        f < 2 ? Pattern(f) : SolidFrame(kFrameW, kFrameH, {0, 0, 0, 255}, {0, 0, 0, 255});
    Frame(frame);
    const std::vector<uint8_t> seen = GlTest_ReadPixels(0, 0, kFrameW, kFrameH, kTestWindowH);
    for (size_t p = 0; p < static_cast<size_t>(kFrameW) * kFrameH; ++p)
    {
      for (int ch = 0; ch < 3; ++ch)
      {
        // A reference into glowRef, so the result of this frame is the starting point of the next.
        // A value of 200 left by frame 1 goes to 150, then 112.5 rounded to 113, then 84.75
        // rounded to 85 over the black frames.
        double& g = glowRef[p * 3 + ch];
        // The target holds 8-bit values, so the trail is rounded at every frame.
        g = std::round(std::max(static_cast<double>(frame[p * 4 + ch]), g * 0.75));
        // The tolerance grows by 1 with each frame, because a rounding difference between the
        // renderer and this reference is carried on into the frames after it.
        ASSERT_NEAR(seen[p * 4 + ch], g, 1.0 + f) << "pixel " << p << " channel " << ch;
      }
    }
  }
}
} // namespace
