// Windows, OpenGL, the message pump and timers under SDL's offscreen video driver.
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/msgbox.h"
#include "platform/tests/window_fixture.h"
#include "platform/test_support.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using GlClearColorFn = void (*)(float, float, float, float);
using GlClearFn = void (*)(unsigned);
using GlReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using GlGetStringFn = const unsigned char* (*)(unsigned);
// These values are fixed by the OpenGL standard. The functions are looked up by name at run time
// and called through the pointer types above.
constexpr unsigned kGlColorBufferBit = 0x00004000;
constexpr unsigned kGlRgba = 0x1908;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlVersion = 0x1F02;

// The shared objects mapped into this process, as the kernel lists them.
std::set<std::string> MappedSharedObjects()
{
  // One library is mapped in several pieces, each on its own line. The set keeps each path once,
  // and without addresses, so two snapshots can be compared directly.
  std::set<std::string> paths;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
  {
    // The fields before the path contain no slash, so the first one starts the path. Anonymous
    // mappings have none and are skipped.
    const size_t slash = line.find('/');
    // Looks for ".so" anywhere after the slash, not just at the end, so versioned names such as
    // libGL.so.1 count too.
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      paths.insert(line.substr(slash));
  }
  return paths;
}
} // namespace

// The GL driver does not free what it allocated while loaded (names and tables, about 7 KB), so
// unloading it with the last OpenGL window lost that much every time a window was re-created
// and at every exit. What the window and its context load stays.
TEST(PlatGLLibraries, StayLoadedAfterTheLastOpenGLWindowIsGone)
{
  // Built without the fixture, whose own OpenGL window would still be open and would keep this one
  // from being the last.
  SPlatWindowDesc desc;
  desc.width = 64;
  desc.height = 48;
  desc.flags = PlatWindow_OpenGL;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  ASSERT_NE(window, nullptr) << error;
  SPlatGLContext* context = Plat_CreateGLContext(window, &error);
  ASSERT_NE(context, nullptr) << error;
  // Taken after the context exists, so it includes the libraries that are loaded only when a
  // context is created.
  const std::set<std::string> withGL = MappedSharedObjects();
  Plat_DeleteGLContext(context);
  Plat_DestroyWindow(window);
  EXPECT_EQ(MappedSharedObjects(), withGL);
}

TEST_F(PlatWindowTest, GLContextClearsAndReadsBackAPixel)
{
  std::string error;
  SPlatGLContext* context = Plat_CreateGLContext(m_window, &error);
  ASSERT_NE(context, nullptr) << error;
  // GL calls act on the context current in the calling thread, so this has to come before any of
  // the functions fetched below is called.
  ASSERT_TRUE(Plat_MakeGLCurrent(m_window, context));
  auto clearColor = reinterpret_cast<GlClearColorFn>(Plat_GetGLProcAddress("glClearColor"));
  auto clear = reinterpret_cast<GlClearFn>(Plat_GetGLProcAddress("glClear"));
  auto readPixels = reinterpret_cast<GlReadPixelsFn>(Plat_GetGLProcAddress("glReadPixels"));
  auto getString = reinterpret_cast<GlGetStringFn>(Plat_GetGLProcAddress("glGetString"));
  // A function that was not found comes back null, and the test has to stop here rather than call
  // it.
  ASSERT_TRUE(clearColor && clear && readPixels && getString);
  EXPECT_NE(getString(kGlVersion), nullptr);

  clearColor(1.0f, 0.0f, 1.0f, 1.0f);
  clear(kGlColorBufferBit);
  unsigned char pixel[4] = {};
  // One RGBA pixel of unsigned bytes fills the four-byte array exactly, and (10, 10) lies inside
  // the 64 x 48 window. The clear colours 1.0 and 0.0 read back as 255 and 0.
  readPixels(10, 10, 1, 1, kGlRgba, kGlUnsignedByte, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(pixel[3], 255);

  Plat_SetGLSwapInterval(0); // the offscreen driver may refuse; it must not fail the context
  Plat_SwapGLBuffers(m_window);
  // A null context releases the current one, so it is no longer in use when it is deleted.
  EXPECT_TRUE(Plat_MakeGLCurrent(m_window, nullptr));
  Plat_DeleteGLContext(context);
}

TEST_F(PlatWindowTest, GLContextNeedsAnOpenGLWindow)
{
  SPlatWindowDesc desc;
  // The description keeps its default flags, so the window itself is created but cannot carry a GL
  // context.
  SPlatWindow* plain = Plat_CreateWindow(desc, nullptr);
  ASSERT_NE(plain, nullptr);
  std::string error;
  EXPECT_EQ(Plat_CreateGLContext(plain, &error), nullptr);
  EXPECT_FALSE(error.empty());
  Plat_DestroyWindow(plain);
  EXPECT_EQ(Plat_CreateGLContext(plain, nullptr), nullptr); // destroyed handle
}

TEST_F(PlatWindowTest, ShowHideSizeAndTitle)
{
  EXPECT_FALSE(Plat_IsWindowShown(m_window));
  Plat_ShowWindow(m_window, true);
  EXPECT_TRUE(Plat_IsWindowShown(m_window));
  Plat_ShowWindow(m_window, false);
  EXPECT_FALSE(Plat_IsWindowShown(m_window));

  Plat_SetWindowSize(m_window, 320, 200);
  int width = 0, height = 0;
  Plat_GetWindowSize(m_window, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // The size message may take more than one round to arrive, so this pumps until it has been seen.
  ASSERT_TRUE(PumpUntil(PlatMsg_Size));
  // Showing the window may have produced size messages too; the last one belongs to the resize.
  SSeen size = Seen(PlatMsg_Size).back();
  EXPECT_EQ(size.wParam, PlatSize_Restored);
  // Height sits in the high 16 bits and width in the low: 200 * 65536 + 320 = 13107520.
  EXPECT_EQ(size.lParam, (200 << 16) | 320);
  Plat_SetWindowSize(m_window, 0, 10); // refused: the size stays
  Plat_GetWindowSize(m_window, &width, &height);
  EXPECT_EQ(width, 320);
  Plat_SetWindowTitle(m_window, "renamed");
  Plat_SetWindowTitle(m_window, nullptr);
}

TEST_F(PlatWindowTest, BadSizesAreRefused)
{
  SPlatWindowDesc desc;
  desc.width = 0;
  std::string error;
  EXPECT_EQ(Plat_CreateWindow(desc, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(PlatWindowTest, CloseByDefaultDestroysTheWindowOnce)
{
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = WindowIdOf();
  // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a negative
  // number on error.
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  Plat_PumpMessages();
  ASSERT_EQ(Seen(PlatMsg_Close).size(), 1u);
  // The recording procedure passes Close on to the default handling, which destroys the window and
  // so sends Destroy through the same procedure.
  EXPECT_EQ(Seen(PlatMsg_Destroy).size(), 1u);
  EXPECT_FALSE(Plat_IsWindow(m_window));
  Plat_DestroyWindow(m_window); // a second destroy is ignored
  EXPECT_EQ(Seen(PlatMsg_Destroy).size(), 1u);
  // Keeps TearDown from being given the destroyed handle again.
  m_window = nullptr;
}

TEST_F(PlatWindowTest, PostedMessagesArriveInOrderAndWakeAWait)
{
  Plat_PostMessage(m_window, PlatMsg_User + 1, 11, 12);
  Plat_PostMessage(m_window, PlatMsg_User + 2, 21, 22);
  Plat_PumpMessages();
  ASSERT_EQ(m_seen.size(), 2u);
  EXPECT_EQ(m_seen[0].message, PlatMsg_User + 1);
  EXPECT_EQ(m_seen[1].lParam, 22);

  // A post from another thread ends a wait at once.
  std::thread poster([this] { Plat_PostMessage(m_window, PlatMsg_Command, 104, 0); });
  // A wait may end for some other event, so it is repeated until the command shows up. If the post
  // failed to wake it, each round would last the full five seconds.
  for (int i = 0; i < 100 && Seen(PlatMsg_Command).empty(); ++i)
    Plat_WaitMessages(5000.0);
  poster.join();
  ASSERT_EQ(Seen(PlatMsg_Command).size(), 1u);
  EXPECT_EQ(Seen(PlatMsg_Command)[0].wParam, 104u);
  EXPECT_FALSE(Plat_PostMessage(nullptr, PlatMsg_User, 0, 0));
}

TEST_F(PlatWindowTest, MessagesForADestroyedWindowAreDropped)
{
  SPlatWindowDesc desc;
  desc.proc = &Record;
  // The second window records into this fixture's m_seen as well, so anything delivered to it
  // after its destruction would show up in the checks.
  desc.user = this;
  SPlatWindow* other = Plat_CreateWindow(desc, nullptr);
  ASSERT_NE(other, nullptr);
  Plat_PostMessage(other, PlatMsg_User, 1, 2);
  // Due after 1 ms, so the 5 ms sleep below makes sure it would have fired had it outlived its
  // window.
  ASSERT_TRUE(Plat_SetTimer(other, 5, 1));
  Plat_DestroyWindow(other);
  // Drops what was recorded up to and during the destruction, leaving only what the later pump
  // delivers.
  m_seen.clear();
  Plat_SleepMs(5.0);
  Plat_PumpMessages();
  EXPECT_TRUE(Seen(PlatMsg_User).empty());
  EXPECT_TRUE(Seen(PlatMsg_Timer).empty());
  EXPECT_EQ(Plat_SendMessage(other, PlatMsg_User, 0, 0), 0);
  EXPECT_FALSE(Plat_SetTimer(other, 6, 10));
}

TEST_F(PlatWindowTest, QuitEndsOnePumpWithItsCode)
{
  Plat_PostQuitMessage(3);
  // Starts at a value that was not posted, so reading 3 proves that the pump stored the code.
  int code = -1;
  EXPECT_FALSE(Plat_PumpMessages(&code));
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(Plat_PumpMessages(&code)); // taken once
}

TEST_F(PlatWindowTest, TimersRepeatUntilKilled)
{
  ASSERT_TRUE(Plat_SetTimer(m_window, 6666, 5));
  ASSERT_TRUE(PumpUntil(PlatMsg_Timer));
  EXPECT_EQ(Seen(PlatMsg_Timer)[0].wParam, 6666u);
  // PumpUntil returns at once if the message is already recorded, so the list has to be emptied
  // before a second tick can be proved.
  m_seen.clear();
  ASSERT_TRUE(PumpUntil(PlatMsg_Timer)); // periodic, not one-shot
  EXPECT_TRUE(Plat_KillTimer(m_window, 6666));
  // The first kill removed the timer, so the second finds none and says so.
  EXPECT_FALSE(Plat_KillTimer(m_window, 6666));
  m_seen.clear();
  // Up to 30 ms of waiting, about six periods of the 5 ms timer, gives a timer that was still
  // alive time to show itself.
  for (int i = 0; i < 3; ++i)
    Plat_WaitMessages(10.0);
  EXPECT_TRUE(Seen(PlatMsg_Timer).empty());
}

TEST_F(PlatWindowTest, ResettingATimerPostponesIt)
{
  // Setting a timer again restarts its period: a burst of sets yields one message after the last.
  // The manual clock keeps this exact on a loaded machine, where a 15 ms wait can take 40 ms.
  Plat_SetManualClock(true, 0.0);
  // The sets fall at 0, 15, 30, 45 and 60 ms. Without the restart the first would fire in the
  // third round, when the clock reaches 45; with it the timer is due at 60 + 40 = 100.
  ASSERT_TRUE(Plat_SetTimer(m_window, 1, 40));
  for (int i = 0; i < 4; ++i)
  {
    Plat_AdvanceManualClock(15.0);
    Plat_PumpMessages();
    ASSERT_TRUE(Plat_SetTimer(m_window, 1, 40));
  }
  EXPECT_TRUE(Seen(PlatMsg_Timer).empty());
  Plat_WaitMessages(1000.0);
  EXPECT_EQ(Seen(PlatMsg_Timer).size(), 1u);
  EXPECT_EQ(Plat_GetTimeMs(), 60.0 + 40.0);
  Plat_KillTimer(m_window, 1);
  // This fixture's TearDown does not touch the clock, so the test returns it to real time itself.
  Plat_SetManualClock(false);
}

TEST(PlatClipboard, TextRoundTrips)
{
  const char* text = "h\xC3\xA9llo \xF0\x9F\x98\x80"; // UTF-8 with a two- and a four-byte sequence
  ASSERT_TRUE(Plat_SetClipboardText(text));
  EXPECT_EQ(Plat_GetClipboardText(), text);
  EXPECT_TRUE(Plat_SetClipboardText(nullptr));
}

namespace
{
// The log sink is a plain function with no user pointer, so what it captures has to be kept at
// file scope.
std::vector<std::pair<int, std::string>> s_logged;
void CaptureLog(int level, const char* text)
{
  // Stores the text as a std::string, so the entry does not depend on the caller's buffer after
  // the call.
  s_logged.emplace_back(level, text);
}
} // namespace

TEST(PlatMessageBox, WithoutADisplayItLogsAndReturns)
{
  Plat_SetLogSink(&CaptureLog);
  s_logged.clear();
  EXPECT_FALSE(Plat_MessageBox(nullptr, "Everything is broken", nullptr, PlatMessageBox_Error));
  EXPECT_FALSE(Plat_MessageBox(nullptr, "note", "Caption", PlatMessageBox_Information));
  EXPECT_FALSE(Plat_MessageBox(nullptr, nullptr, nullptr, 99)); // unknown icon is an error box
  // The sink is removed before the ASSERT below, which could otherwise leave the test early with
  // CaptureLog still installed.
  Plat_SetLogSink(nullptr);
  ASSERT_EQ(s_logged.size(), 3u);
  EXPECT_EQ(s_logged[0].first, PlatLog_Error);
  EXPECT_NE(s_logged[0].second.find("Everything is broken"), std::string::npos);
  EXPECT_EQ(s_logged[1].first, PlatLog_Info);
  // The text is the second argument and the caption the third, but the log line puts the caption
  // first.
  EXPECT_NE(s_logged[1].second.find("Caption: note"), std::string::npos);
  EXPECT_EQ(s_logged[2].first, PlatLog_Error);
}

TEST(PlatWindowLifetime, AProcedureMayDestroyItsWindowInsideAnyMessage)
{
  // Each event makes two or more messages; the procedure destroys the window on the first one,
  // and the rest must be dropped rather than delivered to (or read from) a freed window.
  struct Case
  {
    const char* name;
    void (*fill)(SDL_Event&, uint32_t windowId);
  };
  static const Case kCases[] = {
      {"move",
       [](SDL_Event& e, uint32_t id)
       {
         e.type = SDL_WINDOWEVENT;
         e.window.event = SDL_WINDOWEVENT_MOVED;
         e.window.windowID = id;
       }},
      {"enter key",
       [](SDL_Event& e, uint32_t id)
       {
         e.type = SDL_KEYDOWN;
         e.key.windowID = id;
         e.key.keysym.scancode = SDL_SCANCODE_RETURN;
       }},
      {"text",
       [](SDL_Event& e, uint32_t id)
       {
         e.type = SDL_TEXTINPUT;
         e.text.windowID = id;
         // Two characters, so that a second character message is still to come when the first one
         // destroys the window.
         SDL_strlcpy(e.text.text, "ab", sizeof(e.text.text));
       }},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    int delivered = 0;
    SPlatWindowDesc desc;
    // The procedure is a lambda without captures, as a plain function pointer requires, so it
    // reaches the counter through the user pointer.
    desc.user = &delivered;
    desc.proc = [](SPlatWindow* window, uint32_t message, uint64_t, int64_t, void* user) -> int64_t
    {
      // Destroying the window sends Destroy to this same procedure. Leaving it out keeps the count
      // to messages from the event and avoids a nested destroy.
      if (message != PlatMsg_Destroy)
      {
        ++*static_cast<int*>(user);
        Plat_DestroyWindow(window);
      }
      return 0;
    };
    SPlatWindow* window = Plat_CreateWindow(desc, nullptr);
    ASSERT_NE(window, nullptr);
    Plat_PumpMessages();
    delivered = 0;
    SDL_Event event{};
    c.fill(event, window->sdlId);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    Plat_PumpMessages();
    // A count of 0 would mean that the event never reached the window, and 2 that a message was
    // delivered after the destroy.
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(Plat_IsWindow(window));
    // The enter key case sends a key down with no key up, and the held state would outlast the
    // window and reach later cases.
    Plat_ReleaseAllKeys();
  }
}
