// Touch services 253-257 over the host's touch table and the front end's touch overlay, called as
// the gate calls them.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/touch_overlay.h"
#include "host/shell/touch_input.h"
#include "platform/message.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{

// 253 counts the points, 254 copies one out by index, 255 finds an index by id, 256 returns a mask
// of overlay elements under a circle, and 257 sets which elements are hidden.
constexpr uint32_t kHitPoint = 253, kPoint = 254, kFind = 255, kHitTest = 256, kHide = 257;

SZorvanePluginRecord UiVideo()
{
  SZorvanePluginRecord r{};
  r.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  return r;
}
// The front end keeps a pointer to this record, so it has static storage and outlives each test's
// front end.
const SZorvanePluginRecord kUiVideo = UiVideo();

// The touch record of 254 as read back: id, then the six floats, then what should be zeros.
struct STouchRecord
{
  uint64_t id;
  float f[6];
  uint8_t rest[16];
};
// 8 + 24 + 16 bytes leaves no padding, which lets the test compare whole records with memcmp.
static_assert(sizeof(STouchRecord) == 48);

class ScriptHostTouch : public CVMServiceTest
{
protected:
  // The touch table, the setting and the front end are globals, so they are set up afresh here and
  // undone in TearDown. The touch UI must be on, or 253 answers 0 whatever is down.
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    m.vm.mainThread = std::this_thread::get_id();
    g_Settings.Input.TouchUI = 1;
    Host_GetTouchInput().Reset();
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
    g_FrontEnd->m_videoRecord = &kUiVideo;
  }
  void TearDown() override
  {
    Host_GetTouchInput().Reset();
    g_FrontEnd.reset();
    g_Settings.Input.TouchUI = 0;
    CVMServiceTest::TearDown();
  }
  // Platform touches (client pixels, mapped one to one onto the 640 x 480 UI) applied as the main
  // loop applies them; radius 1 * 0.5 * touch scale 4 = 2.
  void Touch(uint32_t id, int32_t x, int32_t y, uint32_t flags)
  {
    CTouchInput& touch = Host_GetTouchInput();
    // Queued coordinates are in hundredths of a pixel: x = 100 is queued as 10000 and arrives as
    // 100 through the one-to-one mapping.
    const SPlatTouchInput in{x * 100, y * 100, id, flags};
    touch.QueueTouchInputs(&in, 1);
    std::vector<STouchEvent> downMove, up;
    touch.TakeEvents(downMove, up);
    STouchInputSettings settings;
    settings.touchScale = 4.0f;
    const STouchMapping map{640, 480, true, 640, 480};
    touch.ApplyEvents(downMove, map, settings, STouchFrontEnd{});
    touch.ApplyEvents(up, map, settings, STouchFrontEnd{});
  }
  STouchRecord Record(uint32_t at)
  {
    STouchRecord r;
    VMView_Read(&m.vm.cpu, at, &r, sizeof(r));
    return r;
  }
  /// 48 bytes for a record, then 16 that must stay as they are.
  uint32_t Filled()
  {
    // The fill is neither zero nor a likely result, so it shows both that the record was zeroed
    // and that the 16 bytes after it were left alone.
    std::vector<uint8_t> junk(64, 0xAB);
    return Put(junk.data(), junk.size());
  }
  bool TailKept(uint32_t record)
  {
    uint8_t tail[16];
    VMView_Read(&m.vm.cpu, record + 48, tail, sizeof(tail));
    return std::all_of(std::begin(tail), std::end(tail), [](uint8_t b) { return b == 0xAB; });
  }
  uint32_t Floats(float a, float b)
  {
    const float f[2] = {a, b};
    return Put(f, sizeof(f));
  }
  void MenuShown(bool shown)
  {
    g_FrontEnd->m_flags = shown ? (g_FrontEnd->m_flags | kUIFlag_MenuShown) : (g_FrontEnd->m_flags & ~kUIFlag_MenuShown);
  }
};

TEST_F(ScriptHostTouch, TouchTable)
{
  EXPECT_EQ(Call(kHitPoint, 0), 0);
  // 255 takes the address of a 64-bit id, not the id itself, hence the cell.
  EXPECT_EQ(Call(kFind, Cell(7)), -1) << "no points";
  Touch(7, 100, 50, PlatTouch_Down);
  Touch(9, 300, 200, PlatTouch_Down);
  Touch(9, 310, 220, PlatTouch_Move);
  // The move of touch 9 changes its existing point and adds none, so two are counted.
  EXPECT_EQ(Call(kHitPoint, 0), 2);

  struct Case
  {
    const char* what;
    int32_t index;
    STouchRecord expected;
  };
  // The floats are the current position, the starting position and the two radii. An index outside
  // the table still returns 1 with a zeroed record, so the return value does not tell whether a
  // point exists.
  const Case cases[] = {
      {"the first point", 0, {7, {100, 50, 100, 50, 2, 2}, {}}},
      {"a moved point: where it is and where it began", 1, {9, {310, 220, 300, 200, 2, 2}, {}}},
      {"past the last point", 12, {}},
      {"a negative index", -1, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const uint32_t out = Filled();
    EXPECT_EQ(Call(kPoint, out, uint32_t(c.index)), 1);
    EXPECT_TRUE(TailKept(out)) << "nothing written past the record";
    const STouchRecord r = Record(out);
    EXPECT_EQ(std::memcmp(&r, &c.expected, sizeof(r)), 0)
        << r.id << " " << r.f[0] << " " << r.f[1] << " " << r.f[2] << " " << r.f[3] << " " << r.f[4];
  }
  EXPECT_EQ(Call(kFind, Cell(9)), 1);
  EXPECT_EQ(Call(kFind, Cell(7)), 0);
  EXPECT_EQ(Call(kFind, Cell(8)), -1);
  // 48 bytes starting 40 before the end overrun by 8. The id on the next line needs 8 bytes and
  // has only 4.
  EXPECT_EQ(Call(kPoint, m.vm.cpu.memSize - 40, 0), 0) << "a record leaving memory";
  EXPECT_EQ(Call(kFind, m.vm.cpu.memSize - 4), -1) << "an id leaving memory";

  g_Settings.Input.TouchUI = 0;
  EXPECT_EQ(Call(kHitPoint, 0), 0) << "the touch UI is off";
  g_Settings.Input.TouchUI = 1;

  // While the menu shows, and off the main thread, every service answers its failure value; the
  // record is still zeroed.
  const auto failures = [&](const char* what)
  {
    SCOPED_TRACE(what);
    EXPECT_EQ(Call(kHitPoint, 0), 0);
    const uint32_t out = Filled();
    EXPECT_EQ(Call(kPoint, out, 0), 0);
    EXPECT_EQ(Record(out).id, 0u);
    EXPECT_EQ(Call(kFind, Cell(7)), -1);
  };
  MenuShown(true);
  failures("menu shown");
  MenuShown(false);
  std::thread([&] { failures("off the main thread"); }).join();
  EXPECT_EQ(Call(kHitPoint, 0), 2);

  Touch(7, 100, 50, PlatTouch_Up);
  EXPECT_EQ(Call(kHitPoint, 0), 1);
  // Touch 9 was at index 1 and takes index 0 once touch 7 lifts, so an index is not a lasting name
  // for a touch; the id is.
  EXPECT_EQ(Call(kFind, Cell(9)), 0) << "the points move down";
}

TEST_F(ScriptHostTouch, OverlayHitTestAndHiddenElements)
{
  STouchLayout& layout = FrontEnd_CurrentTouchLayout(*g_FrontEnd);
  uint32_t unused[kOverlayElementCount] = {};
  // This has to run before the rectangles are read below. Its own result is not used.
  FrontEnd_HitTestTouchOverlay(*g_FrontEnd, unused, -500, -500, 0); // fits the layout
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(layout, kOverlayMenuElement, 0, false);
  const SOverlayHotspotRect left = FrontEnd_OverlayHotspotRect(layout, 0, 0, false);
  const uint64_t kMenuBit = uint64_t(1) << kOverlayMenuElement;

  struct Case
  {
    const char* what;
    float x, y, rx, ry;
    uint64_t mask;
    uint64_t looked = ~0ull; // the bits compared (a larger circle may reach a neighbour too)
  };
  // The last two cases put the point 5 above the menu element's top edge. A vertical radius of 5
  // just reaches it, while 4.9 across and 1 down does not, so the larger radius is not applied in
  // every direction.
  const Case cases[] = {
      {"the menu element's centre", menu.cx, menu.cy, 0, 0, kMenuBit},
      {"the d-pad", left.cx, left.cy, 0, 0, 1},
      {"nowhere", -500, -500, 1, 1, 0},
      {"reached by the larger radius", menu.cx, menu.cy - menu.hy - 5, 1, 5, kMenuBit, kMenuBit},
      {"short of it", menu.cx, menu.cy - menu.hy - 5, 4.9f, 1, 0, kMenuBit},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Starting from all ones proves that the service writes the whole mask, including a 0 for no
    // hit.
    const uint32_t out = Cell(~0ull);
    EXPECT_EQ(Call(kHitTest, out, Floats(c.x, c.y), Floats(c.rx, c.ry)), 0);
    EXPECT_EQ(Get(out) & c.looked, c.mask);
    EXPECT_EQ(Get(out) >> kOverlayElementCount, 0u) << "only the first 31 elements have bits";
  }

  // Every bit but the menu element's can be hidden; a hidden element is not hit.
  EXPECT_EQ(Call(kHide, Cell(~0ull)), 0);
  // The request was all ones and only the menu bit was dropped from it, so the menu element stays
  // reachable whatever a script hides.
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, ~kMenuBit);
  const uint32_t out = Cell(~0ull);
  // The same point gave bit 0 in the cases above; it now gives nothing because the element is
  // hidden.
  Call(kHitTest, out, Floats(left.cx, left.cy), Floats(0, 0));
  EXPECT_EQ(Get(out), 0u);
  Call(kHitTest, out, Floats(menu.cx, menu.cy), Floats(0, 0));
  EXPECT_EQ(Get(out), kMenuBit);

  // Refusals: the mask is written 0 and the hidden set stays.
  struct Refusal
  {
    const char* what;
    uint32_t point, radii;
  };
  // Each case spoils one operand and keeps the other valid. A pair of floats takes 8 bytes, and
  // only 4 remain at that address.
  const Refusal refusals[] = {
      {"point leaving memory", m.vm.cpu.memSize - 4, Floats(0, 0)},
      {"radii leaving memory", Floats(menu.cx, menu.cy), m.vm.cpu.memSize - 4},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.what);
    const uint32_t mask = Cell(~0ull);
    EXPECT_EQ(Call(kHitTest, mask, r.point, r.radii), 0);
    EXPECT_EQ(Get(mask), 0u);
  }
  EXPECT_EQ(Call(kHide, m.vm.cpu.memSize - 4), 0);
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, ~kMenuBit);
  MenuShown(true);
  const uint32_t whileMenu = Cell(~0ull);
  Call(kHitTest, whileMenu, Floats(menu.cx, menu.cy), Floats(0, 0));
  EXPECT_EQ(Get(whileMenu), 0u) << "the menu owns the touches";
  // Had this 0 been accepted it would have shown every element, so the unchanged set proves the
  // call was ignored.
  Call(kHide, Cell(0));
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, ~kMenuBit) << "nothing changes while the menu shows";
  MenuShown(false);

  // Moving the pointer out leaves the global null for the next two calls. It has to go back before
  // the checks below, which dereference it.
  std::unique_ptr<CZorvaneFrontEnd> frontEnd = std::move(g_FrontEnd);
  const uint32_t none = Cell(~0ull);
  EXPECT_EQ(Call(kHitTest, none, Floats(menu.cx, menu.cy), Floats(0, 0)), 0);
  EXPECT_EQ(Get(none), 0u) << "no front end";
  EXPECT_EQ(Call(kHide, Cell(1)), 0);
  g_FrontEnd = std::move(frontEnd);

  // The VM's reset (last: it releases the VM's memory) shows every element again.
  Call(kHide, Cell(1));
  // The new mask replaces the earlier one instead of being added to it: only bit 0 is left of
  // ~kMenuBit.
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, 1u);
  VM_UnloadAll(&m.vm);
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, 0u);
}

} // namespace
