// A script module's UI drawing on the real GL renderer (the offscreen window), read back: in its
// draw-over-UI handler the module fills an L-shaped hexagon, draws a framed rectangle and a line
// of text; the fill lies inside the L and not in its notch, the rectangle shows its fill and
// outline, the clear colour stays outside, and an OCR engine reads the text.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"
#include "video_gl/tests/gl_test_support.h"
#include "video_gl/tests/gl_text_support.h"

#include "host/frontend/frontend.h"
#include "host/text/glyph_pages.h"
#include "testing/vm_image/vm_image_builder.h"
#include "video_gl/gl_host.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

constexpr char kLine[] = "SCRIPT TEXT 42";
uint32_t Bits(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class ScriptHostGlReadback : public GlDeviceTest
{
protected:
  static void SetUpTestSuite() { s_dir = GlTest_MakeStringsFolder("zorv_script_gl_", ZORV_TEST_STRINGS_FILE); }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  void SetUp() override
  {
    GlDeviceTest::SetUp();
    m_text = GlTest_MakeTextSystem(s_dir, &m_record, false);
    ASSERT_TRUE(m_text->m_glyphTextures);
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(m_text.get());
    g_FrontEnd->m_videoRecord = &m_record;
    VMHost_InstallServiceTable();
    m.vm.video = &m_record;
    m.vm.mainThread = std::this_thread::get_id();
    m.vm.uiPass = 1;
    std::lock_guard run(m.vm.runLock);
    m_next = m.data;
  }

  void TearDown() override
  {
    m.vm.video = nullptr;
    g_FrontEnd.reset();
    GlTest_ReleaseTextSystem(m_text); // its textures go while the device still exists
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  uint32_t Put(const void* bytes, size_t n)
  {
    const uint32_t at = m_next;
    VMView_Write(&m.vm.cpu, at, bytes, uint32_t(n));
    m_next = (at + uint32_t(n) + 15) & ~15u;
    return at;
  }
  uint32_t Words(const std::vector<uint32_t>& w) { return Put(w.data(), w.size() * 4); }
  uint32_t Floats(const std::vector<float>& f) { return Put(f.data(), f.size() * 4); }

  // Loads a module, registers `code` as its draw-over-UI handler, and draws one frame in which the
  // host raises that event inside its UI pass; the window read back before the present.
  std::vector<uint8_t> DrawFrameWith(SVMTestCode& code)
  {
    const std::vector<uint8_t> image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3}).Build();
    SVMModule* mod = nullptr;
    {
      std::lock_guard run(m.vm.runLock);
      EXPECT_TRUE(VMModule_Load(&m.vm, &mod, image.data(), uint32_t(image.size()), u"Scripts/draw.zorvcvm", false));
    }
    if (mod == nullptr)
      return {};
    EXPECT_NE(VM_RegisterEvent(&m.vm, kVMEvent_DrawOverUI, mod->base, m.Place(code), 0), 0xFFFFFFFFu);
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    g_gl.glClearColor(0, 0, 0, 1);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    m_record.VideoPlugin_BeginUIPass(m_text->m_glyphTextures->data(), int32_t(TextSys_GetPageCount(*m_text)),
                                     TextSys_GetEdgeScale(*m_text));
    VM_DispatchEvent(&m.vm, kVMEvent_DrawOverUI, nullptr, 0, 0);
    std::vector<uint8_t> pixels = GlTest_ReadPixels(0, 0, kTestWindowW, kTestWindowH, kTestWindowH);
    m_record.VideoPlugin_EndUIPass();
    return pixels;
  }

  static fs::path s_dir;
  std::unique_ptr<CZorvaneTextSystem> m_text;
  CVMTestMachine m;
  uint32_t m_next = 0;
};

fs::path ScriptHostGlReadback::s_dir;

std::array<int, 4> Pixel(const std::vector<uint8_t>& px, int32_t x, int32_t y)
{
  const uint8_t* p = &px[(size_t(y) * kTestWindowW + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(ScriptHostGlReadback, PolygonFramedRectangleAndTextReachTheScreen)
{
  // The L: arms 100..300 x 100..200 and 100..200 x 100..350; its notch is 200..300 x 200..350.
  const uint32_t l = Floats({100, 100, 0, 300, 100, 0, 300, 200, 0, 200, 200, 0, 200, 350, 0, 100, 350, 0});
  const uint32_t green = Floats({0, 1, 0, 1}), blue = Floats({0, 0, 1, 1}), red = Floats({1, 0, 0, 1});
  const uint32_t white = Floats({1, 1, 1, 1});
  const uint32_t polygon = Words({l, 6, Bits(0), green, 0, 0, 0, 0, 0});
  const uint32_t framed = Words({Bits(400), Bits(60), Bits(200), Bits(100), blue, 0, Bits(4), red});
  const uint32_t text = Put(kLine, sizeof(kLine));
  const uint32_t line = Words({Bits(340), Bits(300), Bits(2), text, white, 0, Bits(0)});
  SVMTestCode code{m.code};
  code.HostCall(316, polygon, 0, 0).HostCall(184, framed, 0, 0).HostCall(181, line, 0, 0).Ret();
  const std::vector<uint8_t> px = DrawFrameWith(code);
  ASSERT_EQ(px.size(), size_t(kTestWindowW) * kTestWindowH * 4);

  struct Probe
  {
    const char* what;
    int32_t x, y;
    std::array<int, 4> rgba;
  };
  const Probe probes[] = {
      {"the L's top arm", 250, 150, {0, 255, 0, 255}},
      {"the L's left arm", 150, 300, {0, 255, 0, 255}},
      {"the L's corner", 150, 150, {0, 255, 0, 255}},
      {"the L's notch", 250, 275, {0, 0, 0, 255}},
      {"left of the L", 60, 200, {0, 0, 0, 255}},
      {"inside the framed rectangle", 500, 110, {0, 0, 255, 255}},
      {"on its outline", 500, 60, {255, 0, 0, 255}},
      {"outside everything", 620, 460, {0, 0, 0, 255}},
  };
  for (const Probe& p : probes)
    GlTest_ExpectNear(Pixel(px, p.x, p.y), p.rgba, 40, p.what);

  int status = 0;
  GlTest_RunCommand("tesseract --version 2>/dev/null", &status);
  if (status != 0)
    GTEST_SKIP() << "tesseract is not installed (tesseract-ocr, tesseract-ocr-eng)";
  // The text's band (below the rectangle, right of the L), dark on light for the engine.
  const int32_t x0 = 320, x1 = kTestWindowW, y0 = 240, y1 = 340;
  const fs::path image = s_dir / "script_line.pgm";
  {
    std::ofstream out(image, std::ios::binary);
    out << "P5\n" << (x1 - x0) << " " << (y1 - y0) << "\n255\n";
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        out.put(char(255 - Pixel(px, x, y)[1]));
  }
  std::string read = GlTest_RunCommand(
      "OMP_THREAD_LIMIT=1 timeout 60 tesseract '" + image.string() + "' stdout --psm 7 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  while (!read.empty() && (read.back() == '\n' || read.back() == ' ' || read.back() == '\f'))
    read.pop_back();
  EXPECT_EQ(read, kLine);
}

} // namespace
