// Layout, animation and drawing on the recording video plug-in, with a font cache built from the
// system font for the real strings.
#include "menu_test_fixture.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/frontend/frontend_menu.h"
#include "host/menu/menu_content_info.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_touch.h"
#include "host/shell/touch_input.h"
#include "platform/message.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_video/fake_video.h"
#include "testing/touch_events.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace
{
// A folder of this test process's own (tests run in parallel), removed when the process ends.
struct STempFolder
{
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zorv_menu_draw_tests_" + std::to_string(getpid()));
  ~STempFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The real strings beside a font cache of their own, in a folder of the test's.
CZorvaneTextSystem* FontStrings()
{
  static STempFolder s_folder;
  static std::unique_ptr<CZorvaneTextSystem> text = [] {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    const std::filesystem::path folder = s_folder.path;
    std::filesystem::create_directories(folder / "Strings");
    std::filesystem::copy_file(std::filesystem::path(bin) / "Strings/strings_en.txt", folder / "Strings/strings_en.txt",
                               std::filesystem::copy_options::overwrite_existing);
    std::u16string wide;
    Utf_Utf8ToUtf16(folder.string() + "/", wide);
    STextSysEnv env;
    env.userDataFolder = wide;
    return std::make_unique<CZorvaneTextSystem>(wide, u"Strings/strings_en.txt", u"", env);
  }();
  return text.get();
}

class MenuDrawTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    FrontEnd_SetMenuOps(nullptr);
    m_plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_control = TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, kFakeVideoControlName);
    m_fe = std::make_unique<CZorvaneFrontEnd>(nullptr);
    ASSERT_TRUE(TextSys_GetLineHeight(*FontStrings()) > 0.0f) << "no font for the draw tests";
  }
  void TearDown() override
  {
    if (m_fe)
      m_fe->m_menu = nullptr;
    m_menu.reset();
    m_fe.reset();
    m_plugin.reset();
    MenuTest::TearDown();
  }
  void Make(const std::string* definition)
  {
    SMenuSource source;
    source.definition = definition;
    source.useHostMachine = false;
    m_menu = std::make_unique<CZorvaneMenu>(FontStrings(), source);
    m_fe->m_menu = m_menu.get();
  }
  /// A touch-UI menu of two trigger rows (the first with the text `firstKey`), the first selected.
  void MakeTouchMenu(const char* firstKey)
  {
    m_definition = std::string(R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Trigger","Text":")") + firstKey + R"(","TriggerName":"Resume"},
    {"ItemType":"Trigger","Text":"STR_MENU_EXIT","TriggerName":"Exit"}]}}})";
    g_Settings.Input.TouchUI = 1;
    Make(&m_definition);
    m_menu->currentNode = 1;
  }
  // One frame at UI clock `now` with frame delta `delta`.
  void Frame(double now, double delta, uint32_t flags = kUIFlag_MenuShown)
  {
    m_fe->m_uiClock.store(now);
    Menu_RefreshVisibleNodes(*m_menu, now);
    Menu_UpdateDraw(*m_menu, &m_plugin->record, FontStrings(), *m_fe, flags, 0, 0, 1.0f, now, delta, 1.0f);
  }
  int Count(const char* prefix) const
  {
    int n = 0;
    for (uint32_t i = 0; i < m_control->GetCallCount(); ++i)
      if (std::strncmp(m_control->GetCall(i), prefix, std::strlen(prefix)) == 0)
        ++n;
    return n;
  }
  // One touch event of touch 4 at UI (x, y) on a 640 x 480 window, applied at once; releases go
  // to the front end's release list.
  void SendTouch(uint32_t flags, float x, float y)
  {
    STouchInputSettings settings;
    settings.touchUI = true;
    static CZorvaneFrontEnd* s_fe = nullptr;
    s_fe = m_fe.get();
    STouchFrontEnd hooks;
    hooks.exists = true;
    hooks.queueRelease = [](uint64_t id) { FrontEnd_QueueTouchRelease(*s_fe, id); };
    TestTouch_Send(4, flags, x, y, TestTouch_Mapping(640.0f, 480.0f), settings, hooks);
  }
  const SMenuDrawItem* ItemOf(int32_t node, bool secondary) const
  {
    for (const SMenuDrawItem& item : m_menu->drawList)
      if (item.nodeIndex == node && (item.secondary != 0) == secondary)
        return &item;
    return nullptr;
  }
  int32_t KeyIn(const char* key, const char* parentKey)
  {
    const int32_t parent = FindIn(parentKey, -1);
    return FindIn(key, parent);
  }
  int32_t FindIn(const char* key, int32_t parent)
  {
    const char16_t* text = Menu_LookupNodeText(FontStrings(), key);
    for (const SMenuNode& node : m_menu->nodes)
      if (text != nullptr && node.text == text && (parent < 0 || node.parent == parent))
        return node.index;
    return -1;
  }

  std::unique_ptr<STestPlugin> m_plugin;
  const SFakeVideoControl* m_control = nullptr;
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  std::unique_ptr<CZorvaneMenu> m_menu;
  std::string m_definition;
};
} // namespace

TEST_F(MenuDrawTest, OneSpriteListPerFrameAndTheSelectedRowDoubles)
{
  Make(nullptr);
  const int32_t video = FindIn("STR_MENU_VIDEO", 0);
  m_menu->currentNode = video;
  for (int i = 1; i <= 30; ++i)
    Frame(1000.0 + 50.0 * i, 50.0);
  m_control->ClearCalls();
  Frame(3000.0, 50.0);
  EXPECT_EQ(Count("VideoPlugin_DrawSpriteList"), 1);
  const SMenuDrawItem* label = ItemOf(video, false);
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->scale, 2.0f, 1e-3f);
  EXPECT_NEAR(label->alpha, 1.0f, 1e-6f);
  // Its siblings at normal size, the Video rows shown beside it.
  const SMenuDrawItem* audio = ItemOf(FindIn("STR_MENU_AUDIO", 0), false);
  ASSERT_NE(audio, nullptr);
  EXPECT_NEAR(audio->scale, 1.0f, 1e-3f);
  // A directory's rows appear only once it is entered.
  EXPECT_EQ(ItemOf(FindIn("STR_VSYNC", video), false), nullptr);
  // The draw list is ordered by layer, depth and node.
  EXPECT_TRUE(std::is_sorted(m_menu->drawList.begin(), m_menu->drawList.end(), Menu_CompareDrawItems));
}

TEST_F(MenuDrawTest, VisibilityMovesAtItsRate)
{
  Make(nullptr);
  m_menu->currentNode = FindIn("STR_MENU_VIDEO", 0);
  SMenuNode& audio = m_menu->nodes[size_t(FindIn("STR_MENU_AUDIO", 0))];
  struct Case
  {
    const char* name;
    double delta;
    uint32_t flags;
    float from, expected;
  };
  const Case kCases[] = {
    {"100 ms at rate 0.75 goes three quarters of the way", 100.0, kUIFlag_MenuShown, 0.4f, 0.85f},
    {"50 ms at rate 0.75 goes three eighths", 50.0, kUIFlag_MenuShown, 0.4f, 0.625f},
    {"longer frames do not overshoot", 400.0, kUIFlag_MenuShown, 0.4f, 0.85f},
    {"closing hides at rate 1.5: 100 ms jumps", 100.0, kUIFlag_MenuShown | kUIFlag_MenuClosing, 1.0f, 0.4f},
    {"within the snap distance it lands", 16.0, kUIFlag_MenuShown, 0.9995f, 1.0f},
  };
  double now = 5000.0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    audio.visibility = c.from;
    now += 1000.0;
    Frame(now, c.delta, c.flags);
    EXPECT_NEAR(audio.visibility, c.expected, 1e-5f);
  }
}

TEST_F(MenuDrawTest, CameraSnapsFarAndGlidesNear)
{
  Make(nullptr);
  const int32_t video = FindIn("STR_MENU_VIDEO", 0);
  m_menu->currentNode = video;
  double now = 1000.0;
  for (int i = 0; i < 30; ++i)
    Frame(now += 50.0, 50.0);
  const SMenuNode& node = m_menu->nodes[size_t(video)];
  auto targetX = [&] { return 200.0f - node.positionX; };
  auto targetY = [&] { return 150.0f - node.positionY; };
  EXPECT_NEAR(m_menu->cameraX, targetX(), 0.5f);
  struct Case
  {
    const char* name;
    float offX, offY;
    double delta;
    float remaining; ///< fraction of the offset left after the frame
  };
  const Case kCases[] = {
    {"100 units off: half the way in 100 ms", 100.0f, 0.0f, 100.0, 0.5f},
    {"a quarter of the way in 50 ms", 100.0f, 0.0f, 50.0, 0.75f},
    {"just inside 1,920 units it glides", 0.0f, 1919.0f, 100.0, 0.5f},
    {"at 1,920 units it jumps", 0.0f, 1920.0f, 16.0, 0.0f},
    {"far off it jumps", 3000.0f, -3000.0f, 16.0, 0.0f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    m_menu->cameraX = targetX() + c.offX;
    m_menu->cameraY = targetY() + c.offY;
    Frame(now += c.delta, c.delta);
    EXPECT_NEAR(m_menu->cameraX - targetX(), c.offX * c.remaining, 1e-2f);
    EXPECT_NEAR(m_menu->cameraY - targetY(), c.offY * c.remaining, 1e-2f);
  }
}

TEST_F(MenuDrawTest, ValueTextKeepsItsDistanceAndArrowsFollowHeldBits)
{
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Directory","Text":"STR_MENU_SYSTEM_PLACEHOLDER","Children":[]},
    {"ItemType":"Directory","Text":"STR_MENU_VIDEO","ValueSpacing":0,"Children":[
      {"ItemType":"UserPref","Text":"STR_SETTING_UISCALE","Description":"STR_SETTING_UISCALE_D","PrefName":"UIScale"},
      {"ItemType":"UserPref","Text":"STR_VSYNC","PrefName":"VSync"}]}]}}})";
  Make(&text);
  const int32_t row = FindIn("STR_SETTING_UISCALE", -1);
  m_menu->currentNode = row;
  Frame(1000.0, 50.0);
  const SMenuDrawItem* label = ItemOf(row, false);
  ASSERT_NE(label, nullptr);
  const SMenuDrawItem* value = nullptr;
  for (const SMenuDrawItem& item : m_menu->drawList)
    if (item.nodeIndex == row && item.secondary && item.text.find(u"1.00") != std::u16string::npos)
      value = &item;
  ASSERT_NE(value, nullptr);
  EXPECT_GE(value->x, label->x + label->width + 20.0f - 1e-3f);
  EXPECT_EQ(value->text.find(u"***(color=[0.0,1.0,0.0])*"), std::u16string::npos);
  // Holding right turns the right arrow green (held, not pressed: it stays between repeats).
  m_fe->m_inputHeld = kUIInput_Right;
  Frame(1050.0, 50.0);
  for (const SMenuDrawItem& item : m_menu->drawList)
    if (item.nodeIndex == row && item.secondary && item.text.find(u"1.00") != std::u16string::npos)
      value = &item;
  EXPECT_NE(value->text.find(u"***(color=[0.0,1.0,0.0])*>"), std::u16string::npos);
  EXPECT_EQ(value->text.find(u"***(color=[0.0,1.0,0.0])*<"), std::u16string::npos);
}

TEST_F(MenuDrawTest, DescriptionFadesOverThreeHundredMilliseconds)
{
  Make(nullptr);
  const int32_t video = FindIn("STR_MENU_VIDEO", 0);
  const int32_t vsync = FindIn("STR_VSYNC", video);
  const int32_t msaa = FindIn("STR_MSAA_PREF", video);
  const char16_t* description = m_menu->nodes[size_t(vsync)].description;
  ASSERT_NE(description, nullptr);
  auto handler = m_menu->nodes[size_t(vsync)].handler;
  auto shown = [&] {
    for (const SMenuDrawItem& item : m_menu->drawList)
      if (item.nodeIndex == vsync && item.dimmed && item.text == description)
        return true;
    return false;
  };
  m_menu->currentNode = vsync;
  struct Step
  {
    double now;
    int32_t current;
    float alpha;
  };
  const Step kSteps[] = {{1000, vsync, 0.0f}, {1150, vsync, 0.5f}, {1300, vsync, 1.0f}, {1600, vsync, 1.0f},
                         {1750, msaa, 0.5f},   {1900, msaa, 0.0f},  {2000, msaa, 0.0f}};
  for (const Step& s : kSteps)
  {
    SCOPED_TRACE(s.now);
    m_menu->currentNode = s.current;
    Frame(s.now, 50.0);
    EXPECT_NEAR(handler->m_descriptionAlpha, s.alpha, 1e-5f);
    EXPECT_EQ(shown(), s.alpha > 0.0f);
  }
}

// Rows of a directory with "OffsetChildren" stand to the right of the column's pen: the
// description of the selected one must start under its label, not back at the pen, where it ran
// over the values of the column beside it.
TEST_F(MenuDrawTest, DescriptionStartsUnderAnOffsetLabel)
{
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Directory","Text":"STR_MENU_VIDEO","OffsetChildren":[140.0,0.0],"Children":[
      {"ItemType":"UserPref","Text":"STR_VSYNC","Description":"STR_VSYNC_D","PrefName":"VSync"},
      {"ItemType":"UserPref","Text":"STR_MSAA_PREF","PrefName":"MSAAPref"}]}]}}})";
  Make(&text);
  const int32_t vsync = FindIn("STR_VSYNC", -1);
  ASSERT_GE(vsync, 0);
  const char16_t* description = m_menu->nodes[size_t(vsync)].description;
  ASSERT_NE(description, nullptr);
  m_menu->currentNode = vsync;
  double now = 1000.0;
  for (int i = 0; i < 20; ++i)
    Frame(now += 50.0, 50.0);
  const SMenuDrawItem* label = ItemOf(vsync, false);
  ASSERT_NE(label, nullptr);
  const SMenuDrawItem* shown = nullptr;
  for (const SMenuDrawItem& item : m_menu->drawList)
    if (item.nodeIndex == vsync && item.dimmed && item.text == description)
      shown = &item;
  ASSERT_NE(shown, nullptr);
  EXPECT_FLOAT_EQ(shown->x, label->x);
  EXPECT_GT(shown->y, label->y);
}

TEST_F(MenuDrawTest, ASelectedRowTooWideForTheScreenShrinksToFit)
{
  // On the 640-wide fake screen; ValueSpacing 0 puts each value 20 units after its label.
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Directory","Text":"STR_MENU_VIDEO","ValueSpacing":0,"Children":[
      {"ItemType":"UserPref","Text":"STR_MENU_AUDIO","PrefName":"VSync"},
      {"ItemType":"UserPref","Text":"STR_VR_LOADFAILURE","Description":"STR_DISABLE_SCREEN_D",
       "PrefName":"DisableScreensaver"},
      {"ItemType":"UserPref","Text":"STR_SETTING_NET_NOPAUSE_D","PrefName":"VSync"}]}]}}})";
  struct Case
  {
    const char* name;
    const char* key;
    bool touchUI;
    float scale; ///< the line's scale once settled; 0: shrunk to end 8 units inside the screen
  };
  const Case kCases[] = {
    {"a row that fits keeps the selected size", "STR_MENU_AUDIO", false, 1.75f},
    {"a long label and value shrink together", "STR_VR_LOADFAILURE", false, 0.0f},
    {"never below an unselected row's size", "STR_SETTING_NET_NOPAUSE_D", false, 1.0f},
    {"touch layouts slide instead", "STR_VR_LOADFAILURE", true, 1.1f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.Input.TouchUI = c.touchUI ? 1 : 0;
    Make(&text);
    const int32_t row = FindIn(c.key, -1);
    ASSERT_GE(row, 0);
    m_menu->currentNode = row;
    double now = 1000.0;
    for (int i = 0; i < 40; ++i)
      Frame(now += 50.0, 50.0);
    m_menu->marqueeTime = 0.0; // the touch slide at its start: not shifted
    Frame(now += 50.0, 50.0);
    const SMenuDrawItem* label = ItemOf(row, false);
    ASSERT_NE(label, nullptr);
    const SMenuDrawItem* value = nullptr;
    for (const SMenuDrawItem& item : m_menu->drawList)
      if (item.nodeIndex == row && item.secondary && !item.dimmed)
        value = &item;
    ASSERT_NE(value, nullptr);
    const float right = value->x + value->width + m_menu->cameraX;
    if (c.scale > 0.0f)
    {
      EXPECT_NEAR(label->scale, c.scale, 1e-3f);
    }
    else
    {
      EXPECT_GT(label->scale, 1.0f);
      EXPECT_LT(label->scale, 1.75f);
      EXPECT_NEAR(right, 640.0f - 8.0f, 0.05f);
    }
    if (c.touchUI)
      continue;
    // The value keeps its place after the label, in proportion, on the label's line and size.
    const float f = label->scale / 1.75f;
    EXPECT_FLOAT_EQ(value->scale, label->scale);
    EXPECT_NEAR(value->x - (label->x + label->width), 20.0f * f, 0.05f);
    EXPECT_FLOAT_EQ(value->y, label->y);
    if (c.scale == 1.75f)
      EXPECT_LE(right, 640.0f - 8.0f);
    // The description below keeps its size.
    for (const SMenuDrawItem& item : m_menu->drawList)
      if (item.nodeIndex == row && item.dimmed)
        EXPECT_GT(item.y, label->y + label->height);
  }
}

TEST_F(MenuDrawTest, ARowsOwnPanelIsNoPartOfTheLineThatFits)
{
  // The binding editor's row adds its panel as an item of the row, drawn by a callback, wider
  // than the screen: the row's label keeps its size and the panel its place.
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Directory","Text":"STR_MENU_VIDEO","Children":[
      {"ItemType":"BindsMenu","Text":"STR_MENU_AUDIO"},
      {"ItemType":"UserPref","Text":"STR_VSYNC","PrefName":"VSync"}]}]}}})";
  Make(&text);
  const int32_t row = FindIn("STR_MENU_AUDIO", -1);
  ASSERT_GE(row, 0);
  m_menu->currentNode = row;
  double now = 1000.0;
  for (int i = 0; i < 40; ++i)
    Frame(now += 50.0, 50.0);
  const SMenuNode& node = m_menu->nodes[size_t(row)];
  const SMenuDrawItem* panel = nullptr;
  const SMenuDrawItem* label = nullptr;
  for (const SMenuDrawItem& item : m_menu->drawList)
  {
    if (item.nodeIndex != row)
      continue;
    if (item.customDraw != nullptr)
      panel = &item;
    else if (!item.secondary)
      label = &item;
  }
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->scale, 2.0f, 1e-3f);
  EXPECT_FLOAT_EQ(panel->x, node.positionX + 320.0f);
  EXPECT_FLOAT_EQ(panel->y, node.positionY);
  EXPECT_FLOAT_EQ(panel->width, 150.0f + 3.0f * 56.0f + 4.0f * 120.0f); // the label, buttons and cells
  EXPECT_FLOAT_EQ(panel->scale, 1.0f);
}

TEST_F(MenuDrawTest, TouchScrollStepsOneRowPerCrossing)
{
  Make(nullptr);
  struct Case
  {
    int32_t touchUI;
    float pending, current, next;
    bool taken;
    float left;
  };
  const Case kCases[] = {
    {1, 0.0f, 100.0f, 80.0f, false, 0.0f},  // nothing pending
    {0, 30.0f, 100.0f, 80.0f, false, 30.0f}, // not a touch layout
    {1, 30.0f, 100.0f, 80.0f, true, 10.0f},  // upwards: the row above crossed 70
    {1, 30.0f, 100.0f, 60.0f, false, 30.0f}, // not yet reached
    {1, -30.0f, 100.0f, 120.0f, true, -10.0f},
  };
  for (const Case& c : kCases)
  {
    g_Settings.Input.TouchUI = c.touchUI;
    m_menu->scrollVelocity = c.pending;
    EXPECT_EQ(Menu_StepTouchScroll(*m_menu, c.current, c.next), c.taken);
    EXPECT_FLOAT_EQ(m_menu->scrollVelocity, c.left);
  }
}

// A frame of the touch UI: the front end's bookkeeping, then the menu's frame.
void TouchFrame(CZorvaneFrontEnd& fe, const std::function<void()>& frame)
{
  FrontEnd_SwapTouchReleases(fe);
  fe.m_touchRegions.clear();
  fe.m_touchButtonMask = 0;
  frame();
}

TEST_F(MenuDrawTest, ARowPressedByATouchIsDrawnPressedAndTappedOnRelease)
{
  MakeTouchMenu("STR_MENU_EXIT");
  // The touched row holds a green word, to show whether its markup colour follows the row's.
  m_menu->nodes[2].text = u"***(color=[0.0,1.0,0.0])*Exit";
  static std::vector<SDrawChar> s_sprites;
  m_plugin->record.VideoPlugin_DrawSpriteList = [](const SDrawChar* items, uint32_t count) {
    s_sprites.insert(s_sprites.end(), items, items + count);
  };
  // Green of the glyphs drawn in markup green (red 0) this frame, all equal; -1 when none.
  auto markupGreen = [] {
    float green = -1.0f;
    for (const SDrawChar& c : s_sprites)
      if (c.r == 0.0f)
      {
        EXPECT_TRUE(green < 0.0f || green == c.g);
        green = c.g;
      }
    s_sprites.clear();
    return green;
  };
  double now = 1000.0;
  auto frame = [&] { Frame(now += 50.0, 50.0); };
  for (int i = 0; i < 40; ++i)
    TouchFrame(*m_fe, frame);
  EXPECT_EQ(markupGreen(), 1.0f) << "an untouched row keeps its markup colours";
  const SMenuDrawItem* row = ItemOf(2, false);
  ASSERT_NE(row, nullptr);
  ASSERT_GE(row->touchRegion, 0);
  EXPECT_EQ(m_fe->m_touchRegions[size_t(row->touchRegion)].handler, &Menu_OnTouchRegionTapped);
  // The selected row's label region shows yellow (no blue); a row nobody touches keeps its colour.
  float colour[4] = {1, 1, 1, 1};
  EXPECT_TRUE(Menu_ApplyTouchColour(*m_menu, *m_fe, *ItemOf(1, false), colour));
  EXPECT_EQ(colour[2], 0.0f);
  float plain[4] = {1, 1, 1, 1};
  EXPECT_FALSE(Menu_ApplyTouchColour(*m_menu, *m_fe, *row, plain));

  CTouchInput& touch = Host_GetTouchInput();
  touch.Reset();
  const float x = row->x + m_menu->cameraX + row->width / 2.0f, y = row->y + m_menu->cameraY + row->height / 2.0f;
  auto send = [&](uint32_t flags) { SendTouch(flags, x, y); };
  send(PlatTouch_Down);
  TouchFrame(*m_fe, frame);
  row = ItemOf(2, false);
  float pressed[4] = {1, 1, 1, 1};
  EXPECT_TRUE(Menu_ApplyTouchColour(*m_menu, *m_fe, *row, pressed));
  EXPECT_FLOAT_EQ(pressed[0], 0.75f);
  EXPECT_FLOAT_EQ(pressed[2], 0.25f);
  // Pressed: the markup green is multiplied by the row's 0.75, then gamma-encoded.
  EXPECT_NEAR(markupGreen(), std::pow(0.75f, 1.0f / 2.2f), 1e-4f);
  EXPECT_EQ(m_menu->tapNode, -1);
  send(PlatTouch_Up);
  TouchFrame(*m_fe, frame);
  EXPECT_EQ(m_menu->tapNode, 2);
  EXPECT_EQ(m_menu->tapValue, -1);
  m_menu->tapNode = -1;
  TouchFrame(*m_fe, frame);
  EXPECT_EQ(m_menu->tapNode, -1) << "one release, one tap";
  touch.Reset();
}

// Rows drawn by a list of their own follow one touch frame by frame: pressed while an unmoved
// touch reaches them, tapped on the frame after its release, and left alone when the touch
// dragged away or an on-screen button holds it.
TEST_F(MenuDrawTest, ListRowsFollowTheirTouches)
{
  g_Settings.Input.TouchUI = 1;
  CTouchInput& touch = Host_GetTouchInput();
  touch.Reset();
  auto send = [&](uint32_t flags, float y) { SendTouch(flags, 50.0f, y); };
  // Rows 0 and 2 of a list, 20 units high; row 1 is not tracked, so the vector grows past it.
  const float kRowY[2] = {0.0f, 40.0f};
  struct Step
  {
    uint32_t event; ///< 0 none
    float y;
    const char* touched; ///< row 0 then row 2
    const char* tapped;
  };
  const Step kSteps[] = {
    {PlatTouch_Down, 10.0f, "10", "00"},
    {0, 0.0f, "10", "00"},               // held: still pressed, no tap yet
    {PlatTouch_Up, 10.0f, "00", "10"},   // released: tapped once
    {0, 0.0f, "00", "00"},
    {PlatTouch_Down, 50.0f, "01", "00"},
    {PlatTouch_Move, 60.0f, "00", "00"}, // dragged past the tap radius: a scroll, not a press
    {PlatTouch_Up, 60.0f, "00", "00"},
    {0, 0.0f, "00", "00"},
    {PlatTouch_Down, 10.0f, "10", "00"},
    {PlatTouch_Move, 30.0f, "00", "00"}, // pressed, then dragged off: its release is no tap
    {PlatTouch_Up, 30.0f, "00", "00"},
  };
  std::vector<SMenuTouchRowState> rows;
  for (size_t i = 0; i < std::size(kSteps); ++i)
  {
    const Step& step = kSteps[i];
    if (step.event != 0)
      send(step.event, step.y);
    FrontEnd_SwapTouchReleases(*m_fe);
    ++m_fe->m_touchFrameCounter;
    for (int r = 0; r < 2; ++r)
    {
      // Twice in a frame changes nothing.
      for (int call = 0; call < 2; ++call)
        ASSERT_EQ(Menu_TrackRowTouch(*m_fe, rows, 2 * r, 0.0f, kRowY[r], 100.0f, 20.0f), 2 * r);
      ASSERT_GE(rows.size(), size_t(2 * r + 1));
      EXPECT_EQ(rows[size_t(2 * r)].touched, step.touched[r] - '0') << "step " << i << " row " << 2 * r;
      EXPECT_EQ(rows[size_t(2 * r)].tapped, step.tapped[r] - '0') << "step " << i << " row " << 2 * r;
    }
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].stamp, 0u);
  }

  // Refused: the state is left as it was.
  send(PlatTouch_Down, 10.0f);
  ++m_fe->m_touchFrameCounter;
  m_fe->m_touchMenuButtons[3].touchInside = 7;
  EXPECT_EQ(Menu_TrackRowTouch(*m_fe, rows, 0, 0.0f, 0.0f, 100.0f, 20.0f), -1);
  m_fe->m_touchMenuButtons[3].touchInside = 0;
  g_Settings.Input.TouchUI = 0;
  EXPECT_EQ(Menu_TrackRowTouch(*m_fe, rows, 0, 0.0f, 0.0f, 100.0f, 20.0f), -1);
  g_Settings.Input.TouchUI = 1;
  EXPECT_EQ(Menu_TrackRowTouch(*m_fe, rows, -1, 0.0f, 0.0f, 100.0f, 20.0f), -1);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].touched, 0);
  touch.Reset();
}

TEST_F(MenuDrawTest, TouchMotionDragsTheCameraAndScrolls)
{
  g_Settings.Input.TouchUI = 1;
  Make(nullptr);
  m_menu->currentNode = 1;
  struct Case
  {
    float dx, dy;
    float dragX, scroll, dragY;
  };
  const Case kCases[] = {
      {10.0f, 1.0f, 60.0f, 0.25f, 1.5f}, // mostly sideways: fast drag, damped scroll
      {1.0f, 10.0f, 2.0f, 10.0f, 60.0f},
      {4.0f, 3.0f, 24.0f, 3.0f, 18.0f},
  };
  for (const Case& c : kCases)
  {
    m_menu->dragDeltaX = m_menu->dragDeltaY = m_menu->scrollVelocity = 0.0f;
    m_fe->m_touchMotion[0] = c.dx;
    m_fe->m_touchMotion[1] = c.dy;
    Menu_IntegrateTouchDrag(*m_menu, *m_fe, false);
    EXPECT_FLOAT_EQ(m_menu->dragDeltaX, c.dragX) << c.dx << "," << c.dy;
    EXPECT_FLOAT_EQ(m_menu->scrollVelocity, c.scroll);
    EXPECT_FLOAT_EQ(m_menu->dragDeltaY, c.dragY);
  }
  // Buttons holding the touch keep it from the rows; without a selection the scroll stops.
  m_menu->dragDeltaX = 0.0f;
  Menu_IntegrateTouchDrag(*m_menu, *m_fe, true);
  EXPECT_EQ(m_menu->dragDeltaX, 0.0f);
  m_menu->currentNode = -1;
  Menu_IntegrateTouchDrag(*m_menu, *m_fe, false);
  EXPECT_EQ(m_menu->scrollVelocity, 0.0f);
}

TEST_F(MenuDrawTest, OverlongSelectedLabelSlidesOnTouchLayouts)
{
  MakeTouchMenu("STR_SETTING_NET_NOPAUSE_D");
  double now = 1000.0;
  for (int i = 0; i < 60; ++i)
    Frame(now += 50.0, 50.0);
  // Settled: the clock runs; at its start the label is not shifted, later it is by its whole
  // overshoot, so that its right end sits 8 units inside the screen.
  auto label = [&] { return ItemOf(1, false); };
  m_menu->marqueeTime = 0.0;
  Frame(now += 50.0, 50.0);
  ASSERT_NE(label(), nullptr);
  EXPECT_FLOAT_EQ(label()->x, m_menu->nodes[1].positionX);
  m_menu->marqueeTime = 1500.0;
  Frame(now += 50.0, 50.0);
  const float width = 640.0f;
  EXPECT_NEAR(label()->x + label()->width + m_menu->cameraX, width - 8.0f, 0.01f);
  // A short label never slides.
  m_menu->currentNode = 2;
  for (int i = 0; i < 60; ++i)
    Frame(now += 50.0, 50.0);
  EXPECT_FLOAT_EQ(ItemOf(2, false)->x, m_menu->nodes[2].positionX);
}

TEST_F(MenuDrawTest, TextRowsShowTheirSettingAndNeverAPassword)
{
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"TextEntry","Text":"STR_MENU_EXIT","TextType":"NetHost"},
    {"ItemType":"TextEntry","Text":"STR_VSYNC","TextType":"NetPass"}]}}})";
  const SNetworkSettings saved = g_Settings.Network;
  std::u16string host = u"peer.example", pass = u"swordfish";
  std::copy(host.begin(), host.end() + 1, g_Settings.Network.HostName);
  std::copy(pass.begin(), pass.end() + 1, g_Settings.Network.Password);
  Make(&text);
  m_menu->currentNode = m_menu->nodes[0].children[0];
  Frame(1000.0, 50.0);
  std::u16string shown;
  for (const SMenuDrawItem& item : m_menu->drawList)
    shown += item.text + u"|";
  g_Settings.Network = saved;
  EXPECT_NE(shown.find(u"|peer.example|"), std::u16string::npos);
  EXPECT_NE(shown.find(std::u16string(u"|") + TextSys_GetString(FontStrings(), u"STR_PASSWORD_HIDDEN", true) + u"|"),
            std::u16string::npos);
  EXPECT_EQ(shown.find(u"swordfish"), std::u16string::npos);
}

namespace
{
const SZorvanePluginRecord* s_previewVideo = nullptr;

bool IdentifyAnything(const char16_t*, uint64_t* id, uint64_t* size)
{
  *id = 0x1234;
  *size = 3;
  return true;
}

bool CompanionBeside(std::vector<uint8_t>& out, const char16_t* path)
{
  uint64_t size = 0;
  return File_ReadAll(out, size, File_StripExtension(path) + u".mrq", 64 * 1024);
}

struct SQuad
{
  uint32_t texture = 0;
  float x = 0, y = 0, w = 0, h = 0;
};
} // namespace

// The highlighted file's picture: one texture per ready block, fitted into the box under the text,
// released on every change of file (also while the new request waits), made again after the list
// released it.
TEST_F(MenuDrawTest, ContentPreviewFollowsTheHighlightedFile)
{
  const std::filesystem::path root =
    std::filesystem::temp_directory_path() / ("zorv_menu_preview_tests_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  auto write = [&](const char* name, size_t length) {
    std::ofstream(root / name, std::ios::binary) << std::string(length, '\0');
  };
  write("tall.zrc", 3);
  write("tall.mrq", 31789); // layout B: the 88 x 124 picture, all black
  write("bare.zrc", 3);
  SMenuServices services;
  services.identifyContent = IdentifyAnything;
  services.loadMrqCompanion = CompanionBeside;
  Menu_SetServices(services);
  s_previewVideo = &m_plugin->record;
  SFrontEndHostHooks hooks;
  hooks.getVideo = [] { return s_previewVideo; };
  FrontEnd_SetHostHooks(hooks);
  Make(nullptr);
  const int32_t baseline = m_control->GetLiveTextureCount();

  SMenuDrawContext ctx;
  ctx.frontEnd = m_fe.get();
  ctx.uiWidth = 640.0f;
  ctx.uiHeight = 480.0f;
  auto step = [&] { Menu_DrawContentInfo(*m_menu, &m_plugin->record, FontStrings(), ctx); };
  // Frames until the block for the current path is ready and drawn once more.
  auto settle = [&] {
    for (int i = 0; i < 5000 && !(m_menu->contentInfo && m_menu->contentInfo->path == ctx.infoPath &&
                                  m_menu->contentInfo->ready.load());
         ++i)
    {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    step();
  };
  auto quads = [&] {
    std::vector<SQuad> out;
    for (uint32_t i = 0; i < m_control->GetCallCount(); ++i)
    {
      SQuad q;
      if (std::sscanf(m_control->GetCall(i), "VideoPlugin_DrawQuad tex=%u %f,%f %fx%f", &q.texture, &q.x, &q.y, &q.w,
                      &q.h) == 5)
        out.push_back(q);
    }
    return out;
  };
  const std::u16string tall = (root / "tall.zrc").u16string(), bare = (root / "bare.zrc").u16string();

  ctx.infoPath = tall;
  settle();
  ASSERT_NE(m_fe->m_infoImageTexture, nullptr);
  EXPECT_EQ(Count("VideoPlugin_CreateTexture type=1 88x124 levels=1"), 1);
  EXPECT_EQ(m_control->GetLiveTextureCount(), baseline + 1);

  const struct
  {
    uint8_t portrait;
    float box;
  } layouts[] = {{0, 256.0f}, {1, 128.0f}};
  for (const auto& layout : layouts)
  {
    SCOPED_TRACE(layout.portrait ? "portrait" : "landscape");
    ctx.portrait = layout.portrait;
    m_control->ClearCalls();
    step();
    EXPECT_EQ(Count("VideoPlugin_CreateTexture"), 0) << "made once per ready block";
    // The text box, the picture's panel, the picture.
    const std::vector<SQuad> drawn = quads();
    ASSERT_EQ(drawn.size(), 3u);
    const SQuad &text = drawn[0], &panel = drawn[1], &picture = drawn[2];
    EXPECT_EQ(picture.texture, m_plugin->record.VideoPlugin_GetTextureId(m_fe->m_infoImageTexture));
    EXPECT_NEAR(picture.h, layout.box, 0.01f);
    EXPECT_NEAR(picture.w, layout.box * 88.0f / 124.0f, 0.1f);
    EXPECT_NEAR(panel.x + panel.w, text.x + text.w, 0.01f) << "right-aligned with the text";
    EXPECT_NEAR(text.x + text.w, 632.0f, 0.01f);
    EXPECT_NEAR(panel.y, text.y + text.h + 4.0f, 0.01f);
    EXPECT_NEAR(picture.x, panel.x + 8.0f, 0.01f);
    EXPECT_NEAR(picture.y, panel.y + 8.0f, 0.01f);
    EXPECT_NEAR(panel.w, picture.w + 16.0f, 0.1f);
    EXPECT_NEAR(panel.h, picture.h + 16.0f, 0.01f);
  }
  ctx.portrait = 0;

  // Another file: the picture goes on the first frame; a file without one gets none.
  m_control->ClearCalls();
  ctx.infoPath = bare;
  step();
  EXPECT_EQ(m_fe->m_infoImageTexture, nullptr);
  EXPECT_EQ(Count("VideoPlugin_DestroyTexture"), 1);
  EXPECT_EQ(m_control->GetLiveTextureCount(), baseline);
  settle();
  EXPECT_EQ(Count("VideoPlugin_CreateTexture"), 0);
  EXPECT_EQ(quads().size(), 1u) << "only the text box";

  // Back to the picture: a new texture; the list closing releases it and a reopened list on the
  // same ready file makes it again.
  ctx.infoPath = tall;
  settle();
  ASSERT_NE(m_fe->m_infoImageTexture, nullptr);
  FrontEnd_ReleaseInfoImage(*m_fe);
  m_control->ClearCalls();
  step();
  EXPECT_NE(m_fe->m_infoImageTexture, nullptr);
  EXPECT_EQ(Count("VideoPlugin_CreateTexture type=1 88x124"), 1);

  FrontEnd_ReleaseInfoImage(*m_fe);
  EXPECT_EQ(m_control->GetLiveTextureCount(), baseline);
  FrontEnd_SetHostHooks({});
  Menu_WaitForIdle(*m_menu);
  std::filesystem::remove_all(root);
}
