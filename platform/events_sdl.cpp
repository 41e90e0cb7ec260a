// The message pump: SDL events become the host's window messages (platform/message.h), next to
// messages posted by any thread and window timers.
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/sdl_private.h"
#include "platform/test_support.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace
{
// Turns SDL events, posted messages and due timers into calls of each window's procedure.
// Plat_PumpMessages drives it in a fixed order: first the SDL queue through Translate, then the
// posted messages, then the timers, and last the quit flag, which decides whether the caller's
// loop goes on. These paths all end in Dispatch, which checks that the window is still live before
// calling it. Plat_WaitMessages sleeps until something is due and then pumps. Posting and quitting
// work from other threads through s_postLock, the atomics and a wake event, while the timers have
// no lock and belong to the main thread.
struct SPosted
{
  SPlatWindow* window;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

// A window and id name one timer: Plat_SetTimer updates an existing entry rather than adding a
// second. dueMs is a moment on the Plat_GetTimeMs clock, not a remaining time.
struct STimer
{
  SPlatWindow* window;
  uint64_t id;
  double periodMs;
  double dueMs;
};

// Guards s_posted only. It is not recursive, so it must not be held while a window procedure runs:
// a procedure that posts would lock it again.
std::mutex s_postLock;
std::deque<SPosted> s_posted;
std::atomic<bool> s_quit{false};
std::atomic<int> s_exitCode{0};
// Zero until StartEvents has registered the type; Events_Wake does nothing before that.
std::atomic<uint32_t> s_wakeEvent{0};
// Main thread only.
std::vector<STimer> s_timers;

int64_t Dispatch(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
  // A window may be destroyed between the queueing of a message and its delivery, or by the first
  // of two messages sent in a row, so the check belongs here, at each call.
  if (!Plat_IsWindow(window))
    return 0;
  if (window->proc)
    return window->proc(window, message, wParam, lParam, window->user);
  return Plat_DefWindowProc(window, message, wParam, lParam);
}

int64_t PackPoint(int x, int y)
{
  // Each coordinate keeps its low 16 bits, y above x, so a negative one travels as two's
  // complement: x = -5, y = 10 gives 0x000AFFFB. The receiver has to sign-extend both halves.
  return static_cast<int64_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// Buttons come from the platform's own key state, like the keys: SDL's mouse state does not
// follow injected events.
uint64_t MouseFlags()
{
  static constexpr struct
  {
    uint8_t vk;
    uint64_t flag;
  } kFlags[] = {
      {PlatVk_LButton, PlatMk_LButton}, {PlatVk_RButton, PlatMk_RButton}, {PlatVk_MButton, PlatMk_MButton},
      {PlatVk_Shift, PlatMk_Shift},     {PlatVk_Control, PlatMk_Control},
  };
  uint64_t flags = 0;
  for (const auto& row : kFlags)
  {
    if (Plat_IsKeyDown(row.vk))
      flags |= row.flag;
  }
  return flags;
}

// Keyboard events name the focused window; an event without one (injected, or focus elsewhere)
// goes to the oldest window, the main window.
SPlatWindow* TargetWindow(Uint32 sdlId)
{
  if (SPlatWindow* window = Sdl_FindWindow(sdlId))
    return window;
  std::vector<SPlatWindow*> live = Sdl_LiveWindows();
  return live.empty() ? nullptr : live.front();
}

void SendSize(SPlatWindow* window, uint64_t kind)
{
  // A minimised window reports 0 by 0 whatever size SDL holds for it. Otherwise the height sits
  // above the width: 1280 by 720 travels as 0x02D00500.
  int width = 0, height = 0;
  if (kind != PlatSize_Minimized)
    SDL_GetWindowSize(window->sdl, &width, &height);
  Dispatch(window, PlatMsg_Size, kind, ((height & 0xFFFF) << 16) | (width & 0xFFFF));
}

void SendMoved(SPlatWindow* window, int x, int y)
{
  // Read the size first: the procedure may destroy the window while handling the move.
  SPlatWindowPos pos{x, y, 0, 0};
  SDL_GetWindowSize(window->sdl, &pos.width, &pos.height);
  Dispatch(window, PlatMsg_Move, 0, PackPoint(x, y));
  // The message carries a pointer to a local, so the procedure must copy what it wants to keep.
  Dispatch(window, PlatMsg_WindowPosChanged, 0, reinterpret_cast<int64_t>(&pos));
}

void TranslateWindowEvent(const SDL_WindowEvent& e)
{
  // Window events are not passed on to the main window as input events are: one for an unknown
  // window is dropped.
  SPlatWindow* window = Sdl_FindWindow(e.windowID);
  if (!window)
    return;
  switch (e.event)
  {
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    // A maximised window can change size too, so the kind comes from its present flags; otherwise
    // the host would take it for restored.
    SendSize(window, (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED) ? PlatSize_Maximized : PlatSize_Restored);
    break;
  case SDL_WINDOWEVENT_MINIMIZED: SendSize(window, PlatSize_Minimized); break;
  case SDL_WINDOWEVENT_MAXIMIZED: SendSize(window, PlatSize_Maximized); break;
  case SDL_WINDOWEVENT_RESTORED: SendSize(window, PlatSize_Restored); break;
  case SDL_WINDOWEVENT_MOVED: SendMoved(window, e.data1, e.data2); break;
  case SDL_WINDOWEVENT_EXPOSED: Dispatch(window, PlatMsg_Paint, 0, 0); break;
  case SDL_WINDOWEVENT_FOCUS_GAINED: Dispatch(window, PlatMsg_SetFocus, 0, 0); break;
  case SDL_WINDOWEVENT_FOCUS_LOST: Dispatch(window, PlatMsg_KillFocus, 0, 0); break;
  case SDL_WINDOWEVENT_CLOSE: Dispatch(window, PlatMsg_Close, 0, 0); break;
  default: break;
  }
}

// Keys that also type a control character, as Windows' key translation does.
bool IsTypingControlKey(uint8_t vk)
{
  return vk == PlatVk_Back || vk == PlatVk_Tab || vk == PlatVk_Return || vk == PlatVk_Escape;
}

void TranslateKeyEvent(const SDL_KeyboardEvent& e)
{
  bool down = e.type == SDL_KEYDOWN;
  uint8_t vk = Plat_ScancodeToVirtualKey(e.keysym.scancode);
  uint8_t dik = Plat_ScancodeToDirectInputKey(e.keysym.scancode);
  // Must be read before Keys_SetDown overwrites the state; it is what tells an auto-repeat from a
  // first press.
  bool wasDown = Plat_IsKeyDown(vk);
  Keys_SetDown(vk, down);
  if (vk == 0)
    return;
  bool altHeld = Plat_IsKeyDown(PlatVk_Menu);
  // Bit 0 is a repeat count of one, and the low seven bits of the scan code start at bit 16. Its
  // top bit becomes the extended flag: 0xC8 gives 0x48 in the field plus PlatKeyFlag_Extended.
  uint32_t flags = 1u | (static_cast<uint32_t>(dik & 0x7F) << 16);
  if (dik & 0x80)
    flags |= PlatKeyFlag_Extended;
  if (altHeld)
    flags |= PlatKeyFlag_AltDown;
  if (wasDown || !down)
    flags |= PlatKeyFlag_WasDown;
  if (!down)
    flags |= PlatKeyFlag_Transition;
  bool system = altHeld || vk == PlatVk_F10;
  uint32_t message =
      down ? (system ? PlatMsg_SysKeyDown : PlatMsg_KeyDown) : (system ? PlatMsg_SysKeyUp : PlatMsg_KeyUp);
  SPlatWindow* window = TargetWindow(e.windowID);
  Dispatch(window, message, Keys_GenericVirtualKey(vk), static_cast<int64_t>(flags));
  // SDL's text events carry no control characters, so these keys send theirs from here. Other
  // characters arrive through TranslateTextEvent; adding them here would type them twice.
  if (down && !system && IsTypingControlKey(vk))
    Dispatch(window, PlatMsg_Char, vk, static_cast<int64_t>(flags));
}

void TranslateTextEvent(const SDL_TextInputEvent& e)
{
  // Little-endian host: UTF-16LE bytes are char16_t units as they stand.
  size_t length = SDL_strlen(e.text);
  // The extra byte converts the terminator as well, and the loop below stops at that zero unit. A
  // character beyond 16 bits arrives as two messages, one for each surrogate.
  char* wide = SDL_iconv_string("UTF-16LE", "UTF-8", e.text, length + 1);
  if (!wide)
    return;
  SPlatWindow* window = TargetWindow(e.windowID);
  for (const char16_t* unit = reinterpret_cast<const char16_t*>(wide); *unit; ++unit)
    Dispatch(window, PlatMsg_Char, *unit, 1);
  SDL_free(wide);
}

void TranslateMouseButton(const SDL_MouseButtonEvent& e)
{
  static constexpr struct
  {
    Uint8 button;
    uint8_t vk;
    uint32_t downMessage;
  } kButtons[] = {
      {SDL_BUTTON_LEFT, PlatVk_LButton, PlatMsg_LButtonDown},
      {SDL_BUTTON_RIGHT, PlatVk_RButton, PlatMsg_RButtonDown},
      {SDL_BUTTON_MIDDLE, PlatVk_MButton, PlatMsg_MButtonDown},
  };
  bool down = e.type == SDL_MOUSEBUTTONDOWN;
  for (const auto& row : kButtons)
  {
    if (row.button != e.button)
      continue;
    // The state changes before MouseFlags reads it, so a down message includes its own button and
    // an up message does not. Buttons outside the table send nothing.
    Keys_SetDown(row.vk, down);
    // Each button's up message follows its down message.
    uint32_t message = down ? row.downMessage : row.downMessage + 1;
    Dispatch(TargetWindow(e.windowID), message, MouseFlags(), PackPoint(e.x, e.y));
  }
}

void TranslateWheel(const SDL_MouseWheelEvent& e)
{
  // Sideways scrolling has a message of its own, which the host does not take.
  SPlatWindow* window = TargetWindow(e.windowID);
  if (!window || e.y == 0)
    return;
  // SDL negates the amounts of a flipped wheel; negating again gives the usual direction. One
  // notch towards the user is -120, which travels as 0xFF88 in the upper half of wParam's low 32
  // bits.
  int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
  // The delta travels in 16 bits.
  int delta = std::clamp(notches * 120, -32768, 32767);
  // The wheel message's point is on the desktop, not in the client area.
  int x = 0, y = 0, windowX = 0, windowY = 0;
  SDL_GetMouseState(&x, &y);
  SDL_GetWindowPosition(window->sdl, &windowX, &windowY);
  uint64_t wParam = (static_cast<uint64_t>(delta & 0xFFFF) << 16) | MouseFlags();
  Dispatch(window, PlatMsg_MouseWheel, wParam, PackPoint(windowX + x, windowY + y));
}

void TranslateFinger(const SDL_TouchFingerEvent& e)
{
  SPlatWindow* window = TargetWindow(e.windowID);
  if (!window)
    return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window->sdl, &width, &height);
  SPlatTouchInput point{};
  // SDL gives finger positions as fractions of the window, and the message takes hundredths of a
  // pixel: 0.5 across an 800 pixel window becomes 40000. The point lives on this stack frame, so
  // it is valid only during the call.
  point.x = static_cast<int32_t>(e.x * static_cast<float>(width) * 100.0f);
  point.y = static_cast<int32_t>(e.y * static_cast<float>(height) * 100.0f);
  point.id = static_cast<uint32_t>(e.fingerId);
  point.flags = e.type == SDL_FINGERDOWN ? PlatTouch_Down : (e.type == SDL_FINGERUP ? PlatTouch_Up : PlatTouch_Move);
  Dispatch(window, PlatMsg_Touch, 1, reinterpret_cast<int64_t>(&point));
}

void BroadcastDeviceChange()
{
  for (SPlatWindow* window : Sdl_LiveWindows())
    Dispatch(window, PlatMsg_DeviceChange, PlatDbt_DevNodesChanged, 0);
}

void Translate(const SDL_Event& e)
{
  switch (e.type)
  {
  case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
  case SDL_KEYDOWN:
  case SDL_KEYUP: TranslateKeyEvent(e.key); break;
  case SDL_TEXTINPUT: TranslateTextEvent(e.text); break;
  case SDL_MOUSEMOTION:
    Dispatch(TargetWindow(e.motion.windowID), PlatMsg_MouseMove, MouseFlags(), PackPoint(e.motion.x, e.motion.y));
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: TranslateMouseButton(e.button); break;
  case SDL_MOUSEWHEEL: TranslateWheel(e.wheel); break;
  case SDL_FINGERDOWN:
  case SDL_FINGERUP:
  case SDL_FINGERMOTION: TranslateFinger(e.tfinger); break;
  case SDL_JOYDEVICEADDED:
  case SDL_JOYDEVICEREMOVED: BroadcastDeviceChange(); break;
  default: break;
  }
}

void DeliverPosted()
{
  std::deque<SPosted> batch;
  {
    std::lock_guard lock(s_postLock);
    // Taking the whole queue frees the lock before any procedure runs. Messages posted during
    // delivery wait for the next pump, so a procedure that keeps posting to itself cannot hold
    // this loop forever.
    batch.swap(s_posted);
  }
  for (const SPosted& posted : batch)
    Dispatch(posted.window, posted.message, posted.wParam, posted.lParam);
}

std::vector<STimer>::iterator FindTimer(SPlatWindow* window, uint64_t id)
{
  return std::find_if(s_timers.begin(), s_timers.end(),
                      [&](const STimer& t) { return t.window == window && t.id == id; });
}

void DeliverDueTimers()
{
  // Procedures may set or kill timers while one is delivered, so work from a list of keys.
  double now = Plat_GetTimeMs();
  std::vector<std::pair<SPlatWindow*, uint64_t>> due;
  for (STimer& timer : s_timers)
  {
    if (timer.dueMs <= now)
    {
      // A late timer fires once and counts its next period from now, rather than catching up.
      timer.dueMs = now + timer.periodMs;
      due.emplace_back(timer.window, timer.id);
    }
  }
  for (const auto& [window, id] : due)
  {
    // An earlier procedure in this round may have killed this timer, which must then stay silent.
    if (FindTimer(window, id) != s_timers.end())
      Dispatch(window, PlatMsg_Timer, id, 0);
  }
}

double MsUntilNextTimer()
{
  // Negative means that no timer is set; zero means that one is due already.
  double next = -1.0;
  double now = Plat_GetTimeMs();
  for (const STimer& timer : s_timers)
  {
    double wait = std::max(0.0, timer.dueMs - now);
    if (next < 0.0 || wait < next)
      next = wait;
  }
  return next;
}

bool HasSdlEvents()
{
  SDL_PumpEvents();
  return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

bool HasPosted()
{
  std::lock_guard lock(s_postLock);
  return !s_posted.empty();
}

// The wake event is registered once SDL's event system runs; posts before that are found by
// HasPosted instead.
bool StartEvents()
{
  if (!Sdl_EnsureVideo(nullptr))
    return false;
  if (s_wakeEvent.load() == 0)
    s_wakeEvent.store(SDL_RegisterEvents(1));
  return true;
}

// The quit message is taken once, as a message loop ends once; a later pump runs normally.
bool Finish(int* exitCode)
{
  // The exchange reads and clears the flag in one step. False tells the caller to leave its loop,
  // and only then is exitCode written.
  if (!s_quit.exchange(false))
    return true;
  if (exitCode)
    *exitCode = s_exitCode.load();
  return false;
}
} // namespace

void Events_Wake()
{
  // The event carries no data and Translate ignores its type; its arrival in the queue is enough
  // to end a blocking wait.
  uint32_t type = s_wakeEvent.load();
  if (type == 0 || !SDL_WasInit(SDL_INIT_EVENTS))
    return;
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

void Events_ForgetWindow(SPlatWindow* window)
{
  // s_timers is changed outside the lock, so this belongs on the main thread. Messages already
  // moved into DeliverPosted's batch are out of reach here; the check in Dispatch stops those.
  std::erase_if(s_timers, [&](const STimer& t) { return t.window == window; });
  std::lock_guard lock(s_postLock);
  std::erase_if(s_posted, [&](const SPosted& p) { return p.window == window; });
}

int64_t Plat_DefWindowProc(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
  // Closing is the only message with a default action. A procedure that handles it without calling
  // this function keeps its window open.
  if (message == PlatMsg_Close)
    Plat_DestroyWindow(window);
  return 0;
}

int64_t Plat_SendMessage(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
  // Runs the procedure at once on the calling thread, ahead of messages already posted, and
  // returns its result.
  return Dispatch(window, message, wParam, lParam);
}

bool Plat_PostMessage(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
  if (!window)
    return false;
  {
    std::lock_guard lock(s_postLock);
    // Queued before the wake, so that the woken loop finds it. True means queued, not delivered,
    // and anything lParam points to must live until a later pump.
    s_posted.push_back({window, message, wParam, lParam});
  }
  Events_Wake();
  return true;
}

void Plat_PostQuitMessage(int exitCode)
{
  // The code is stored before the flag, so a thread that sees the flag also sees its code.
  s_exitCode.store(exitCode);
  s_quit.store(true);
  Events_Wake();
}

bool Plat_PumpMessages(int* exitCode)
{
  // Without video there are no SDL events, but posted messages, timers and quitting still work.
  if (StartEvents())
  {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      Translate(event);
  }
  DeliverPosted();
  DeliverDueTimers();
  return Finish(exitCode);
}

bool Plat_WaitMessages(double timeoutMs, int* exitCode)
{
  if (s_quit.load())
    return Finish(exitCode);
  bool eventsRunning = StartEvents();
  // The shorter of the next timer and the timeout wins: a timer due in 16 ms with a timeout of 100
  // waits 16, with a timeout of 5 waits 5. If neither applies, wait stays negative, meaning no
  // limit.
  double wait = MsUntilNextTimer();
  if (timeoutMs >= 0.0 && (wait < 0.0 || timeoutMs < wait))
    wait = timeoutMs;
  if (!HasPosted() && wait != 0.0)
  {
    // A manual clock jumps to the wake-up time instead of blocking, unless events are waiting.
    if (Plat_IsManualClock() && wait > 0.0 && !(eventsRunning && HasSdlEvents()))
      Plat_SleepUntilMs(Plat_GetTimeMs() + wait);
    else if (eventsRunning)
      SDL_WaitEventTimeout(nullptr, wait < 0.0 ? -1 : static_cast<int>(std::min(wait + 0.999, 2e9)));
    else
      Plat_SleepMs(wait < 0.0 ? 100.0 : wait);
  }
  return Plat_PumpMessages(exitCode);
}

bool Plat_SetTimer(SPlatWindow* window, uint64_t id, uint32_t periodMs)
{
  if (!Plat_IsWindow(window))
    return false;
  // At least 1 ms, since a period of zero would leave the timer due at every pump and never let
  // Plat_WaitMessages sleep.
  double period = std::max<uint32_t>(periodMs, 1);
  auto found = FindTimer(window, id);
  // Setting an existing timer again restarts its countdown from now with the new period.
  if (found != s_timers.end())
    found->periodMs = period, found->dueMs = Plat_GetTimeMs() + period;
  else
    s_timers.push_back({window, id, period, Plat_GetTimeMs() + period});
  return true;
}

bool Plat_KillTimer(SPlatWindow* window, uint64_t id)
{
  auto found = FindTimer(window, id);
  if (found == s_timers.end())
    return false;
  s_timers.erase(found);
  return true;
}
