// A GL window, a fake host table and read-back helpers for the renderer's tests.
#pragma once

#include "plugin_api/plugin_api.h"
#include "video_gl/gl_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

inline constexpr int32_t kTestWindowW = 640;
inline constexpr int32_t kTestWindowH = 480;

/// The host table the tests hand to the plug-in: log capture, a BC decoder, top-left alignment.
const SZorvaneHostApi& GlTest_Host();
/// Log lines written through the test host since the last call (which clears them).
std::vector<std::string> GlTest_TakeLog();

/// Decodes BC1 (format 2) or BC3 (format 3) blocks into RGBA8 (the tests' own decoder).
bool GlTest_DecodeBC(uint8_t* out, const void* blocks, int32_t format, uint32_t width, uint32_t height);

/// The window every GlDeviceTest draws into, made on first use with GlTest_WindowFlags.
struct SPlatWindow;
SPlatWindow* GlTest_SharedWindow();

// The read-back helpers below have one definition per build of the renderer
// (gl_test_readback_opengl.cpp, gl_test_readback_d3d12.cpp); a test program links one of them.

/// The window flags the build's device needs.
uint32_t GlTest_WindowFlags();

/// Whether the build answers GL's state queries (glIsEnabled, glGetIntegerv beyond fixed limits).
/// The Direct3D 12 layer answers fixed limits only.
bool GlTest_AnswersQueries();

/// The framebuffer bound for drawing (0: the window). The Direct3D 12 layer answers
/// GL_FRAMEBUFFER_BINDING with 0 always, so its own record of the binding is read there.
uint32_t GlTest_BoundFramebuffer();

/// The viewport's width and height. The Direct3D 12 layer does not answer GL_VIEWPORT, so its own
/// record of the last glViewport is read there.
std::array<int32_t, 2> GlTest_ViewportSize();

/// The scissor test's state: whether it is on, and its box as GL gives it (x, y from the bottom,
/// width, height). The Direct3D 12 layer answers neither glIsEnabled nor GL_SCISSOR_BOX, so its own
/// record is read there and its top-down rectangle put in GL's terms.
struct SGlTestScissor
{
  bool enabled = false;
  std::array<int32_t, 4> box = {};
};
SGlTestScissor GlTest_Scissor();

/// Whether the build has the compatibility device (client-side arrays, no programs). The Direct3D
/// 12 layer draws through buffers and programs only.
bool GlTest_HasCompatibilityDevice();

/// RGBA pixels of the bound read framebuffer, rows top first (GL reads bottom first). On the
/// Direct3D 12 build a read presents what was drawn since the last one; a bound framebuffer is
/// read from a copy of its colour resource (single-sampled RGBA8 only).
std::vector<uint8_t> GlTest_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t framebufferHeight);

/// One pixel of the bound read framebuffer as four channel values (y counted from the top).
std::array<int, 4> GlTest_PixelAt(int32_t x, int32_t y, int32_t framebufferHeight = kTestWindowH);

/// Expects every channel of seen within tolerance of expected.
void GlTest_ExpectNear(const std::array<int, 4>& seen, const std::array<int, 4>& expected, int tolerance,
                       const char* what);

/// RGBA contents of a level of a texture (format GL_RGBA or GL_RED), left bound to unit 0. The
/// Direct3D 12 build gives the level as the renderer handed it to the layer (its CPU copy, blocks
/// decoded by GlTest_DecodeBC); rendered-to textures are not read there.
std::vector<uint8_t> GlTest_ReadTexture(uint32_t texture, int32_t level, uint32_t format, int32_t* w, int32_t* h);

/// How a texture samples, as GL_TEXTURE_* parameter values.
struct SGlTestSampling
{
  int32_t wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0;
  float lodBias = 0.0f;
};
/// The sampling parameters of a texture, left bound to unit 0.
SGlTestSampling GlTest_TextureSampling(uint32_t texture);
/// The width of a level of a texture (0 for a level it does not have), left bound to unit 0.
int32_t GlTest_TextureLevelWidth(uint32_t texture, int32_t level);

/// A whole file from the disk into text; false when it cannot be read.
bool GlTest_ReadDiskFile(const char16_t* path, std::string* text);

/// Host file slots that read the disk (sizes and contents of files by their UTF-16 paths).
uint64_t GlTest_DiskFileSize(const char16_t* path);
uint64_t GlTest_DiskReadFile(void* dst, uint64_t max, const char16_t* path);

/// Host shader slots for GLSL without includes: the text as it is, and a path's folder.
SHostBuffer* GlTest_PassThroughShader(SHostBuffer* out, const char* source, const std::u16string& folder);
SHostBuffer* GlTest_PathDir(SHostBuffer* out, const char16_t* path);

/// Runs a shell command and returns what it printed; `status` gets pclose's value (-1: not started).
std::string GlTest_RunCommand(const std::string& command, int* status);

/// A machine batch covering (x0, y0) - (x1, y1) of the frame rectangle, clockwise on screen (the
/// winding that the front-face culling of slot 10 keeps), untextured, in one colour.
SMachineDrawBatch GlTest_BatchQuad(float x0, float y0, float x1, float y1, uint32_t colour);

/// A CRY colour word: Y in bits 0-7, R in 12-15, C in 20-23.
inline uint32_t GlTest_Cry(uint32_t y, uint32_t r, uint32_t c)
{
  return y | (r << 12) | (c << 20);
}

/// The opaque RGBA that the CRY table gives Y, R and C.
std::array<int, 4> GlTest_CryToRgba(uint32_t y, uint32_t r, uint32_t c);

/// A device on one offscreen window shared by the whole test program.
class GlDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Destroys the device and opens it again with the given options and the filter in force.
  bool Reopen(bool forceCompat = false, bool gpuSync = false);

  SZorvanePluginRecord m_record{};
};
