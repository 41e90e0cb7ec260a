// Display arithmetic by tables: mode choice, present rectangle for every scaling and anchor,
// picture size with every aspect row, UI scale, the mode-info record and the vsync rule.
#include "host/shell/display_modes.h"

#include "plugin_api/machine_api.h"
#include "testing/stub_machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Checks the display arithmetic with literal inputs and expected numbers, so no monitor or video
// plug-in is needed. The tests walk local tables, call the function under test for a row and print
// the row's description or inputs on a mismatch. Rows with named inputs are independent and can be
// reordered, but in the anchor and aspect arrays an entry's position is the input value. The
// picture size tests add a stub machine and a width callback whose numbers differ from the other
// sources, so a result shows where it came from.
SDisplayMode Mode(uint32_t w, uint32_t h, uint32_t hz = 60, uint32_t bpp = 32)
{
  return SDisplayMode{w, h, hz, bpp};
}

TEST(DisplayModes, ChooseMode)
{
  struct Case
  {
    const char* what;
    std::vector<SDisplayMode> modes;
    uint32_t w, h, bpp, hz;
    int32_t expected;
  };
  // The expected value is an index into the row's own list, so the order of modes inside a row
  // matters. The two rows asking for 16 bits at 0 Hz match no mode exactly, which forces the tie
  // rules: 32 bits at 60 Hz beats 24 bits at 75 Hz whether it stands first or second. Asking for
  // 1920 x 1080 at 50 Hz leaves two modes at distance 0 with equal depth, so 75 Hz decides.
  const Case cases[] = {
      {"exact match at once", {Mode(1280, 720), Mode(1920, 1080), Mode(2560, 1440)}, 1920, 1080, 32, 60, 1},
      {"nearest: 24^2+68^2=5200 beats 50000", {Mode(800, 600), Mode(1024, 768)}, 1000, 700, 32, 60, 1},
      {"tie in size: higher frequency wins", {Mode(1920, 1080, 60), Mode(1920, 1080, 75)}, 1920, 1080, 32, 50, 1},
      {"configured 60 Hz is taken exactly", {Mode(1920, 1080, 60), Mode(1920, 1080, 75)}, 1920, 1080, 32, 60, 0},
      {"tie: more bits beat a faster refresh", {Mode(800, 600, 60, 32), Mode(800, 600, 75, 24)}, 800, 600, 16, 0, 0},
      {"tie: more bits replace an earlier mode", {Mode(800, 600, 75, 24), Mode(800, 600, 60, 32)}, 800, 600, 16, 0, 1},
      {"empty list", {}, 640, 480, 32, 60, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Display_ChooseMode(c.modes, c.w, c.h, c.bpp, c.hz), c.expected) << c.what;
}

TEST(DisplayModes, MonitorModesAreFilteredDeduplicatedAndSorted)
{
  std::vector<SDisplayMode> modes;
  // Eight modes go in and four stay. The second 1920 x 1080 is a duplicate, 99 pixels in either
  // direction is one too few, and 16 bits is below the 24 bit minimum. The 800 x 600 mode at 75 Hz
  // stays because a different frequency makes it a different mode.
  for (const SDisplayMode& m : {Mode(1920, 1080), Mode(800, 600), Mode(1920, 1080), Mode(99, 600), Mode(800, 99),
                                Mode(800, 600, 60, 16), Mode(800, 600, 75), Mode(640, 480)})
    Display_AddMonitorMode(modes, m);
  Display_SortModes(modes);
  std::vector<SDisplayMode> expected = {Mode(640, 480), Mode(800, 600), Mode(800, 600, 75), Mode(1920, 1080)};
  // Has to be an ASSERT: the loop below indexes both lists by the same i, so a length mismatch
  // must end the test first.
  ASSERT_EQ(modes.size(), expected.size());
  for (size_t i = 0; i < modes.size(); ++i)
  {
    EXPECT_EQ(modes[i].width, expected[i].width) << i;
    EXPECT_EQ(modes[i].height, expected[i].height) << i;
    EXPECT_EQ(modes[i].frequency, expected[i].frequency) << i;
  }
}

TEST(DisplayModes, PresentRectScalings)
{
  struct Case
  {
    float tw, th;
    uint32_t w, h;
    int32_t scaling;
    SPresentRect expected; // anchor 0 (centred)
  };
  // Integer fit takes the smaller whole factor: 1920 / 320 = 6 and 1080 / 240 = 4.5 give 4, so
  // 1280 x 960 with half of the remaining 640 x 120 as offset. Aspect fit keeps the fraction: 4.5
  // gives 1440 x 1080. A picture larger than the target gets negative offsets, as in (200 - 320) /
  // 2 = -60, which keeps it centred and lets both sides overhang equally.
  const Case cases[] = {
      {1920, 1080, 320, 240, 0, {320, 60, 1280, 960}},  // height-bound, n = 4
      {1000, 1000, 320, 240, 0, {20, 140, 960, 720}},   // width-bound, n = 3
      {200, 100, 320, 240, 0, {-60, -70, 320, 240}},    // never below 1x
      {1920, 1080, 320, 240, 1, {800, 420, 320, 240}},  // none
      {1920, 1080, 320, 240, 3, {480, 180, 960, 720}},  // 3x
      {500, 400, 320, 240, 2, {-70, -40, 640, 480}},    // 2x larger than the target
      {1920, 1080, 320, 240, 5, {240, 0, 1440, 1080}},  // aspect fit, height-bound
      {1000, 1000, 320, 240, 5, {0, 125, 1000, 750}},   // aspect fit, width-bound
      {1920, 1080, 320, 240, 6, {0, 0, 1920, 1080}},    // stretch
      {1920, 1080, 320, 240, 99, {320, 60, 1280, 960}}, // out of range: integer fit
  };
  for (const Case& c : cases)
  {
    SPresentRect r = Display_PresentRect(c.tw, c.th, c.w, c.h, c.scaling, 0);
    EXPECT_FLOAT_EQ(r.x, c.expected.x) << "scaling " << c.scaling << " target " << c.tw << "x" << c.th;
    EXPECT_FLOAT_EQ(r.y, c.expected.y) << "scaling " << c.scaling;
    EXPECT_FLOAT_EQ(r.width, c.expected.width) << "scaling " << c.scaling;
    EXPECT_FLOAT_EQ(r.height, c.expected.height) << "scaling " << c.scaling;
  }
}

TEST(DisplayModes, PresentRectAnchors)
{
  // 320 x 240 at 4x in 1920 x 1080: slack 640 x 120.
  const float expected[9][2] = {{320, 60}, {0, 0},    {0, 120}, {640, 0},  {640, 120},
                                {0, 60},   {640, 60}, {320, 0}, {320, 120}};
  // The anchor is the array index. It moves x to 0, 320 or 640 and y to 0, 60 or 120, that is to
  // none, half or all of the slack, and the nine entries are the nine combinations.
  for (int32_t anchor = 0; anchor < 9; ++anchor)
  {
    SPresentRect r = Display_PresentRect(1920, 1080, 320, 240, 0, anchor);
    EXPECT_FLOAT_EQ(r.x, expected[anchor][0]) << "anchor " << anchor;
    EXPECT_FLOAT_EQ(r.y, expected[anchor][1]) << "anchor " << anchor;
    // The anchor may shift the picture but must not change its scale: 4 * 320 stays 1280.
    EXPECT_FLOAT_EQ(r.width, 1280.0f);
  }
}

TEST(DisplayModes, PresentRectIsEmptyWithoutSizes)
{
  // No frame yet (0 x 0 source) or a minimised window (0 target): nothing to divide by.
  const float sizes[][4] = {{0, 0, 320, 240},   {1920, 0, 320, 240},  {0, 1080, 320, 240},
                            {1920, 1080, 0, 0}, {1920, 1080, 320, 0}, {1920, 1080, 0, 240}};
  for (const auto& s : sizes)
  {
    // Runs through all seven scalings because they derive the size differently: the fits divide by
    // the picture size, while stretch copies the target size and would return 1920 x 1080 for a
    // missing picture.
    for (int32_t scaling = 0; scaling < 7; ++scaling)
    {
      SPresentRect r = Display_PresentRect(s[0], s[1], uint32_t(s[2]), uint32_t(s[3]), scaling, 0);
      // The origin must be zero as well. Centring a 0 x 0 picture in 1920 x 1080 would otherwise
      // give 960, 540.
      EXPECT_EQ(r.x, 0.0f);
      EXPECT_EQ(r.y, 0.0f);
      EXPECT_EQ(r.width, 0.0f) << "scaling " << scaling;
      EXPECT_EQ(r.height, 0.0f) << "scaling " << scaling;
    }
  }
}

// Reports 368 x 480, which matches neither the 320 x 240 defaults nor the plug-in sizes used
// below, so a test can tell that the machine was the source.
class CFakeMachine : public CStubMachine
{
public:
  uint32_t GetFrameWidth() override { return 368; }
  uint32_t GetFrameHeight() override { return 480; }
};

// Stands in for the machine interface's display width entry and returns one and a half times the
// width, for example 512 to 768. It ignores the machine pointer, so rows with a null machine can
// use it too.
uint32_t HalfAgainWidth(CZorvaneMachineBase*, uint32_t width, uint32_t)
{
  return width + width / 2;
}

TEST(DisplayModes, PictureSizeForEveryAspect)
{
  // Widths for a height of 240, indexed by aspect row. Entry 0 is a placeholder, as the loop
  // starts at 1. Row 3 is 4:3, so 240 * 4 / 3 = 320.
  const uint32_t expected[14] = {0, 240, 267, 320, 332, 356, 373, 384, 398, 427, 444, 480, 560, 640};
  for (int32_t k = 1; k < 14; ++k)
  {
    SPictureSizeInputs in;
    in.haveFrameInfo = true;
    // Differs from all the expected widths, so a result that ignored the aspect row and passed the
    // plug-in's width through would fail.
    in.frameInfoWidth = 512;
    in.frameInfoHeight = 240;
    in.lockAspect = true;
    in.screenAspect = k;
    uint32_t w = 0, h = 0;
    Display_PictureSize(in, &w, &h);
    EXPECT_EQ(w, expected[k]) << "aspect " << k;
    EXPECT_EQ(h, 240u);
  }
}

TEST(DisplayModes, PictureSizeSources)
{
  static CFakeMachine machine;
  struct Case
  {
    const char* what;
    SPictureSizeInputs in;
    uint32_t w, h;
  };
  auto make = [](bool info, int32_t iw, int32_t ih, CZorvaneMachineBase* m, bool lock, int32_t aspect, bool sbs)
  {
    SPictureSizeInputs in;
    in.haveFrameInfo = info;
    in.frameInfoWidth = iw;
    in.frameInfoHeight = ih;
    in.machine = m;
    in.getDisplayWidth = HalfAgainWidth;
    in.lockAspect = lock;
    in.screenAspect = aspect;
    in.sideBySide = sbs;
    return in;
  };
  // With the lock and aspect row 0 the width comes from the callback: 512 becomes 768. Side by
  // side halves first, so 512 goes to 256, then 384, and doubles to 768; doubling without halving
  // would give 1536. With 4:3 the width follows the height: 224 * 4 / 3 = 298.67 rounds to 299. A
  // reported height of 0 falls back to 240, while the reported width of 512 still reaches the
  // callback.
  const Case cases[] = {
      {"no frame, no machine: 240 high, 320 wide", make(false, 0, 0, nullptr, false, 0, false), 320, 240},
      {"no frame, machine: its size", make(false, 0, 0, &machine, false, 0, false), 368, 480},
      {"frame info height, machine width", make(true, 512, 224, &machine, false, 0, false), 368, 224},
      {"locked to the machine's display width", make(true, 512, 224, &machine, true, 0, false), 768, 224},
      {"locked 4:3", make(true, 512, 224, &machine, true, 3, false), 299, 224},
      {"side by side doubles, halves first", make(true, 512, 224, nullptr, true, 0, true), 768, 224},
      {"side by side with an aspect", make(true, 512, 240, nullptr, true, 3, true), 640, 240},
      {"invalid frame info, no machine", make(true, 512, 0, nullptr, true, 0, false), 768, 240},
  };
  for (const Case& c : cases)
  {
    uint32_t w = 0, h = 0;
    Display_PictureSize(c.in, &w, &h);
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(h, c.h) << c.what;
  }
}

TEST(DisplayModes, UIScale)
{
  struct Case
  {
    const char* what;
    SUIScaleInputs in;
    float expected;
  };
  auto make = [](float scale, bool placement, bool portrait, float w, float h, bool touch)
  {
    SUIScaleInputs in;
    in.uiScale = scale;
    // A given placement also changes the node scale to 2.0, so that row cannot pass by accident
    // with the default 1.25.
    in.menuNodeScale = placement ? 2.0f : 1.25f;
    in.menuPlacementGiven = placement;
    in.portrait = portrait;
    in.uiWidth = w;
    in.uiHeight = h;
    in.touchUI = touch;
    return in;
  };
  // Touch multiplies by 1.75: 1.25 * 1.75 = 2.1875. The 9:16 row has touch on and still expects
  // 1.25, so portrait leaves that factor out. Its ratio of 0.5625 lies just above 0.5622189 and is
  // not shrunk, whereas 500 / 1200 = 0.4167 lies below and scales down in proportion, to about
  // 0.93.
  const Case cases[] = {
      {"plain", make(1.0f, false, false, 1920, 1080, false), 1.25f},
      {"UIScale multiplies", make(2.0f, false, false, 1920, 1080, false), 2.5f},
      {"touch UI", make(1.0f, false, false, 1920, 1080, true), 2.1875f},
      {"menu placement wins over touch", make(1.0f, true, false, 1920, 1080, true), 2.0f},
      {"portrait at 9:16 keeps 1.25", make(1.0f, false, true, 1080, 1920, true), 1.25f},
      {"narrow portrait shrinks", make(1.0f, false, true, 500, 1200, false), 1.25f * (500.0f / 1200.0f) / 0.5622189f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Display_UIScale(c.in), c.expected) << c.what;
}

TEST(DisplayModes, ModeInfoRecord)
{
  struct Case
  {
    const char* what;
    int32_t mode;
    bool borderless;
    uint32_t forcedW;
    bool savePos;
    uint32_t flags;
    int32_t x;
    uint32_t width;
  };
  // The saved position counts in window mode only: the first row asks for it too and still gets
  // kDisplayPositionAny. A forced width alone is enough to turn mode 0 exclusive, and the height
  // then stays at the display's 600. In the last row "-noborder" overrides mode 2, so no full
  // screen flag is left.
  const Case cases[] = {
      {"borderless full screen", 0, false, 0, true, kDisplayFlagBorderlessFullscreen, kDisplayPositionAny, 800},
      {"window with saved position", 1, false, 0, true, 0, 40, 800},
      {"window, position not saved", 1, false, 0, false, 0, kDisplayPositionAny, 800},
      {"exclusive", 2, false, 0, false, kDisplayFlagExclusiveFullscreen, kDisplayPositionAny, 800},
      {"forced width turns mode 0 exclusive", 0, false, 640, false, kDisplayFlagExclusiveFullscreen,
       kDisplayPositionAny, 640},
      {"-noborder is a window", 2, true, 0, false, 0, kDisplayPositionAny, 800},
  };
  for (const Case& c : cases)
  {
    SDisplayModeInfoInputs in;
    in.displayMode = c.mode;
    in.borderless = c.borderless;
    in.forcedWidth = c.forcedW;
    in.displayWidth = 800;
    in.displayHeight = 600;
    in.displayIndex = -1;
    in.saveWindowPos = c.savePos;
    in.windowX = 40;
    in.windowY = 50;
    in.vsync = true;
    SDisplayModeInfo info = Display_MakeModeInfo(in);
    // Vertical sync is on for all rows, so its bit must be added to the mode's flags and not
    // replace them.
    EXPECT_EQ(info.flags, c.flags | kDisplayFlagVSync) << c.what;
    EXPECT_EQ(info.x, c.x) << c.what;
    EXPECT_EQ(info.width, c.width) << c.what;
    EXPECT_EQ(info.height, 600u) << c.what;
    EXPECT_EQ(info.display, -1) << c.what;
  }
}

TEST(DisplayModes, VSyncRule)
{
  struct Case
  {
    const char* what;
    bool setting, fullSpeed, vr;
    uint32_t recorded;
    bool expected;
  };
  // For a 60 Hz machine the limit is 60 - 1 = 59: a recorded 59 passes and 50 fails. The last
  // three rows have a sufficient frequency, so the one changed switch alone turns the result off.
  const Case cases[] = {
      {"no frequency recorded", true, false, false, 0, true},
      {"50 Hz display, 60 Hz machine", true, false, false, 50, false},
      {"59 Hz display", true, false, false, 59, true},
      {"setting off", false, false, false, 60, false},
      {"-fullspeed", true, true, false, 60, false},
      {"VR active", true, false, true, 60, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Display_WantVSync(c.setting, c.fullSpeed, c.vr, c.recorded, 60), c.expected) << c.what;
  // 59.94 + 0.5 = 60.44 truncates to 60, and 50.4 + 0.5 = 50.9 truncates to 50. A rate of 0 counts
  // as unknown and skips the rounding.
  EXPECT_EQ(Display_RoundRefreshRate(59.94), 60);
  EXPECT_EQ(Display_RoundRefreshRate(50.4), 50);
  EXPECT_EQ(Display_RoundRefreshRate(0.0), 60);
}
} // namespace
