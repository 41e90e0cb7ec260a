// Frame presentation against the recording video plug-in after a real start-up: the slot
// sequence of one submitted and presented frame, the upload filter flag, the multisample count
// sent only on change, and screenshots read back by ImageMagick and compared with the frame.
#include "host/run/frame_hooks.h"
#include "host/config/config.h"
#include "host/content/screenshot.h"
#include "host/core/startup.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_present.h"
#include "host/run/tests/frame_test_fixture.h"
#include "platform/message.h"
#include "platform/window.h"

#include "base/utf.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A picture whose every pixel differs from its neighbours in each channel, so a swapped channel,
// a flipped row or a wrong row length shows.
std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height)
{
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; y++)
  {
    for (uint32_t x = 0; x < width; x++)
    {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 37 + y * 11);
      p[1] = uint8_t(x * 5 + y * 71 + 3);
      p[2] = uint8_t(x * 13 + y * 29 + 7);
      p[3] = 0xFF;
    }
  }
  return rgba;
}

SEmuFrameOutput MakeEntry(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height)
{
  SEmuFrameOutput entry;
  entry.picture = picture.empty() ? nullptr : picture.data();
  entry.width = width;
  entry.height = height;
  return entry;
}

std::vector<uint8_t> DropAlpha(const std::vector<uint8_t>& rgba)
{
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

// The picture ImageMagick reads from a file, as RGB rows top-down (it keeps a TGA's stored row
// order as orientation data, which -auto-orient applies); empty when it fails.
std::vector<uint8_t> ReadWithImageMagick(const std::filesystem::path& image, const std::filesystem::path& out)
{
  const std::string command =
      std::string(ZORV_TEST_CONVERT) + " '" + image.string() + "' -auto-orient -depth 8 'rgb:" + out.string() + "'";
  if (std::system(command.c_str()) != 0)
    return {};
  return ReadDiskFile(out);
}

// The calls with the host time cut off BeginFrame (the clock runs).
class FramePresentTest : public CFrameTest
{
protected:
  void Submit(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height)
  {
    SEmuFrameOutput entry = MakeEntry(picture, width, height);
    Host_SubmitFrameVideo(entry);
  }

  /// The logged screenshot notice: the text of `key` and the path.
  static std::string Notice(const char16_t* key, const std::filesystem::path& path)
  {
    return Utf_ToUtf8(TextSys_GetString(g_Host.textSystem.get(), key, true)) + " " + path.string();
  }

  std::filesystem::path UserDataFile(const std::string& name) const
  {
    return std::filesystem::path(Utf_ToUtf8(Host_GetUserDataDir())) / name;
  }
};

TEST_F(FramePresentTest, OneFrameUploadsDrawsTheUIPassAndPresents)
{
  struct Case
  {
    int32_t screenFilter;
    const char* upload;
  };
  const Case cases[] = {
      {0, "VideoPlugin_UploadFrame 16x8 format=0 flags=0"},
      {1, "VideoPlugin_UploadFrame 16x8 format=0 flags=8"},
  };
  Start();
  const std::vector<uint8_t> picture = MakePicture(16, 8);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.screenFilter);
    g_Settings.Video.ScreenFilter = c.screenFilter;
    m_video->ClearCalls();
    Submit(picture, 16, 8);
    std::vector<SEmuScriptFrameCallback> callbacks;
    // The menu fades in from its first frame: from the second on it shows the input-help panel.
    const bool menuVisible = g_FrontEnd && g_FrontEnd->m_menuTime > 0.0;
    Host_PresentFrame(callbacks);
    std::vector<std::string> expected = {
        c.upload,
        "VideoPlugin_SetImageInputs batches=0 inputs=0 scissor=0",
        "VideoPlugin_GetFrameInfo",
        "VideoPlugin_GetBackbufferSize",
        "VideoPlugin_BeginFrame",
        "VideoPlugin_DrawFrame 0.0,120.0 960.0x480.0 align=0",
        "VideoPlugin_BeginUIPass pages=1", // the shipped strings' font fits one page
        // The front end's frame: its menu is open (no content), so the outline is reset and the
        // background asks for the renderer kind (software: none is drawn).
        "VideoPlugin_GetUISize",
        "VideoPlugin_SetTextStyle 0.40 0.75",
        "VideoPlugin_GetRendererKind",
        "VideoPlugin_GetUISize", // the menu lays its rows out (still faded in too little to show)
        "VideoPlugin_EndUIPass",
        "VideoPlugin_Present",
    };
    if (menuVisible)
      expected.insert(expected.begin() + 11, {"VideoPlugin_DrawQuad tex=0 438.0,448.0 195.0x25.0",
                                              "VideoPlugin_DrawPolyline count=5 width=1.0",
                                              "VideoPlugin_DrawSpriteList count=17"});
    EXPECT_EQ(VideoCallsWithoutTimes(), expected);
    uint32_t width = 0, height = 0;
    const uint8_t* uploaded = m_video->GetLastFrame(&width, &height);
    ASSERT_EQ(width * height * 4, picture.size());
    EXPECT_EQ(std::vector<uint8_t>(uploaded, uploaded + picture.size()), picture);
  }
}

// The glyph textures belong to the video device: a plug-in restart releases them before the device
// goes and makes them again after it opens, and the UI pass then gets the new ones.
TEST_F(FramePresentTest, GlyphTexturesAreMadeAgainAfterAPluginRestart)
{
  Start();
  ASSERT_TRUE(g_Host.textSystem && g_Host.textSystem->m_glyphTextures);
  const int32_t live = m_video->GetLiveTextureCount();
  ASSERT_GE(live, 1);
  m_video->ClearCalls();
  ASSERT_TRUE(Host_ReinitPlugins(true, false));
  EXPECT_EQ(m_video->GetLiveTextureCount(), live);
  std::vector<std::string> calls = VideoCallsWithoutTimes();
  auto destroyed =
      std::find_if(calls.begin(), calls.end(),
                   [](const std::string& call) { return call.rfind("VideoPlugin_DestroyTexture", 0) == 0; });
  auto closed = std::find(calls.begin(), calls.end(), "VideoPlugin_DestroyDevice");
  auto made = std::find(calls.begin(), calls.end(), "VideoPlugin_CreateTexture type=0 1024x1024 levels=11 flags=17");
  ASSERT_NE(destroyed, calls.end());
  ASSERT_NE(made, calls.end());
  EXPECT_LT(destroyed, closed);
  EXPECT_GT(made, closed);
  ASSERT_TRUE(g_Host.textSystem->m_glyphTextures);
  EXPECT_NE((*g_Host.textSystem->m_glyphTextures)[0], nullptr);
  m_video->ClearCalls();
  Submit(MakePicture(16, 8), 16, 8);
  std::vector<SEmuScriptFrameCallback> callbacks;
  Host_PresentFrame(callbacks);
  calls = VideoCallsWithoutTimes();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "VideoPlugin_BeginUIPass pages=1"), calls.end());
}

TEST_F(FramePresentTest, NothingReachesTheVideoPluginWithoutPictureOrDevice)
{
  Start();
  const std::vector<uint8_t> picture = MakePicture(4, 4);
  std::vector<SEmuScriptFrameCallback> callbacks;
  // No picture: no upload, and a pending screenshot waits for a frame that has one.
  Host_RequestScreenshot();
  Submit({}, 4, 4);
  EXPECT_EQ(VideoCalls(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(UserDataFile("game0000000000000000_screen0000.tga")));
  // No video device: the screenshot is still taken, nothing is uploaded or presented.
  g_HostDevices.videoOpen = false;
  Submit(picture, 4, 4);
  Host_PresentFrame(callbacks);
  g_HostDevices.videoOpen = true;
  EXPECT_EQ(VideoCalls(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(UserDataFile("game0000000000000000_screen0000.tga")));
  // No text system: the UI pass is left out, the frame is still presented.
  g_Host.textSystem.reset();
  Host_PresentFrame(callbacks);
  EXPECT_EQ(CountVideoCalls("VideoPlugin_BeginUIPass"), 0u);
  EXPECT_EQ(CountVideoCalls("VideoPlugin_Present"), 1u);
}

TEST_F(FramePresentTest, MultisampleCountIsSentOnlyWhenItChanges)
{
  struct Case
  {
    int32_t pref;
    const char* sent; ///< null: nothing sent
  };
  // The device starts at 0 samples: preference 0 sends nothing, a repeat sends nothing.
  const Case cases[] = {
      {0, nullptr},
      {2, "VideoPlugin_SetMultisampleCount 4"},
      {2, nullptr},
      {3, "VideoPlugin_SetMultisampleCount 8"},
      {4, "VideoPlugin_SetMultisampleCount 16"},
      {0, "VideoPlugin_SetMultisampleCount 0"},
  };
  Start();
  const std::vector<uint8_t> picture = MakePicture(2, 2);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pref);
    g_Settings.Video.MSAAPref = c.pref;
    m_video->ClearCalls();
    Submit(picture, 2, 2);
    const std::vector<std::string> calls = VideoCalls();
    ASSERT_FALSE(calls.empty());
    if (c.sent)
    {
      EXPECT_EQ(calls.front(), c.sent);
    }
    EXPECT_EQ(CountVideoCalls("VideoPlugin_SetMultisampleCount"), c.sent ? 1u : 0u);
  }
}

TEST_F(FramePresentTest, ScreenshotIsTheFramePictureAsTGA)
{
  struct Case
  {
    uint32_t width;
    uint32_t height;
  };
  // Odd widths catch a row length taken as width x 4 or padded; one row and one column catch a
  // flip that only works for square pictures.
  const Case cases[] = {{5, 3}, {1, 7}, {9, 1}, {64, 48}};
  Start();
  g_Host.contentIds[0] = 0x0123456789ABCDEFull;
  for (size_t i = 0; i < std::size(cases); i++)
  {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> picture = MakePicture(c.width, c.height);
    Host_RequestScreenshot();
    m_video->ClearCalls();
    Submit(picture, c.width, c.height);
    // The frame is uploaded as well.
    EXPECT_EQ(CountVideoCalls("VideoPlugin_UploadFrame"), 1u);
    char name[64];
    std::snprintf(name, sizeof(name), "game0123456789ABCDEF_screen%04zu.tga", i);
    const std::filesystem::path file = UserDataFile(name);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(Logged(Notice(u"STR_SCREENSHOT_SUCCESS", file)));
    const std::vector<uint8_t> bytes = ReadDiskFile(file);
    ASSERT_EQ(bytes.size(), 18 + size_t(c.width) * c.height * 3);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 18);
    const std::vector<uint8_t> expectedHeader = {0,
                                                 0,
                                                 2,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 uint8_t(c.width),
                                                 uint8_t(c.width >> 8),
                                                 uint8_t(c.height),
                                                 uint8_t(c.height >> 8),
                                                 24,
                                                 0};
    EXPECT_EQ(header, expectedHeader);
    // The file's first pixel is the frame's bottom-left one, as B, G, R.
    const uint8_t* bottomLeft = &picture[size_t(c.height - 1) * c.width * 4];
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 21),
              (std::vector<uint8_t>{bottomLeft[2], bottomLeft[1], bottomLeft[0]}));
    EXPECT_EQ(ReadWithImageMagick(file, m_dir->Path() / "readback.rgb"), DropAlpha(picture));
  }
  // Every screenshot is in place and no temporary file is left beside them.
  size_t screenshots = 0;
  for (const auto& item : std::filesystem::directory_iterator(UserDataFile("")))
  {
    const std::string name = item.path().filename().string();
    EXPECT_EQ(name.find(".tga."), std::string::npos) << name;
    screenshots += name.starts_with("game0123456789ABCDEF_screen") ? 1 : 0;
  }
  EXPECT_EQ(screenshots, std::size(cases));
}

TEST_F(FramePresentTest, ScreenshotThatCannotBeWrittenFailsAndTheFrameIsStillUploaded)
{
  struct Case
  {
    const char* name;
    bool folderIsAFile; ///< else the screenshot's name is taken by a folder
  };
  const Case cases[] = {{"user data folder is a file", true}, {"name taken by a folder", false}};
  Start();
  const std::vector<uint8_t> picture = MakePicture(3, 2);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ClearLog();
    Host_ResetPresentation();
    std::filesystem::path blocked;
    if (c.folderIsAFile)
    {
      m_dir->Write("not-a-folder", "x");
      Host_SetUserDataDir(U16((m_dir->Path() / "not-a-folder").string() + "/"));
      blocked = m_dir->Path() / "not-a-folder" / "game0000000000000000_screen0000.tga";
    }
    else
    {
      Host_SetUserDataDir(m_dir->Folder());
      blocked = m_dir->Path() / "game0000000000000000_screen0000.tga";
      std::filesystem::create_directories(blocked / "inside");
    }
    m_video->ClearCalls();
    Host_RequestScreenshot();
    Submit(picture, 3, 2);
    EXPECT_TRUE(Logged(Notice(u"STR_SCREENSHOT_FAILED", blocked)));
    EXPECT_FALSE(Logged(Notice(u"STR_SCREENSHOT_SUCCESS", blocked)));
    EXPECT_EQ(CountVideoCalls("VideoPlugin_UploadFrame 3x2"), 1u);
    // What stood in the way is left as it was.
    if (!c.folderIsAFile)
    {
      EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
    }
  }
}

TEST(ScreenshotFileTest, PicturesATGACannotHoldAreRefused)
{
  struct Case
  {
    const char* name;
    uint32_t width;
    uint32_t height;
    bool pixels;
    bool written;
  };
  const Case cases[] = {
      {"no pixels", 2, 2, false, false},   {"no columns", 0, 2, true, false},   {"no rows", 2, 0, true, false},
      {"too wide", 65536, 1, true, false}, {"too tall", 1, 65536, true, false}, {"widest", 65535, 1, true, true},
      {"tallest", 1, 65535, true, true},
  };
  CScratchDir dir;
  const std::vector<uint8_t> pixels = MakePicture(65536, 1);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir.Path() / (std::string(c.name) + ".tga");
    EXPECT_EQ(Screenshot_WriteTGA(U16(file.string()), c.pixels ? pixels.data() : nullptr, c.width, c.height),
              c.written);
    EXPECT_EQ(std::filesystem::exists(file), c.written);
    if (c.written)
    {
      EXPECT_EQ(std::filesystem::file_size(file), 18 + size_t(c.width) * c.height * 3);
    }
  }
}

// Counts the close requests that reach a stand-in main window.
int64_t CountCloses(SPlatWindow*, uint32_t message, uint64_t, int64_t, void* user)
{
  if (message == PlatMsg_Close)
    ++*static_cast<int*>(user);
  return 0;
}

TEST_F(FramePresentTest, ExitAfterScreenshotPostsOneCloseRequest)
{
  Start();
  int closes = 0;
  SPlatWindowDesc desc;
  desc.proc = CountCloses;
  desc.user = &closes;
  SPlatWindow* window = Plat_CreateWindow(desc, nullptr);
  ASSERT_NE(window, nullptr);
  SPlatWindow* mainWindow = g_Host.mainWindow;
  g_Host.mainWindow = window;
  const std::vector<uint8_t> picture = MakePicture(2, 2);
  struct Step
  {
    const char* name;
    bool exitAfter;
    bool closeAgain;
    int closes;
  };
  const Step steps[] = {
      {"plain screenshot", false, false, 0},
      {"screenshot with exit", true, false, 1},
      {"another with exit", true, false, 1},
      {"someone else asks", false, true, 1},
  };
  for (const Step& s : steps)
  {
    SCOPED_TRACE(s.name);
    Host_RequestScreenshot(s.exitAfter);
    Submit(picture, 2, 2);
    if (s.closeAgain)
    {
      EXPECT_FALSE(Host_RequestClose());
    }
    Plat_PumpMessages();
    EXPECT_EQ(closes, s.closes);
  }
  g_Host.mainWindow = mainWindow;
  Plat_DestroyWindow(window);
}
} // namespace

// A stereo pair submitted as a machine delivers it reaches the video plug-in as one composed
// picture: side by side at twice the width, or an anaglyph.
TEST_F(FramePresentTest, StereoPairsAreComposedBeforeTheUpload)
{
  Start();
  const std::vector<uint8_t> white(320 * 12 * 4, 255);
  std::vector<uint8_t> dark(320 * 12 * 4, 40);
  SEmuFrameOutput pair = MakeEntry(white, 320, 12);
  pair.secondPicture = dark.data();
  struct SCase
  {
    int32_t mode;
    uint32_t width;
    uint8_t firstRed; // of the uploaded picture's first pixel
  };
  for (const SCase c : {SCase{8, 640, 255}, SCase{3, 320, 255}, SCase{1, 320, 255}})
  {
    SCOPED_TRACE(c.mode);
    g_Settings.Video.AnaFilter = c.mode;
    g_Settings.Video.LeftRed = 1.0f;
    Host_SubmitFrameVideo(pair);
    uint32_t width = 0, height = 0;
    const uint8_t* uploaded = m_video->GetLastFrame(&width, &height);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 12u);
    EXPECT_EQ(uploaded[0], c.firstRed);
    if (c.mode == 8)
    {
      EXPECT_EQ(uploaded[320 * 4], 40) << "the right view starts half-way along the row";
    }
  }
  g_Settings.Video.AnaFilter = 2;
}

// A physical disc mounted since the last frame is announced once, with its id.
TEST_F(FramePresentTest, APhysicalDiscIsAnnouncedOnceWithItsId)
{
  Start();
  static int s_offered = 0;
  s_offered = 1;
  const auto installed = g_FrameHooks.takePhysicalDiscNotice;
  g_FrameHooks.takePhysicalDiscNotice = [](uint64_t& id) {
    if (s_offered == 0)
      return false;
    s_offered = 0;
    id = 0x0123456789ABCDEFull;
    return true;
  };
  ClearLog();
  std::vector<SEmuScriptFrameCallback> callbacks;
  Host_PresentFrame(callbacks);
  Host_PresentFrame(callbacks);
  const std::string notice =
      Utf_ToUtf8(TextSys_GetString(g_Host.textSystem.get(), u"STR_PHYSDISC_LOAD", true)) + " 0123456789ABCDEF";
  EXPECT_TRUE(Logged(notice));
  g_FrameHooks.takePhysicalDiscNotice = installed;
}
