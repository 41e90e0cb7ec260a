// Quad geometry (321) called as the gate calls it: the layout in transfer ring 1, the UI scale and
// the refusals that leave the five outputs at 0.
#include "host/script_host/tests/vm_service_fixture.h"

#include "plugin_api/plugin_record.h"

#include <thread>

namespace
{

// The fixture writes rectangles, texture coordinates and colours to VM memory, has service 321
// build indexed quads from them, and reads the arrays back. Build passes one block of ten words:
// five output addresses, three input addresses, the count and the scale flag. The outputs come
// back as index address, index count, then the position, texture and colour addresses. They are
// preset to 9, so a zero after a refusal was written by the service.
class ScriptHostQuads : public CVMServiceTest
{
protected:
  /// Runs 321 over n rectangles; the five outputs.
  std::vector<uint32_t> Build(int32_t n, uint32_t scale, uint32_t rects, uint32_t tex, uint32_t colours)
  {
    const uint32_t outs = Words({9, 9, 9, 9, 9});
    Call(321, Words({outs, outs + 4, outs + 8, outs + 12, outs + 16, rects, tex, colours, uint32_t(n), scale}));
    std::vector<uint32_t> o(5);
    VMView_Read(&m.vm.cpu, outs, o.data(), 20);
    return o;
  }
  template<typename T> std::vector<T> Read(uint32_t at, size_t count)
  {
    std::vector<T> v(count);
    VMView_Read(&m.vm.cpu, at, v.data(), uint32_t(count * sizeof(T)));
    return v;
  }
  uint32_t Floats(const std::vector<float>& f) { return Put(f.data(), f.size() * 4); }
};

TEST_F(ScriptHostQuads, TwoRectanglesInRingOne)
{
  // A rectangle is four floats, two opposite corners: 10, 20, 30, 40 becomes (10, 20), (30, 20),
  // (10, 40) and (30, 40).
  const uint32_t rects = Floats({1, 2, 3, 4, 10, 20, 30, 40});
  const uint32_t tex = Floats({0, 0, 1, 1, 0.5f, 0.25f, 0.75f, 1});
  const uint32_t colours = Floats({1, 0, 0, 1, 0, 1, 0, 0.5f});
  const auto o = Build(2, 0, rects, tex, colours);
  ASSERT_NE(o[0], 0u);
  EXPECT_GE(o[0], m.vm.rings[1].block) << "the block comes from ring 1";
  // Two quads need 12 indices of 2 bytes (24), 8 positions of 12 bytes (96) and 8 texture pairs of
  // 8 bytes (64), which puts the later arrays at 24, 120 and 184.
  EXPECT_EQ(o[1], 12u);
  EXPECT_EQ(o[2], o[0] + 24);
  EXPECT_EQ(o[3], o[0] + 120);
  EXPECT_EQ(o[4], o[0] + 184);
  EXPECT_EQ(Read<uint16_t>(o[0], 12), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
  // One quad's positions take 4 * 12 = 48 bytes, so this reads the second rectangle.
  EXPECT_EQ(Read<float>(o[2] + 48, 12), (std::vector<float>{10, 20, 0, 30, 20, 0, 10, 40, 0, 30, 40, 0}));
  EXPECT_EQ(Read<float>(o[3] + 32, 8), (std::vector<float>{0.5f, 0.25f, 0.75f, 0.25f, 0.5f, 1, 0.75f, 1}));
  EXPECT_EQ(Read<float>(o[4] + 64 + 48, 4), (std::vector<float>{0, 1, 0, 0.5f})) << "the colour on every corner";
}

TEST_F(ScriptHostQuads, UiScaleOnTheMainThreadOnly)
{
  SZorvanePluginRecord video{};
  video.VideoPlugin_GetUIScale = [](float* x, float* y)
  {
    *x = 2.0f;
    *y = 3.0f;
  };
  m.vm.video = &video;
  // The scale is asked for only on this thread, so the id must be set before Build runs.
  m.vm.mainThread = std::this_thread::get_id();
  const uint32_t rects = Floats({1, 1, 2, 2}), tex = Floats({0, 0, 1, 1}), colours = Floats({1, 1, 1, 1});
  auto o = Build(1, 1, rects, tex, colours);
  EXPECT_EQ(Read<float>(o[2], 3), (std::vector<float>{2, 3, 0}));
  o = Build(1, 0, rects, tex, colours);
  EXPECT_EQ(Read<float>(o[2], 3), (std::vector<float>{1, 1, 0})) << "scale flag 0";
  std::thread other([&] { o = Build(1, 1, rects, tex, colours); });
  // The lambda fills o by reference on the other thread, so o may be read only after the join.
  other.join();
  EXPECT_EQ(Read<float>(o[2], 3), (std::vector<float>{1, 1, 0})) << "the plug-in is not asked off the main thread";
  // The record lives on this test's stack while the machine belongs to the fixture and outlives
  // it.
  m.vm.video = nullptr;
}

TEST_F(ScriptHostQuads, RefusalsLeaveZeroOutputs)
{
  const uint32_t rects = Floats({1, 2, 3, 4}), tex = Floats({0, 0, 1, 1}), colours = Floats({1, 1, 1, 1});
  struct Case
  {
    const char* what;
    int32_t n;
    uint32_t rects;
  };
  // A rectangle takes 16 bytes, so one at 0xFFFFFFF8 would run past the 32-bit address range.
  const Case cases[] = {{"n = 0", 0, rects},
                        {"negative n", -1, rects},
                        {"n above 16,384: the u16 indices would wrap", 16385, rects},
                        {"rectangles that leave memory", 1, 0xFFFFFFF8u}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.n, 0, c.rects, tex, colours), std::vector<uint32_t>(5, 0));
  }
  // 16,384 rectangles still fit one block; their last index is 65535.
  std::vector<float> many(16384 * 4, 1.0f);
  const uint32_t big = Floats(many);
  // One array serves as all three inputs, since each takes four floats per rectangle.
  const auto o = Build(16384, 0, big, big, big);
  ASSERT_NE(o[0], 0u);
  // A quad's indices take 12 bytes and the sixth starts at byte 10; for quad 16383 it is 16383 * 4
  // + 3 = 65535.
  EXPECT_EQ(Read<uint16_t>(o[0] + 16383 * 12 + 10, 1)[0], 65535);
}

} // namespace
