// The demo boot ROM in the plug-in, with the real MIPS core: the frames it shows must be the
// pattern it says it drew, and the players' input must change them as the program says.
#include "machine_ki/board/demo/ki_demo_pattern.h"
#include "machine_ki/board/tests/fake_host.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string DemoImagePath(int variant)
{
  const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/ki_demo/ki_demo_v" + std::to_string(variant) + ".zorhard";
}

std::u16string Wide(const std::string& s)
{
  return std::u16string(s.begin(), s.end());
}

uint8_t Widen(uint32_t c)
{
  return static_cast<uint8_t>((c << 3) | (c >> 2));
}

// The RGBA frame the program's pattern gives for a frame number and the inputs it read.
std::vector<uint8_t> ExpectedFrame(uint32_t frame, uint32_t inputs)
{
  std::vector<uint8_t> out(KI_DEMO_WIDTH * KI_DEMO_HEIGHT * 4);
  for (uint32_t y = 0; y < KI_DEMO_HEIGHT; ++y)
    for (uint32_t x = 0; x < KI_DEMO_WIDTH; ++x)
    {
      uint16_t p = KiDemo_Pixel(x, y, frame, inputs & 0xFFFF, inputs >> 16);
      uint8_t* o = &out[(y * KI_DEMO_WIDTH + x) * 4];
      o[0] = Widen((p >> 10) & 31), o[1] = Widen((p >> 5) & 31), o[2] = Widen(p & 31), o[3] = 0xFF;
    }
  return out;
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgba)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = KI_DEMO_WIDTH;
  image.height = KI_DEMO_HEIGHT;
  image.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
}

uint32_t Load32(const uint8_t* p)
{
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class KIDemo : public KIPluginFixture, public ::testing::WithParamInterface<int>
{
protected:
  void SetUp() override
  {
    KIPluginFixture::SetUp();
    m_machine = m_api->MachineApi_CreateMachine();
    ASSERT_NE(m_machine, nullptr);
    m_machine->m_pfnFrameKind = [](CZorvaneMachineBase*) { return kMachineFrameShown; };
    ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, Wide(DemoImagePath(GetParam())).c_str()));
    m_machine->Reset();
  }
  void TearDown() override
  {
    m_api->MachineApi_DestroyMachine(m_machine);
    KIPluginFixture::TearDown();
  }

  void RunFrames(int n, const std::vector<SMachineInput>& input)
  {
    for (int i = 0; i < n; ++i)
    {
      m_machine->SetInput(input.data(), static_cast<uint32_t>(input.size()));
      m_machine->RunFrame();
    }
  }

  // The frame shown must be the one the program recorded as shown.
  void ExpectRecordedPatternShown(const char* pngName)
  {
    const uint8_t* ram = m_machine->GetMemoryBase();
    const uint32_t frame = Load32(ram + 0x100);
    const uint32_t inputs = Load32(ram + 0x104);
    std::vector<uint8_t> expected = ExpectedFrame(frame, inputs);
    WritePng(std::string(std::getenv("ZORV_TEST_BIN_DIR") ? std::getenv("ZORV_TEST_BIN_DIR") : ".") + "/" + pngName,
             g_fake.frame);
    EXPECT_EQ(FakeHash(g_fake.frame.data(), g_fake.frame.size()), FakeHash(expected.data(), expected.size()))
        << "frame " << frame << " inputs " << std::hex << inputs;
  }

  CZorvaneMachineBase* m_machine = nullptr;
};

SMachineInput Player(uint32_t buttons)
{
  SMachineInput r{};
  r.buttons = buttons;
  r.scale = 1.0f;
  return r;
}

TEST_P(KIDemo, ShowsThePatternItDrew)
{
  RunFrames(10, {Player(0), Player(0)});
  const uint32_t frame = Load32(m_machine->GetMemoryBase() + 0x100);
  // One picture per vertical blank: about one per frame after the first.
  EXPECT_GE(frame, 5u);
  EXPECT_LE(frame, 10u);
  ExpectRecordedPatternShown(GetParam() ? "ki_demo_v1.png" : "ki_demo_v0.png");
}

TEST_P(KIDemo, InputChangesThePicture)
{
  RunFrames(3, {Player(0), Player(0)});
  std::vector<uint8_t> before = g_fake.frame;
  // Player 1 element 0 inverts the pattern; three player 2 buttons move the square to x = 48.
  RunFrames(3, {Player(0x1), Player(0x7)});
  const uint32_t inputs = Load32(m_machine->GetMemoryBase() + 0x104);
  EXPECT_EQ(inputs & 0x1, 0x1u);
  EXPECT_EQ(KiDemo_CountButtons(inputs >> 16), 3u);
  EXPECT_NE(before, g_fake.frame);
  ExpectRecordedPatternShown(GetParam() ? "ki_demo_v1_input.png" : "ki_demo_v0_input.png");
  // The square's top-left pixel is white.
  const uint8_t* square = &g_fake.frame[(112 * KI_DEMO_WIDTH + 48) * 4];
  EXPECT_EQ(square[0] + square[1] + square[2], 3 * 255);
}

INSTANTIATE_TEST_SUITE_P(BoardVariants, KIDemo, ::testing::Values(0, 1));
} // namespace
