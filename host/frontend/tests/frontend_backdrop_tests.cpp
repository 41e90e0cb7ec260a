// The menu backdrop: the grey copy's rows, the software renderer's dimmer grey, the fades, the
// ember animation and the black picture without content.
#include "frontend_test_fixture.h"

#include "host/frontend/ui_draw.h"

#include <cstring>
#include <vector>

namespace
{
// Drives the menu backdrop from a captured frame to the bytes the recording video plug-in
// receives. The tests open the menu, hand over a small picture through Capture, set the menu clock
// by hand where time matters, draw, and then read the grey copy, the flags or the last upload. The
// order counts: a capture is refused while the menu is hidden and ignored once one is held for
// that opening. SetUp puts the renderer kind, the content flag and the random state into a known
// state, so exact bytes can be compared.
bool s_contentLoaded = true;

// Builds tightly packed pixels of four bytes, with alpha at 255. The size_t cast comes first so
// that the product is not computed in 32 bits.
std::vector<uint8_t> Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
  std::vector<uint8_t> px(size_t(width) * height * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

int32_t SoftwareKind()
{
  return kRendererKindSoftware;
}

int32_t OpenGLKind()
{
  return kRendererKindOpenGL;
}

class FrontEndBackdropTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    // Starts from the hooks already installed, so only contentLoaded changes and the others stay
    // as the base fixture left them.
    SFrontEndHostHooks hooks = FrontEnd_GetHostHooks();
    hooks.contentLoaded = [] { return s_contentLoaded; };
    FrontEnd_SetHostHooks(hooks);
    // The flag outlives a test, and one test turns it off, so it has to be set again here.
    s_contentLoaded = true;
    UI_SetRandomState(0);
    m_video.VideoPlugin_GetRendererKind = OpenGLKind; // the recording plug-in answers "software"
    m_fe = Make();
  }

  // The frame only points at px, and several callers pass a temporary, so whatever the front end
  // shows later must come from its own copy. The closing 3 is looked for again as m_backdropAspect
  // and as "format=3" in the upload.
  void Capture(const std::vector<uint8_t>& px, uint32_t width, uint32_t height)
  {
    const SFrontEndFrameImage frame{px.data(), width, height, 3};
    FrontEnd_CaptureMenuBackdrop(*m_fe, &frame);
  }

  // The last uploaded frame's bytes (empty when its size is not width x height).
  std::vector<uint8_t> LastUpload(uint32_t width, uint32_t height) const
  {
    uint32_t w = 0, h = 0;
    const uint8_t* px = m_control->GetLastFrame(&w, &h);
    if (!px || w != width || h != height)
      return {};
    // Returned as a copy, so the ember test can hold the first run's bytes while the second run
    // draws.
    return std::vector<uint8_t>(px, px + size_t(w) * h * 4);
  }

  // Reads the first of a pixel's four bytes, as the grey is repeated in the first three. The width
  // is the row stride, so it must be that of the captured picture.
  uint8_t GreyAt(uint32_t width, uint32_t x, uint32_t y) const { return m_fe->m_backdropGrey[4 * (y * width + x)]; }
};
} // namespace

TEST_F(FrontEndBackdropTest, AWhiteFrameGoesGreyWithDarkEdgeRows)
{
  struct SRow
  {
    const char* name;
    bool software;
    uint32_t y;
    uint8_t grey;
  };
  // A row d steps from the nearer edge holds 255 * d / 8, rounded: d = 1 gives 31.9, so 32, and d
  // = 7 gives 223.1, so 223. Row 24 of 32 is seven steps from row 31 and matches row 7. The
  // software renderer keeps about 0.33 of that: 84 of 255 and 74 of 223.
  const SRow rows[] = {
    {"top row", false, 0, 0},     {"row 1", false, 1, 32},    {"row 7", false, 7, 223},
    {"middle", false, 16, 255},   {"row h-8", false, 24, 223}, {"bottom row", false, 31, 0},
    {"software middle", true, 16, 84}, {"software row 7", true, 7, 74},
  };
  const std::vector<uint8_t> white = Solid(8, 32, 255, 255, 255);
  for (const SRow& row : rows)
  {
    m_video.VideoPlugin_GetRendererKind = row.software ? SoftwareKind : OpenGLKind;
    // Clearing the flags drops the captured mark, without which the next row would still see the
    // previous row's copy.
    m_fe->m_flags = 0;
    FrontEnd_OpenMenu(*m_fe);
    Capture(white, 8, 32);
    ASSERT_TRUE(m_fe->m_flags & kUIFlag_BackdropCaptured) << row.name;
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(GreyAt(8, x, row.y), row.grey) << row.name << " x " << x;
    const uint8_t* px = &m_fe->m_backdropGrey[4 * (row.y * 8)];
    EXPECT_EQ(px[0], px[1]) << row.name;
    EXPECT_EQ(px[0], px[2]) << row.name;
  }
}

TEST_F(FrontEndBackdropTest, LightnessFollowsTheColour)
{
  // L* of pure red is 53.24, of mid grey 128 is 53.59, of black 0.
  struct SCase
  {
    uint8_t r, g, b, grey;
  };
  // The grey is L* scaled from 0..100 to 0..255: 53.24 * 2.55 is 135.8, so 136, and 53.59 * 2.55
  // is 136.7, so 137. Pure blue has an L* of about 32.3, which gives 82.
  const SCase cases[] = {{255, 0, 0, 136}, {128, 128, 128, 137}, {0, 0, 0, 0}, {0, 0, 255, 82}};
  for (const SCase& c : cases)
  {
    m_fe->m_flags = 0;
    FrontEnd_OpenMenu(*m_fe);
    Capture(Solid(4, 20, c.r, c.g, c.b), 4, 20);
    // Row 10 of 20 is at least eight rows from both edges, so the edge darkening does not touch
    // the value.
    EXPECT_EQ(GreyAt(4, 1, 10), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST_F(FrontEndBackdropTest, CapturedOncePerOpeningAndNotWhileHidden)
{
  // The two pictures differ in width as well as colour, so the stored width tells which one was
  // taken.
  const std::vector<uint8_t> white = Solid(4, 20, 255, 255, 255), black = Solid(6, 20, 0, 0, 0);
  Capture(white, 4, 20);
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_BackdropCaptured) << "the menu is hidden";
  EXPECT_TRUE(m_fe->m_backdropColour.empty());
  FrontEnd_OpenMenu(*m_fe);
  FrontEnd_CaptureMenuBackdrop(*m_fe, nullptr);
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_BackdropCaptured) << "no frame came: the capture waits";
  Capture(white, 4, 20);
  EXPECT_TRUE(FrontEnd_HasMenuBackdrop(*m_fe));
  Capture(black, 6, 20);
  EXPECT_EQ(m_fe->m_backdropWidth, 4u) << "a new size is not taken while the menu stays open";
  EXPECT_EQ(GreyAt(4, 1, 10), 255);

  m_fe->m_flags &= ~kUIFlag_MenuShown;
  // A null frame means two things: while the menu is shown the capture keeps waiting, and while it
  // is hidden the held copy is dropped, which lets the next opening take a new one.
  FrontEnd_CaptureMenuBackdrop(*m_fe, nullptr);
  EXPECT_FALSE(FrontEnd_HasMenuBackdrop(*m_fe));
  FrontEnd_OpenMenu(*m_fe);
  Capture(black, 6, 20);
  EXPECT_EQ(m_fe->m_backdropWidth, 6u);
  EXPECT_EQ(m_fe->m_backdropColour.size(), 6u * 20 * 4);
  EXPECT_EQ(m_fe->m_backdropAspect, 3);
  EXPECT_EQ(GreyAt(6, 1, 10), 0);
}

TEST_F(FrontEndBackdropTest, OpeningFadesToGreyAndClosingBackToColour)
{
  const std::vector<uint8_t> red = Solid(4, 20, 255, 0, 0);
  FrontEnd_OpenMenu(*m_fe);
  Capture(red, 4, 20);
  const uint8_t grey = GreyAt(4, 1, 10);
  ASSERT_EQ(grey, 136);
  struct SStep
  {
    bool closing;
    double ms;
    uint8_t r, g; // a middle pixel's red and green after the upload
  };
  // A channel is (w * grey + (255 - w) * colour) >> 8, where w runs over 300 ms. At 150 ms, 127.5
  // is cut to 127, so green is 67 on opening; closing uses 255 - 127 = 128 and gives 68. The shift
  // also means that full colour comes out as 254, not 255.
  const SStep steps[] = {
    {false, 0.0, (255 * 255) >> 8, 0},                      // colour
    {false, 150.0, (127 * 136 + 128 * 255) >> 8, (127 * 136) >> 8}, // halfway
    {true, 0.0, (255 * 136) >> 8, (255 * 136) >> 8},         // closing starts from grey
    {true, 150.0, (128 * 136 + 127 * 255) >> 8, (128 * 136) >> 8},
    {true, 300.0, (255 * 255) >> 8, 0},                      // back to colour
  };
  for (const SStep& step : steps)
  {
    m_fe->m_flags = step.closing ? (m_fe->m_flags | kUIFlag_MenuClosing) : (m_fe->m_flags & ~kUIFlag_MenuClosing);
    (step.closing ? m_fe->m_closeTime : m_fe->m_menuTime) = step.ms;
    FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
    const std::vector<uint8_t> up = LastUpload(4, 20);
    ASSERT_FALSE(up.empty());
    const size_t mid = 4 * (10 * 4 + 1);
    EXPECT_EQ(up[mid], step.r) << step.closing << " " << step.ms;
    EXPECT_EQ(up[mid + 1], step.g) << step.closing << " " << step.ms;
    EXPECT_EQ(up[mid + 1], up[mid + 2]);
  }
  // The menu clock stays at 150 ms during the closing steps, so the opening fade never ran to its
  // end.
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_BackdropSettled);
}

TEST_F(FrontEndBackdropTest, SettledEmbersAreRedAndStayWithTheBrightParts)
{
  // Left half white, right half black.
  constexpr uint32_t kW = 64, kH = 48;
  std::vector<uint8_t> px = Solid(kW, kH, 0, 0, 0);
  // Only three bytes per pixel are overwritten, which leaves the alpha that Solid wrote.
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW / 2; ++x)
      std::memset(&px[4 * (y * kW + x)], 255, 3);
  FrontEnd_OpenMenu(*m_fe);
  Capture(px, kW, kH);
  // Past the 300 ms fade, so the draws show embers and not a blend.
  m_fe->m_menuTime = 400.0;
  for (int frame = 0; frame < 5; ++frame)
    FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
  EXPECT_TRUE(m_fe->m_flags & kUIFlag_BackdropSettled);
  const std::vector<uint8_t> up = LastUpload(kW, kH);
  ASSERT_FALSE(up.empty());
  size_t litLeft = 0, litFarRight = 0;
  // Rows 8 to kH - 17: the dimmer bottom rows drift up a row or two in five frames.
  for (uint32_t y = 8; y < kH - 16; ++y)
    for (uint32_t x = 0; x < kW; ++x)
    {
      const uint8_t* p = &up[4 * (y * kW + x)];
      ASSERT_EQ(p[1], 0) << x << "," << y;
      ASSERT_EQ(p[2], 0) << x << "," << y;
      // Counts columns 0 to 19 on the left and 44 to 63 on the right. The twelve columns on each
      // side of the boundary are left out, since embers may drift across it. The full left count
      // is 20 * 24 = 480.
      litLeft += x < kW / 2 - 12 && p[0] >= 230; // each drift cools an ember by one
      litFarRight += x >= kW / 2 + 12 && p[0] != 0;
    }
  EXPECT_EQ(litLeft, size_t(kW / 2 - 12) * (kH - 24)) << "bright parts keep burning";
  EXPECT_EQ(litFarRight, 0u) << "five frames cannot carry embers twelve columns sideways";
  // The run is the same in every run: the generator starts from one fixed state.
  std::vector<uint8_t> first = up;
  // The same state that SetUp sets, so the second run draws the same random numbers from the
  // start.
  UI_SetRandomState(0);
  m_fe->m_flags = 0;
  FrontEnd_OpenMenu(*m_fe);
  Capture(px, kW, kH);
  m_fe->m_menuTime = 400.0;
  for (int frame = 0; frame < 5; ++frame)
    FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
  EXPECT_EQ(LastUpload(kW, kH), first);
}

TEST_F(FrontEndBackdropTest, WithoutContentTheBackdropIsBlackAndCapturedAgain)
{
  FrontEnd_OpenMenu(*m_fe);
  Capture(Solid(4, 20, 200, 100, 50), 4, 20);
  s_contentLoaded = false;
  FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
  const std::vector<uint8_t> up = LastUpload(4, 20);
  ASSERT_FALSE(up.empty());
  // Alpha is checked too: the whole upload is zero, while its size is still that of the captured
  // picture.
  for (uint8_t byte : up)
    ASSERT_EQ(byte, 0);
  // Dropping the mark lets a later frame be captured within the same opening.
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_BackdropCaptured);
}

TEST_F(FrontEndBackdropTest, NoMenuBackgroundShowsTheColourCopy)
{
  m_fe->m_menuBgDisabled = true;
  const std::vector<uint8_t> px = Solid(4, 20, 200, 100, 50);
  FrontEnd_OpenMenu(*m_fe);
  Capture(px, 4, 20);
  // Halfway through the fade, where a blend would show. Even unfaded, the blend's shift would turn
  // 200 into 199, so equality with px proves the colours bypass it.
  m_fe->m_menuTime = 150.0;
  FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
  EXPECT_EQ(LastUpload(4, 20), px);
  ASSERT_GT(Calls("VideoPlugin_UploadFrame").size(), 0u);
  EXPECT_NE(Calls("VideoPlugin_UploadFrame").back().find("4x20 format=3"), std::string::npos)
      << Calls("VideoPlugin_UploadFrame").back();
}

TEST_F(FrontEndBackdropTest, EmbersCoolAsTheyDriftAndOnlyAFewTakeTheirGreyBack)
{
  // A white picture: drifting embers cool by one, and about one pixel in eight takes its settled
  // grey back each frame, so after ten frames a good share of the middle is below white.
  constexpr uint32_t kW = 64, kH = 48;
  FrontEnd_OpenMenu(*m_fe);
  Capture(Solid(kW, kH, 255, 255, 255), kW, kH);
  m_fe->m_menuTime = 400.0;
  for (int frame = 0; frame < 10; ++frame)
    FrontEnd_DrawMenuBackdrop(*m_fe, &m_video, 0.0);
  const std::vector<uint8_t> up = LastUpload(kW, kH);
  ASSERT_FALSE(up.empty());
  size_t white = 0, total = 0;
  for (uint32_t y = 8; y < kH - 16; ++y)
    for (uint32_t x = 0; x < kW; ++x, ++total)
      white += up[4 * (y * kW + x)] == 255;
  // Three quarters stay white here; were most pixels to take their grey back, nearly all would.
  const double share = double(white) / double(total);
  // The middle holds 64 * 24 = 1536 pixels, so more than 768 and at most 1382 of them must still
  // be white.
  EXPECT_GT(share, 0.5);
  EXPECT_LT(share, 0.9);
}
