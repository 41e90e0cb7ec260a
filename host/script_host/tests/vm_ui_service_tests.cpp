// UI services that reach the video plug-in directly (179-185, 252, 317-320, 322), called as the
// gate calls them, against a video plug-in that records what it is asked.
#include "host/script_host/tests/vm_service_fixture.h"
#include "host/script_host/vm_textures.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/shell/window_shell.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include "plugin_api/plugin_record.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_video/fake_video.h"
#include "testing/plugin_loading/test_plugin.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace
{

// Shared call log of the hand-written video record. The logging stubs in RecordingVideo append one
// entry per call, each ending in ";" with nothing between entries, so a test can compare the whole
// string and check arguments, order and number of calls at once. The four getter stubs log
// nothing. SetUp clears it once; a test with several cases must clear it before each one.
std::string s_calls;
// The two axes differ so that a service which swaps them gives a wrong number. These values live
// at file level because the stubs are captureless lambdas turned into plain function pointers and
// can carry no state of their own.
float s_scale[2] = {2.0f, 4.0f};
// SetUp puts back s_scale but neither this nor s_backbuffer, so a test that changes them has to
// restore 640 by 360 itself.
int32_t s_frame[2] = {640, 360};
float s_backbuffer[2] = {640.0f, 360.0f};

// The attribute needs a separate declaration and makes the compiler check the arguments against
// the format, which is argument 1, with the values starting at argument 2.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...)
{
  // An entry longer than 255 characters is cut here and loses its closing ";", so a new stub with
  // more arguments may need a larger buffer.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_calls += line;
}

std::string ColourText(const float* c)
{
  // A null colour gets its own word, which keeps "no colour passed" apart from a black, fully
  // transparent "0 0 0 0".
  if (c == nullptr)
    return "none";
  char t[64];
  std::snprintf(t, sizeof(t), "%g %g %g %g", c[0], c[1], c[2], c[3]);
  return t;
}

SZorvanePluginRecord RecordingVideo()
{
  // Members not assigned below keep their value-initialised state. A service under test that
  // starts using another entry of the record needs a stub here first.
  SZorvanePluginRecord r{};
  r.VideoPlugin_GetUIScale = [](float* x, float* y)
  {
    *x = s_scale[0];
    *y = s_scale[1];
  };
  r.VideoPlugin_GetUISize = [](float* w, float* h)
  {
    *w = 640.0f;
    *h = 360.0f;
  };
  r.VideoPlugin_DrawPolyline = [](const float (*points)[3], uint32_t count, const float* c, const float* c2, float a,
                                  float b, float d, float e)
  {
    // Only the first and last point are logged, so count must be at least 1. That is enough to
    // show whether the count and the three-float step between points were read correctly.
    Note("polyline(%u first %g %g %g last %g %g %g, %s, %s, %g %g %g %g);", count, points[0][0], points[0][1],
         points[0][2], points[count - 1][0], points[count - 1][1], points[count - 1][2], ColourText(c).c_str(),
         ColourText(c2).c_str(), a, b, d, e);
  };
  r.VideoPlugin_DrawQuad = [](const SGfxTextureHandle* texture, const float* c, const float* c2, float x, float y,
                              float w, float h)
  {
    Note("quad(%p, %s, %s, %g %g %g %g);", static_cast<const void*>(texture), ColourText(c).c_str(),
         ColourText(c2).c_str(), x, y, w, h);
  };
  r.VideoPlugin_DrawTriangles = [](const SGfxTextureHandle* texture, uint32_t triangles, const uint16_t* indices,
                                   uint32_t vertices, const float* positions, const float* uv, const float* colours)
  {
    // Each attribute is read at the last vertex: three floats per position, two per uv, four per
    // colour. With 4 vertices these are positions[9], uv[7] and colours[15], which for the arrays
    // of Triangles gives 7, 0.5 and 0.25. A wrong vertex count therefore changes the entry.
    Note("triangles(%p, %u, first index %u, %u vertices, last x %g, last v %g, last alpha %g);",
         static_cast<const void*>(texture), triangles, indices[0], vertices, positions[3 * (vertices - 1)],
         uv[2 * vertices - 1], colours[4 * vertices - 1]);
  };
  r.VideoPlugin_SetTextStyle = [](const float* c, const float* c2, float a, float b, float d, float e)
  { Note("transform(%s, %s, %g %g %g %g);", ColourText(c).c_str(), ColourText(c2).c_str(), a, b, d, e); };
  r.VideoPlugin_EnableBlending = [](bool on) { Note("blend(%d);", on); };
  r.VideoPlugin_SetAdditiveBlend = [](bool on) { Note("additive(%d);", on); };
  r.VideoPlugin_SetScissor = [](float x, float y, float w, float h) { Note("scissor(%g %g %g %g);", x, y, w, h); };
  r.VideoPlugin_DrawSpriteList = [](const SDrawChar* c, uint32_t n)
  { Note("sprites(%u, first %g %g, colour %g %g %g %g);", n, c[0].x, c[0].y, c[0].r, c[0].g, c[0].b, c[0].a); };
  r.VideoPlugin_GetFrameInfo = [](int32_t* w, int32_t* h, uint8_t* format)
  {
    *w = s_frame[0];
    *h = s_frame[1];
    *format = 0;
  };
  r.VideoPlugin_GetBackbufferSize = [](float* w, float* h)
  {
    *w = s_backbuffer[0];
    *h = s_backbuffer[1];
  };
  return r;
}

// Built once for all tests. The getters read s_scale, s_frame and s_backbuffer when they are
// called, so changing those variables in the middle of a test takes effect without a new record.
const SZorvanePluginRecord kVideo = RecordingVideo();
// Includes the newline because Logged compares complete log lines.
constexpr const char* kOutsideUi = "drawui function called outside of UI rendering context.\n";

// Fixture for calling UI services directly: it starts each test with the recording video record,
// the test's own thread as the main thread and an event in which drawing is allowed. Tests then
// take away one of these conditions at a time, using a std::thread joined at once to get off the
// main thread while still touching the VM from one thread at a time.
class ScriptHostUi : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    s_calls.clear();
    s_scale[0] = 2.0f;
    s_scale[1] = 4.0f;
    m.vm.video = &kVideo;
    m.vm.mainThread = std::this_thread::get_id();
    m.vm.currentEvent = kVMEvent_DrawOverUI;
  }
  void TearDown() override
  {
    m.vm.video = nullptr;
    CVMServiceTest::TearDown();
  }
  // Puts the floats into VM memory, four bytes each, and returns their VM address, which is what
  // the services take in place of a host pointer.
  uint32_t Floats(const std::vector<float>& f) { return Put(f.data(), f.size() * 4); }
  std::vector<float> ReadFloats(uint32_t at, size_t n)
  {
    std::vector<float> v(n);
    VMView_Read(&m.vm.cpu, at, v.data(), uint32_t(n * 4));
    return v;
  }
  // Records are built from 32-bit words, so a float travels as its bit pattern: 1.0f becomes
  // 0x3F800000. A plain conversion to uint32_t would store 1 instead.
  uint32_t Bits(float f)
  {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  /// A 185 record over the given points.
  uint32_t Polyline(uint32_t points, int32_t count, uint32_t colour, uint32_t colour2)
  {
    // The words are points address, count, a float, first colour address, two floats, second
    // colour address and a last float. The floats 3, 1.5, 0.25 and 8 all differ, so a field read
    // from the wrong word shows up in the log, where they follow the two colours in that order.
    return Words({points, uint32_t(count), Bits(3), colour, Bits(1.5f), Bits(0.25f), colour2, Bits(8)});
  }
  /// A 320 record over a three-vertex triangle list with the given indices.
  uint32_t Triangles(uint32_t textureCell, const std::vector<uint16_t>& indices, uint32_t count)
  {
    const uint32_t ix = Put(indices.data(), indices.size() * 2);
    // Four vertices are stored whatever the indices say. Only the fourth has x 7, v 0.5 and alpha
    // 0.25, so the logged last vertex tells whether the service counted it in.
    const uint32_t pos = Floats({0, 0, 0, 10, 0, 0, 0, 10, 0, 7, 7, 0});
    const uint32_t uv = Floats({0, 0, 1, 0, 0, 1, 1, 0.5f});
    const uint32_t col = Floats({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.25f});
    return Words({textureCell, ix, count, pos, uv, col});
  }
  /// Runs `code` through the gate; what the fake video plug-in logged meanwhile.
  std::vector<std::string> CallsOfScript(const SFakeVideoControl& control, SVMTestCode& code)
  {
    // Clearing first limits the result to this run. The calls are collected after VM_CallFunction
    // returns, so they also include what is undone at the end of the script call.
    control.ClearCalls();
    VM_CallFunction(&m.vm, m.Place(code), nullptr, 0, nullptr);
    std::vector<std::string> calls;
    for (uint32_t i = 0; i < control.GetCallCount(); ++i)
      calls.emplace_back(control.GetCall(i));
    return calls;
  }
  bool Logged(const std::string& text)
  {
    for (const std::string& line : s_log)
      if (line == text)
        return true;
    return false;
  }
};

TEST_F(ScriptHostUi, DrawingNeedsAUiPass)
{
  const uint32_t points = Floats({1, 2, 0, 3, 4, 0});
  const uint32_t line = Polyline(points, 2, 0, 0);
  const uint32_t tris = Triangles(0, {0, 1, 2}, 3);
  struct Case
  {
    const char* what;
    uint32_t event;
    uint8_t drawCallback;
    bool draws;
  };
  // Either of the two draw events or the draw callback flag is enough by itself: the third row
  // draws with event 0. The main frame event is a real event and is still refused, so a check for
  // "some event is set" would fail here.
  const Case cases[] = {
      {"event 5", kVMEvent_DrawUnderUI, 0, true},
      {"event 6", kVMEvent_DrawOverUI, 0, true},
      {"a draw callback", 0, 1, true},
      {"no event", 0, 0, false},
      {"the main frame event", kVMEvent_MainFrame, 0, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    m.vm.currentEvent = c.event;
    m.vm.drawCallback = c.drawCallback;
    s_calls.clear();
    s_log.clear();
    // The result is 0 whether or not the service draws, so a refusal can only be seen in the log
    // line and in the absence of a plug-in call.
    EXPECT_EQ(Call(185, line), 0);
    EXPECT_EQ(Call(320, tris), 0);
    EXPECT_EQ(s_calls.find("polyline(") != std::string::npos, c.draws) << s_calls;
    EXPECT_EQ(s_calls.find("triangles(") != std::string::npos, c.draws) << s_calls;
    EXPECT_EQ(Logged(kOutsideUi), !c.draws);
  }
}

TEST_F(ScriptHostUi, UiSizeAndScale)
{
  const uint32_t out = Floats({-1, -1});
  // The size arrives as the plug-in reports it, 640 by 360, without being divided by the scale of
  // 2 and 4.
  Call(179, out);
  EXPECT_EQ(ReadFloats(out, 2), (std::vector<float>{640, 360}));
  // Leaving the UI pass shows that 180 does not need one as long as it can ask the plug-in on the
  // main thread.
  m.vm.currentEvent = 0;
  Call(180, out);
  EXPECT_EQ(ReadFloats(out, 2), (std::vector<float>{2, 4})) << "with a plug-in, whatever the context";

  // Off the main thread the plug-in is not asked: outside a UI pass nothing is written, inside one
  // the answer is 0, 0 (there is no front-end record to fall back on).
  std::thread([&] { Call(179, Floats({-1, -1})); }).join();
  // The -1 values mark memory the service has not written; a 0 would look the same as the fallback
  // answer.
  const uint32_t untouched = Floats({-1, -1});
  std::thread([&] { Call(180, untouched); }).join();
  EXPECT_EQ(ReadFloats(untouched, 2), (std::vector<float>{-1, -1}));
  EXPECT_TRUE(Logged(kOutsideUi));
  m.vm.currentEvent = kVMEvent_DrawOverUI;
  std::thread([&] { Call(180, out); }).join();
  EXPECT_EQ(ReadFloats(out, 2), (std::vector<float>{0, 0}));
  m.vm.video = nullptr;
  Call(179, untouched);
  EXPECT_EQ(ReadFloats(untouched, 2), (std::vector<float>{0, 0})) << "no plug-in";
  // m.vm.video is still null here, so a scale of 2, 4 can only come from the front end's record.
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
  g_FrontEnd->m_videoRecord = &kVideo;
  Call(180, out);
  EXPECT_EQ(ReadFloats(out, 2), (std::vector<float>{2, 4})) << "the front end's record of the UI pass";
  const uint32_t offThread = Floats({-1, -1});
  std::thread([&] { Call(180, offThread); }).join();
  EXPECT_EQ(ReadFloats(offThread, 2), (std::vector<float>{0, 0})) << "not asked off the main thread";
  // g_FrontEnd is global and this fixture's TearDown does not reset it, so the test has to, or the
  // next test would start with a front end.
  g_FrontEnd.reset();
}

TEST_F(ScriptHostUi, PolylineRecordReachesThePlugin)
{
  const uint32_t points = Floats({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const uint32_t red = Floats({1, 0, 0, 1}), blue = Floats({0, 0, 1, 0.5f});
  Call(185, Polyline(points, 3, red, blue));
  EXPECT_EQ(s_calls, "polyline(3 first 1 2 3 last 7 8 9, 1 0 0 1, 0 0 1 0.5, 3 1.5 0.25 8);");
  s_calls.clear();
  Call(185, Polyline(points, 2, 0, 0));
  EXPECT_EQ(s_calls, "polyline(2 first 1 2 3 last 4 5 6, none, none, 3 1.5 0.25 8);") << "no colours";

  struct Refusal
  {
    const char* what;
    uint32_t points;
    int32_t count;
  };
  // Each row breaks one condition. At memSize - 12 the first 12-byte point fits and the second
  // does not. 0x7FFFFFFF points of 12 bytes come to 0xFFFFFFF4 in 32 bits, and adding that to the
  // address lands 12 bytes before it, so a range check done in 32 bits could accept it.
  const Refusal refusals[] = {
      {"points address 0", 0, 3},
      {"count 0", points, 0},
      {"negative count", points, -4},
      {"points leaving memory", m.vm.memSize - 12, 2},
      {"a count whose size wraps 32 bits", points, 0x7FFFFFFF},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.what);
    s_calls.clear();
    EXPECT_EQ(Call(185, Polyline(r.points, r.count, red, blue)), 0);
    EXPECT_EQ(s_calls, "");
  }
}

TEST_F(ScriptHostUi, ScissorTransformAndBlending)
{
  const uint32_t rect = Floats({20, 40, 100, 80});
  // The last argument selects the units: 0 passes the rectangle through, 1 divides it by the UI
  // scale. With scale 2, 4 the rectangle 20 40 100 80 becomes 10 10 50 20; with x scale 0 only y
  // and height are divided, giving 20 10 100 20.
  Call(317, rect, 0);
  Call(317, rect, 1);
  s_scale[0] = 0.0f;
  Call(317, rect, 1);
  EXPECT_EQ(s_calls, "scissor(20 40 100 80);scissor(10 10 50 20);scissor(20 10 100 20);")
      << "pixels divided by the UI scale, a scale of 0 counting as 1";
  // Each kind of state change marks its own bit: 1 for the scissor, 2 for the text style, 4 for
  // blending. The bits add up over the test, hence 1, then 3, then 7.
  EXPECT_EQ(m.vm.uiRestoreBits, 1u);

  s_calls.clear();
  const uint32_t t = Floats({0.5f, 0.25f, 2, 3});
  const uint32_t colour = Floats({1, 0, 0, 1});
  // The record holds four addresses, not four floats. They are given in reverse, so the values
  // 0.5, 0.25, 2, 3 must come out as 3 2 0.25 0.5; reading four floats in a row from one address
  // would give another order.
  Call(318, Words({t + 12, t + 8, t + 4, t, colour, 0}));
  EXPECT_EQ(s_calls, "transform(1 0 0 1, none, 3 2 0.25 0.5);") << "each float read through its own address";
  EXPECT_EQ(m.vm.uiRestoreBits, 3u);

  struct Blend
  {
    int32_t mode;
    const char* calls;
  };
  // The order of the two plug-in calls is part of the check: mode 0 turns additive off before
  // blending, modes 1 and 2 turn blending on first. An empty string marks a mode that is refused,
  // and the log check below uses it that way.
  const Blend blends[] = {
      {0, "additive(0);blend(0);"}, {1, "blend(1);additive(0);"}, {2, "blend(1);additive(1);"}, {3, ""}, {-1, ""}};
  for (const Blend& b : blends)
  {
    SCOPED_TRACE(b.mode);
    s_calls.clear();
    s_log.clear();
    Call(319, 0, uint32_t(b.mode));
    EXPECT_EQ(s_calls, b.calls);
    EXPECT_EQ(Logged("Invalid high-level blend: " + std::to_string(b.mode) + "\n"), *b.calls == '\0');
  }
  EXPECT_EQ(m.vm.uiRestoreBits, 7u);

  // Off the main thread nothing changes and nothing is marked for restoring; without a plug-in the
  // bit is still marked.
  m.vm.uiRestoreBits = 0;
  s_calls.clear();
  std::thread(
      [&]
      {
        Call(317, rect, 0);
        Call(318, Words({t, t, t, t, 0, 0}));
        Call(319, 0, 1);
      })
      .join();
  EXPECT_EQ(s_calls, "");
  EXPECT_EQ(m.vm.uiRestoreBits, 0u);
  m.vm.video = nullptr;
  Call(319, 0, 1);
  EXPECT_EQ(m.vm.uiRestoreBits, 4u);
}

TEST_F(ScriptHostUi, TriangleListChecks)
{
  int token = 0;
  // The address of a local stands in for a texture. This works because the stub only prints the
  // pointer and does not read through it.
  SGfxTextureHandle* texture = reinterpret_cast<SGfxTextureHandle*>(&token);
  // The 320 record carries the address of a cell holding the handle, whereas 183 has the 64-bit
  // handle in the record itself.
  const uint32_t cell = Cell(m.vm.dataHandles.Issue(kVMHandle_Texture, texture));
  Call(320, Triangles(cell, {0, 1, 2, 2, 1, 3}, 6));
  char expected[160];
  std::snprintf(expected, sizeof(expected),
                "triangles(%p, 2, first index 0, 4 vertices, last x 7, last v 0.5, last alpha 0.25);",
                static_cast<const void*>(texture));
  EXPECT_EQ(s_calls, expected) << "the vertex count is the largest index + 1";

  s_calls.clear();
  // The largest index is 2, so three vertices are passed although four are stored, and the order
  // of the indices does not matter. "(nil)" is how glibc prints a null pointer with %p.
  Call(320, Triangles(0, {2, 0, 1}, 3));
  EXPECT_NE(s_calls.find("(nil), 1, first index 2, 3 vertices"), std::string::npos) << s_calls;

  struct Refusal
  {
    const char* what;
    std::vector<uint16_t> indices;
    uint32_t count;
  };
  // 0x80000001 is divisible by 3, so it is not the triangle check that stops it. Two bytes per
  // index would wrap to a size of 2 in 32 bits, which makes this row depend on a size computed
  // without wrapping.
  const Refusal refusals[] = {
      {"no indices", {0, 1, 2}, 0},
      {"an index count that leaves memory", {0, 1, 2}, 0x80000001},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.what);
    s_calls.clear();
    EXPECT_EQ(Call(320, Triangles(0, r.indices, r.count)), 0);
    EXPECT_EQ(s_calls, "");
  }
  const uint32_t ix = Put(std::vector<uint16_t>{0, 1, 2}.data(), 6);
  // Sixteen floats cover the 6 uv and 12 colour floats that three vertices need, so only the
  // positions can cause the refusal: they need 36 bytes and 24 are left.
  const uint32_t ok = Floats(std::vector<float>(16, 1.0f));
  Call(320, Words({0, ix, 3, m.vm.memSize - 24, ok, ok}));
  EXPECT_EQ(s_calls, "") << "positions of the three vertices leave memory";
  s_log.clear();
  Call(320, Triangles(0, {0, 1, 2, 3}, 4));
  EXPECT_TRUE(Logged("Bad index count for triangle draw: 4\n"));
  EXPECT_EQ(s_calls, "");
}

TEST_F(ScriptHostUi, PointScaling)
{
  struct Case
  {
    const char* what;
    uint32_t a;
    float sx;
    bool mainThread;
    std::vector<float> out;
  };
  // The point is changed in place: 3, 5 times 2, 4 gives 6, 20, and divided gives 1.5, 1.25. With
  // x scale 0 the x stays 3 while y is still divided. Off the main thread the point must keep its
  // old value.
  const Case cases[] = {
      {"multiply", 1, 2, true, {6, 20}},
      {"divide", 0, 2, true, {1.5f, 1.25f}},
      {"divide by a zero scale", 0, 0, true, {3, 1.25f}},
      {"off the main thread", 1, 2, false, {3, 5}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_scale[0] = c.sx;
    const uint32_t point = Floats({3, 5});
    if (c.mainThread)
      Call(322, point, c.a);
    else
      std::thread([&] { Call(322, point, c.a); }).join();
    EXPECT_EQ(ReadFloats(point, 2), c.out);
  }
  m.vm.video = nullptr;
  const uint32_t point = Floats({3, 5});
  Call(322, point, 1);
  EXPECT_EQ(ReadFloats(point, 2), (std::vector<float>{3, 5})) << "no plug-in";
}

} // namespace

namespace
{

// A script call that changes the UI state and draws, through the gate and the recording video
// plug-in: the calls arrive in order, and the state changed is undone when the call returns.
TEST_F(ScriptHostUi, ScriptCallThroughTheRecordingPlugin)
{
  const auto plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const auto* control = TestPlugin_GetExtension<SFakeVideoControl>(*plugin, kFakeVideoControlName);
  ASSERT_NE(control, nullptr);
  // From here the VM points into the loaded plug-in, so the calls go to that plug-in's own log,
  // read through control, and s_calls plays no part.
  m.vm.video = &plugin->record;
  m.vm.uiPass = 1;

  const uint32_t rect = Floats({8, 16, 32, 64});
  const uint32_t line = Polyline(Floats({1, 2, 0, 3, 4, 0}), 2, 0, 0);
  const uint32_t tris = Triangles(0, {0, 1, 2}, 3);
  SVMTestCode code{m.code};
  // The scissor call passes 0 for scaling, so the rectangle arrives as 8, 16, 32, 64. Blend mode 2
  // switches additive on, which gives the undo something to revert.
  code.HostCall(317, rect, 0, 0).HostCall(319, 0, 2, 0).HostCall(185, line, 0, 0).HostCall(320, tris, 0, 0).Ret();
  const std::vector<std::string> calls = CallsOfScript(*control, code);
  const std::vector<std::string> expected = {
      "VideoPlugin_SetScissor 8.0,16.0 32.0x64.0",
      "VideoPlugin_EnableBlending 1",
      "VideoPlugin_SetAdditiveBlend 1",
      "VideoPlugin_DrawPolyline count=2 width=3.0",
      "VideoPlugin_DrawTriangles tex=0 triangles=1 vertices=3",
      // Undone after the call: scissor off, plain blending as the UI pass has it.
      "VideoPlugin_SetScissor 0.0,0.0 0.0x0.0",
      "VideoPlugin_SetAdditiveBlend 0",
      "VideoPlugin_EnableBlending 1",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(m.vm.uiRestoreBits, 0u);
  // The plug-in is a local and is gone before TearDown runs, so the pointer into its record must
  // be cleared here.
  m.vm.video = nullptr;
}

} // namespace

namespace
{

// 316 fills through the front end's triangle drawing and outlines through the plug-in.
class ScriptHostPolygonDraw : public ScriptHostUi
{
protected:
  void SetUp() override
  {
    ScriptHostUi::SetUp();
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
    // Both routes lead to the same record, so fills drawn through the front end and outlines drawn
    // through m.vm.video end up in one log.
    g_FrontEnd->m_videoRecord = &kVideo;
    // A scale of 1 on both axes keeps the expected coordinates equal to the ones in the records.
    s_scale[0] = s_scale[1] = 1.0f;
  }
  void TearDown() override
  {
    g_FrontEnd.reset();
    ScriptHostUi::TearDown();
  }
  uint32_t Polygon(const std::vector<float>& points, int32_t count, float width, uint32_t fill, uint32_t line,
                   int32_t stride)
  {
    // Word order is points address, count, width, fill colour, two zeros, line colour, a zero and
    // the stride. The stride counts floats per point, and 0 means the packed three.
    return Words({Floats(points), uint32_t(count), Bits(width), fill, 0, 0, line, 0, uint32_t(stride)});
  }
  size_t CountOf(const char* what)
  {
    size_t n = 0;
    for (size_t at = s_calls.find(what); at != std::string::npos; at = s_calls.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(ScriptHostPolygonDraw, FillAndOutline)
{
  const std::vector<float> square = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
  const uint32_t red = Floats({1, 0, 0, 1}), blue = Floats({0, 0, 1, 1});
  struct Case
  {
    const char* what;
    std::vector<float> points;
    int32_t count, stride;
    float width;
    uint32_t fill, line;
    size_t triangleDraws, polylines;
    const char* expect;
  };
  // The extra value 99 would turn up as a coordinate if the stride were ignored.
  std::vector<float> wide; // the square with a fourth float per point
  for (size_t i = 0; i < square.size(); i += 3)
    wide.insert(wide.end(), {square[i], square[i + 1], square[i + 2], 99});
  // A thin outline sends each edge as a pair of points: 4 edges make 8 points, the last edge
  // ending at the first corner, so first and last are both 0 0 0. Two points give 2 edges, there
  // and back, hence 4 points and no triangle. The wide outline row expects the edge from the third
  // corner to the fourth.
  const Case cases[] = {
      {"wide outline: one polyline per edge", square, 4, 0, 2, red, blue, 1, 4,
       "polyline(2 first 10 10 0 last 0 10 0, 0 0 1 1, 0 0 1 1, 2 2 1 0);"},
      {"thin outline: one polyline of all edges", square, 4, 0, 1, red, blue, 1, 1,
       "polyline(8 first 0 0 0 last 0 0 0, 0 0 1 1, 0 0 1 1, 1 1 1 0);"},
      {"no outline colour", square, 4, 0, 2, red, 0, 1, 0, "triangles("},
      {"zero width", square, 4, 0, 0, red, blue, 1, 0, "triangles("},
      {"stride 4", wide, 4, 4, 1, red, blue, 1, 1, "polyline(8 first 0 0 0 last 0 0 0"},
      {"two points: outline only", square, 2, 0, 1, red, blue, 0, 1, "polyline(4 "},
      {"stride 2 is refused", square, 4, 2, 1, red, blue, 0, 0, ""},
      {"points leaving memory", square, 0x7FFFFFFF, 0, 1, red, blue, 0, 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_calls.clear();
    Call(316, Polygon(c.points, c.count, c.width, c.fill, c.line, c.stride));
    EXPECT_EQ(CountOf("triangles("), c.triangleDraws) << s_calls;
    EXPECT_EQ(CountOf("polyline("), c.polylines) << s_calls;
    // An empty expect is found in any string, so the refused rows rest on the two counts being 0.
    EXPECT_NE(s_calls.find(c.expect), std::string::npos) << s_calls;
  }
  s_calls.clear();
  Call(316, Polygon(square, 4, 0, red, 0, 0));
  // rfind with position 0 can only match at the start, so this is a prefix test. The four corners
  // become two triangles with six separate vertices, not four shared ones.
  EXPECT_EQ(s_calls.rfind("triangles((nil), 2, first index 0, 6 vertices,", 0), 0u) << s_calls;
  EXPECT_NE(s_calls.find("last alpha 1);"), std::string::npos) << "the square's two triangles in one draw";

  m.vm.currentEvent = 0;
  s_calls.clear();
  Call(316, Polygon(square, 4, 1, red, blue, 0));
  EXPECT_EQ(s_calls, "");
  EXPECT_TRUE(Logged(kOutsideUi));
}

TEST_F(ScriptHostPolygonDraw, NoFillAboveTwoThousandFortyEightPoints)
{
  // 2048 is the last point count that is filled. One more point drops only the fill; width 1 makes
  // the outline a single polyline, so that count is 1 in both rounds.
  for (const int32_t n : {2048, 2049})
  {
    SCOPED_TRACE(n);
    std::vector<float> circle;
    for (int32_t i = 0; i < n; ++i)
    {
      const double a = 2.0 * 3.14159265358979 * i / n;
      circle.insert(circle.end(), {float(100 * std::cos(a)), float(100 * std::sin(a)), 0});
    }
    s_calls.clear();
    Call(316, Polygon(circle, n, 1, Floats({1, 1, 1, 1}), Floats({1, 1, 1, 1}), 0));
    EXPECT_EQ(CountOf("triangles("), n == 2048 ? 1u : 0u);
    EXPECT_EQ(CountOf("polyline("), 1u) << "the outline is drawn either way";
  }
}

} // namespace

namespace
{

// 183 and 184 draw through the front end's video record.
using ScriptHostQuadDraw = ScriptHostPolygonDraw;

TEST_F(ScriptHostQuadDraw, QuadsAndFramedRectangles)
{
  int token = 0;
  SGfxTextureHandle* texture = reinterpret_cast<SGfxTextureHandle*>(&token);
  const uint64_t handle = m.vm.dataHandles.Issue(kVMHandle_Texture, texture);
  const uint32_t red = Floats({1, 0, 0, 1}), blue = Floats({0, 0, 1, 0.5f}), green = Floats({0, 1, 0, 1});
  const auto quad = [&](uint64_t tex, uint32_t colour, uint32_t colour2)
  {
    // The 64-bit handle takes two words, low half first, followed by x, y, width, height and two
    // colour addresses.
    return Words({uint32_t(tex), uint32_t(tex >> 32), Bits(8), Bits(16), Bits(32), Bits(64), colour, colour2});
  };
  const auto framed = [&](uint32_t fill, uint32_t fill2, float width, uint32_t outline)
  { return Words({Bits(8), Bits(16), Bits(32), Bits(64), fill, fill2, Bits(width), outline}); };
  char textured[96];
  std::snprintf(textured, sizeof(textured), "quad(%p, 1 0 0 1, 0 0 1 0.5, 8 16 32 64);",
                static_cast<const void*>(texture));
  struct Case
  {
    const char* what;
    uint32_t service, record;
    std::string calls;
  };
  // Colours are addresses of 16 bytes, so one at memSize - 8 cannot be read and the quad is drawn
  // without it, whereas a record that does not fit (32 bytes at memSize - 16) stops the whole
  // call. The frame's outline has five points because the first corner is repeated to close it,
  // and it is drawn even without a colour.
  const Case cases[] = {
      {"textured quad with both colours", 183, quad(handle, red, blue), textured},
      {"untextured quad without colours", 183, quad(0, 0, 0), "quad((nil), none, none, 8 16 32 64);"},
      {"a released or forged handle draws untextured", 183, quad(handle + 1, red, 0),
       "quad((nil), 1 0 0 1, none, 8 16 32 64);"},
      {"a colour leaving memory counts as none", 183, quad(0, m.vm.memSize - 8, 0),
       "quad((nil), none, none, 8 16 32 64);"},
      {"framed rectangle: quad in the fills, then the closed outline", 184, framed(red, blue, 2, green),
       "quad((nil), 1 0 0 1, 0 0 1 0.5, 8 16 32 64);"
       "polyline(5 first 8 16 0 last 8 16 0, 0 1 0 1, none, 2 2 1 0);"},
      {"framed rectangle with one fill and no outline colour", 184, framed(red, 0, 1, 0),
       "quad((nil), 1 0 0 1, none, 8 16 32 64);polyline(5 first 8 16 0 last 8 16 0, none, none, 1 1 1 0);"},
      {"record leaving memory", 183, m.vm.memSize - 16, ""},
      {"framed record leaving memory", 184, m.vm.memSize - 16, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_calls.clear();
    EXPECT_EQ(Call(c.service, c.record), 0);
    EXPECT_EQ(s_calls, c.calls);
  }

  // Outside a UI pass, or without the front end's record, nothing is drawn.
  const uint32_t q = quad(0, red, 0), r = framed(red, 0, 1, green);
  s_calls.clear();
  m.vm.currentEvent = 0;
  s_log.clear();
  Call(183, q);
  Call(184, r);
  EXPECT_EQ(s_calls, "");
  EXPECT_TRUE(Logged(kOutsideUi));
  m.vm.currentEvent = kVMEvent_DrawOverUI;
  // m.vm.video still points to kVideo, so an empty log proves that 183 and 184 do not fall back on
  // it.
  g_FrontEnd->m_videoRecord = nullptr;
  Call(183, q);
  Call(184, r);
  g_FrontEnd.reset();
  Call(183, q);
  Call(184, r);
  EXPECT_EQ(s_calls, "");
}

TEST_F(ScriptHostQuadDraw, ScriptCallThroughTheRecordingPlugin)
{
  const auto plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const auto* control = TestPlugin_GetExtension<SFakeVideoControl>(*plugin, kFakeVideoControlName);
  ASSERT_NE(control, nullptr);
  m.vm.video = &plugin->record;
  // Both pointers must go to the loaded plug-in: 183 and 184 draw through the front end's record,
  // and with the old pointer these draws would go to s_calls.
  g_FrontEnd->m_videoRecord = &plugin->record;
  m.vm.uiPass = 1;

  const uint32_t white = Floats({1, 1, 1, 1});
  const uint32_t quad = Words({0, 0, Bits(8), Bits(16), Bits(32), Bits(64), white, 0});
  const uint32_t framed = Words({Bits(1), Bits(2), Bits(3), Bits(4), white, 0, Bits(2), white});
  SVMTestCode code{m.code};
  code.HostCall(183, quad, 0, 0).HostCall(184, framed, 0, 0).Ret();
  const std::vector<std::string> calls = CallsOfScript(*control, code);
  // Neither service changes scissor or blending, so no undo calls follow the polyline, unlike in
  // the test that uses 317 and 319.
  const std::vector<std::string> expected = {
      "VideoPlugin_DrawQuad tex=0 8.0,16.0 32.0x64.0",
      "VideoPlugin_DrawQuad tex=0 1.0,2.0 3.0x4.0",
      "VideoPlugin_DrawPolyline count=5 width=2.0",
  };
  EXPECT_EQ(calls, expected);
  // The front end lives until TearDown but the plug-in does not, so this pointer is cleared along
  // with the VM's.
  g_FrontEnd->m_videoRecord = nullptr;
  m.vm.video = nullptr;
}

} // namespace

namespace
{

namespace fs = std::filesystem;

// 181 and 182 over the shipped strings' font (laid out without a video device: no glyph pages,
// the records still come out), with the text system called directly as the oracle.
class ScriptHostText : public ScriptHostUi
{
protected:
  static void SetUpTestSuite()
  {
    // The process id keeps test processes running at the same time out of each other's directory.
    // The text system is built once for the suite and shared by its tests.
    s_dir = fs::temp_directory_path() / ("zorv_script_text_" + std::to_string(getpid()));
    fs::create_directories(s_dir / "Strings");
    fs::copy_file(ZORV_TEST_STRINGS_FILE, s_dir / "Strings" / "strings_en.txt", fs::copy_options::overwrite_existing);
    s_text = std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(s_dir.string() + "/"), u"Strings/strings_en.txt", u"",
                                                  STextSysEnv{});
  }
  static void TearDownTestSuite()
  {
    // The text system is destroyed before the directory it was built over is deleted.
    s_text.reset();
    fs::remove_all(s_dir);
  }
  void SetUp() override
  {
    ScriptHostUi::SetUp();
    // Without font data the test stops here, since an empty layout would otherwise agree with an
    // empty recording.
    ASSERT_TRUE(s_text->m_fontData);
    // The front end gets a plain pointer while s_text keeps ownership. TearDown drops the front
    // end after each test, well before the suite releases the text system.
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(s_text.get());
    g_FrontEnd->m_videoRecord = &kVideo;
  }
  void TearDown() override
  {
    g_FrontEnd.reset();
    ScriptHostUi::TearDown();
  }
  // The extra byte stores the terminating zero along with the text.
  uint32_t Text(const std::string& utf8) { return Put(utf8.c_str(), utf8.size() + 1); }
  uint32_t DrawRecord(uint32_t text, uint32_t colour, int32_t align, float wrap = 0.0f)
  {
    return Words({Bits(10), Bits(50), Bits(2), text, colour, uint32_t(align), Bits(wrap)});
  }
  /// What the sprite list of `text` laid out directly looks like in the recording.
  std::string Expected(const char16_t* text, const float* colour, int32_t align, float wrap = 0.0f)
  {
    uint32_t count = 0;
    // The position 10, 50 and the 2 must equal those in DrawRecord, because the test compares this
    // direct layout with what the service draws from that record.
    const SDrawChar* c = TextSys_LayoutText(*s_text, &count, text, colour, 0, align, 10, 50, 2, 1, 0, wrap);
    if (c == nullptr || count == 0)
      return "";
    char line[160];
    std::snprintf(line, sizeof(line), "sprites(%u, first %g %g, colour %g %g %g %g);", count, c[0].x, c[0].y, c[0].r,
                  c[0].g, c[0].b, c[0].a);
    return line;
  }
  static inline fs::path s_dir;
  static inline std::unique_ptr<CZorvaneTextSystem> s_text;
};

TEST_F(ScriptHostText, DrawTextLaysOutAndDraws)
{
  const float red[4] = {1, 0, 0, 1};
  const uint32_t redAt = Floats({1, 0, 0, 1});
  const std::string longest(kVMTextMaxUnits, 'A');
  struct Case
  {
    const char* what;
    uint32_t text;
    uint32_t colour;
    int32_t align;
    float wrap;
    std::string expected;
  };
  // The limit counts UTF-16 units: kVMTextMaxUnits letters are drawn and one more draws nothing,
  // with no shortening. The literal with the four-byte character is split before "B" because B is
  // a hex digit and would otherwise be taken into the \x80 escape.
  const Case cases[] = {
      {"left, no colour", Text("Score 120"), 0, 0, 0, Expected(u"Score 120", nullptr, 0)},
      {"coloured, right", Text("Score 120"), redAt, 1, 300, Expected(u"Score 120", red, 1, 300)},
      {"centred", Text("Score 120"), 0, 2, 300, Expected(u"Score 120", nullptr, 2, 300)},
      {"wrapped", Text("one two three four"), 0, 0, 40, Expected(u"one two three four", nullptr, 0, 40)},
      {"beyond the BMP", Text("A\xF0\x9F\x98\x80" "B"), 0, 0, 0, Expected(u"A\U0001F600B", nullptr, 0)},
      {"4,095 units", Text(longest), 0, 0, 0, Expected(Utf_ToUtf16(longest).c_str(), nullptr, 0)},
      {"4,096 units", Text(longest + "A"), 0, 0, 0, ""},
      {"invalid UTF-8", Text("Sc\xFFore"), 0, 0, 0, ""},
      {"empty", Text(""), 0, 0, 0, ""},
      {"text address 0", 0, 0, 0, 0, ""},
      {"text outside memory", 0xFFFFFFF0u, 0, 0, 0, ""},
  };
  // These checks keep the comparison meaningful: if the direct layout were empty or ignored
  // alignment, the rows below could match without showing anything.
  ASSERT_NE(cases[0].expected, "") << "the font must lay the line out";
  EXPECT_NE(cases[0].expected, cases[2].expected) << "alignment must move the line";
  EXPECT_NE(cases[1].expected, cases[2].expected);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_calls.clear();
    EXPECT_EQ(Call(181, DrawRecord(c.text, c.colour, c.align, c.wrap)), 0);
    EXPECT_EQ(s_calls, c.expected);
  }
}

TEST_F(ScriptHostText, DrawTextNeedsAUiPassTheFrontEndAndItsRecord)
{
  const uint32_t record = DrawRecord(Text("Hi"), 0, 0);
  m.vm.currentEvent = kVMEvent_MainFrame;
  Call(181, record);
  EXPECT_TRUE(Logged(kOutsideUi));
  // Each step from here takes away one thing: first the record, then the text system with the
  // record put back, then the front end itself. The log is checked once at the end, so any step
  // that draws makes the test fail.
  m.vm.currentEvent = kVMEvent_DrawUnderUI;
  g_FrontEnd->m_videoRecord = nullptr;
  Call(181, record);
  g_FrontEnd->m_textSystem = nullptr;
  g_FrontEnd->m_videoRecord = &kVideo;
  Call(181, record);
  g_FrontEnd.reset();
  Call(181, record);
  Call(181, 0xFFFFFFF8u);
  EXPECT_EQ(s_calls, "");
}

TEST_F(ScriptHostText, MeasureTextWritesTheBoxOnlyWhenMeasured)
{
  float box[4];
  // The reference box uses the same size 2 as the service record below; a different value there
  // would make the first row fail.
  ASSERT_EQ(TextSys_MeasureText(*s_text, &box[0], &box[1], &box[2], &box[3], u"Score 120", false, 2, 1, 0, 0), 1);
  const std::vector<float> measured(box, box + 4);
  const std::vector<float> untouched = {-7, -7, -7, -7};
  struct Case
  {
    const char* what;
    uint32_t text;
    int32_t result;
    std::vector<float> box;
  };
  const Case cases[] = {
      {"a line", Text("Score 120"), 1, measured},
      {"empty", Text(""), 0, untouched},
      {"invalid UTF-8", Text("\xC3"), 0, untouched},
      {"4,096 units", Text(std::string(kVMTextMaxUnits + 1, 'A')), 0, untouched},
      {"text outside memory", 0xFFFFFFF0u, 0, untouched},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const uint32_t out = Floats(untouched);
    EXPECT_EQ(Call(182, Words({out, c.text, Bits(2), 0})), c.result);
    EXPECT_EQ(ReadFloats(out, 4), c.box);
  }
  // The out rectangle must fit VM memory whole.
  EXPECT_EQ(Call(182, Words({m.vm.cpu.memSize - 12, Text("Hi"), Bits(2), 0})), 0);
  // Without a font nothing is measured; outside a UI pass neither.
  CZorvaneTextSystem empty;
  // `empty` is a local that dies before TearDown, so the front end is pointed back at s_text
  // below.
  g_FrontEnd->m_textSystem = &empty;
  const uint32_t out = Floats(untouched);
  EXPECT_EQ(Call(182, Words({out, Text("Hi"), Bits(2), 0})), 0);
  g_FrontEnd->m_textSystem = s_text.get();
  m.vm.currentEvent = kVMEvent_MainFrame;
  EXPECT_EQ(Call(182, Words({out, Text("Hi"), Bits(2), 0})), 0);
  EXPECT_EQ(ReadFloats(out, 4), untouched);
  EXPECT_TRUE(Logged(kOutsideUi));
}

// 252: the picture's rectangle on the back buffer divided by the UI scale (2, 4 here).
TEST_F(ScriptHostUi, FrameRectangleInUiUnits)
{
  struct Case
  {
    const char* what;
    int32_t frame[2];
    float backbuffer[2];
  };
  const Case cases[] = {
      {"the picture fills the back buffer", {640, 360}, {640, 360}},
      {"a 4:3 picture on a wide back buffer", {320, 240}, {1280, 720}},
      {"no picture yet", {0, 0}, {640, 360}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_frame[0] = c.frame[0], s_frame[1] = c.frame[1];
    s_backbuffer[0] = c.backbuffer[0], s_backbuffer[1] = c.backbuffer[1];
    uint32_t w = 0, h = 0;
    // The expected rectangle comes from the same host functions and the same record, so this loop
    // checks only how 252 converts and orders it, not the fitting of the picture.
    Host_GetPictureSize(&w, &h, &kVideo, nullptr);
    float rect[4];
    Host_ComputePresentRect(rect, w, h, &kVideo);
    const uint32_t out = Floats({-1, -1, -1, -1});
    EXPECT_EQ(Call(252, out), 0);
    // The service writes left, right, top, bottom, not x, y, width, height, so the far edges are
    // sums taken before dividing by the scale.
    EXPECT_EQ(ReadFloats(out, 4),
              (std::vector<float>{rect[0] / 2, (rect[0] + rect[2]) / 2, rect[1] / 4, (rect[1] + rect[3]) / 4}));
  }
  s_frame[0] = 640, s_frame[1] = 360;
  s_backbuffer[0] = 640, s_backbuffer[1] = 360;
  const uint32_t full = Floats({-1, -1, -1, -1});
  Call(252, full);
  // Fixed numbers that do not depend on the host functions: 640 / 2 = 320 and 360 / 4 = 90.
  EXPECT_EQ(ReadFloats(full, 4), (std::vector<float>{0, 320, 0, 90}));
  s_scale[0] = 0;
  Call(252, full);
  EXPECT_EQ(ReadFloats(full, 4), (std::vector<float>{0, 640, 0, 90})) << "a scale of 0 counts as 1";

  // Without a plug-in, and off the main thread, the whole picture: left 0, right 1, top 0, bottom 1.
  const uint32_t offThread = Floats({-1, -1, -1, -1});
  std::thread([&] { Call(252, offThread); }).join();
  EXPECT_EQ(ReadFloats(offThread, 4), (std::vector<float>{0, 1, 0, 1}));
  m.vm.video = nullptr;
  const uint32_t none = Floats({-1, -1, -1, -1});
  Call(252, none);
  EXPECT_EQ(ReadFloats(none, 4), (std::vector<float>{0, 1, 0, 1}));
  // The four floats take 16 bytes and only 8 are left.
  EXPECT_EQ(Call(252, m.vm.cpu.memSize - 8), 0) << "a record leaving memory is not written";
}

} // namespace
