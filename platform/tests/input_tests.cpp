// Key, text, mouse and joystick events injected into SDL's queue, pumped, and seen as window
// messages and in the platform's key-state array.
#include "platform/keys.h"
#include "platform/tests/window_fixture.h"

#include <SDL.h>
#include <map>

namespace
{
// Each test runs the same loop: a helper queues an SDL event aimed at the fixture's window, Pump
// drives it through the platform, and the test compares the returned messages with the key state.
class PlatInputTest : public PlatWindowTest
{
protected:
  void TearDown() override
  {
    // The key state is read through functions that take no window, so a key still down at the end
    // of a test, like the right button in MouseButtonsAndWheel, could otherwise leak into the next
    // one.
    Plat_ReleaseAllKeys();
    PlatWindowTest::TearDown();
  }

  void PushKey(SDL_Scancode scancode, bool down, bool repeat = false)
  {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowIdOf();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    // Only the scancode is set, not the keycode, so the expected virtual keys must come from the
    // physical key.
    event.key.keysym.scancode = scancode;
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  void PushMouse(Uint32 type, Uint8 button, int x, int y)
  {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = WindowIdOf();
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  // Pumps once and returns what arrived since the last call.
  std::vector<SSeen> Pump()
  {
    // Cleared first so that the result holds this pump's messages alone. The return is a copy,
    // which lets a test keep one batch while the next call clears m_seen.
    m_seen.clear();
    Plat_PumpMessages();
    return m_seen;
  }
};

// Takes bits 16 to 23 of lParam: 0xC01E0001 shifted right by 16 is 0xC01E, and the mask leaves
// 0x1E. The unsigned cast keeps a set top bit from being dragged down by the shift.
constexpr uint32_t ScanOf(int64_t lParam)
{
  return (static_cast<uint32_t>(lParam) >> 16) & 0xFF;
}
} // namespace

TEST_F(PlatInputTest, KeysBecomeKeyMessagesAndKeyState)
{
  struct Case
  {
    const char* name;
    SDL_Scancode scancode;
    uint32_t downMessage;
    uint64_t wParam; // virtual key in the message (sides folded)
    uint32_t scan;   // scan code in the message
    bool extended;
    uint8_t stateKey; // sided virtual key in the state array
  };
  // Right control shows why a row needs both key columns: the message carries the folded
  // PlatVk_Control plus the extended flag, while the state array must also hold PlatVk_RControl.
  // Keypad Enter shares its virtual key and scan code with the main Enter, so only the extended
  // flag tells them apart.
  static constexpr Case kCases[] = {
      {"letter", SDL_SCANCODE_A, PlatMsg_KeyDown, 0x41, 0x1E, false, 0x41},
      {"left shift", SDL_SCANCODE_LSHIFT, PlatMsg_KeyDown, PlatVk_Shift, 0x2A, false, PlatVk_LShift},
      {"right control", SDL_SCANCODE_RCTRL, PlatMsg_KeyDown, PlatVk_Control, 0x1D, true, PlatVk_RControl},
      {"arrow", SDL_SCANCODE_UP, PlatMsg_KeyDown, 0x26, 0x48, true, 0x26},
      {"keypad enter", SDL_SCANCODE_KP_ENTER, PlatMsg_KeyDown, PlatVk_Return, 0x1C, true, PlatVk_Return},
      {"F10 is a system key", SDL_SCANCODE_F10, PlatMsg_SysKeyDown, PlatVk_F10, 0x44, false, PlatVk_F10},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    PushKey(c.scancode, true);
    std::vector<SSeen> down = Pump();
    // Only the first message is examined, because a key such as Enter may add a character message
    // after its key message.
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down[0].message, c.downMessage);
    EXPECT_EQ(down[0].wParam, c.wParam);
    EXPECT_EQ(ScanOf(down[0].lParam), c.scan);
    EXPECT_EQ((down[0].lParam & PlatKeyFlag_Extended) != 0, c.extended);
    EXPECT_EQ(down[0].lParam & (PlatKeyFlag_WasDown | PlatKeyFlag_Transition), 0);
    EXPECT_EQ(down[0].lParam & 0xFFFF, 1); // repeat count
    EXPECT_TRUE(Plat_IsKeyDown(c.stateKey));
    EXPECT_TRUE(Plat_IsKeyDown(static_cast<int>(c.wParam)));

    PushKey(c.scancode, false);
    std::vector<SSeen> up = Pump();
    ASSERT_FALSE(up.empty());
    // The release message is expected to be numbered one above its press, which lets a single
    // column serve both plain and system keys.
    EXPECT_EQ(up[0].message, c.downMessage + 1);
    EXPECT_EQ(up[0].wParam, c.wParam);
    // Comparing with the whole mask demands both bits; a test for non-zero would pass with just
    // one of them set.
    EXPECT_EQ(static_cast<uint32_t>(up[0].lParam) & (PlatKeyFlag_WasDown | PlatKeyFlag_Transition),
              PlatKeyFlag_WasDown | PlatKeyFlag_Transition);
    EXPECT_FALSE(Plat_IsKeyDown(c.stateKey));
    EXPECT_FALSE(Plat_IsKeyDown(static_cast<int>(c.wParam)));
  }
}

TEST_F(PlatInputTest, ModifiersRepeatAndTypingKeys)
{
  // Both shift keys down, one released: Shift stays down until the other goes too.
  PushKey(SDL_SCANCODE_LSHIFT, true);
  PushKey(SDL_SCANCODE_RSHIFT, true);
  PushKey(SDL_SCANCODE_LSHIFT, false);
  Pump();
  EXPECT_TRUE(Plat_IsKeyDown(PlatVk_Shift));
  PushKey(SDL_SCANCODE_RSHIFT, false);
  Pump();
  EXPECT_FALSE(Plat_IsKeyDown(PlatVk_Shift));

  // Alt held: the next key is a system key carrying the Alt flag.
  PushKey(SDL_SCANCODE_LALT, true);
  PushKey(SDL_SCANCODE_X, true);
  std::vector<SSeen> alt = Pump();
  // Exactly two messages, one for Alt and one for X, so X must not type a character here.
  ASSERT_EQ(alt.size(), 2u);
  EXPECT_EQ(alt[1].message, PlatMsg_SysKeyDown);
  EXPECT_NE(alt[1].lParam & PlatKeyFlag_AltDown, 0);
  PushKey(SDL_SCANCODE_X, false);
  PushKey(SDL_SCANCODE_LALT, false);
  Pump();

  // Auto-repeat marks the key as already down.
  PushKey(SDL_SCANCODE_B, true);
  PushKey(SDL_SCANCODE_B, true, true);
  std::vector<SSeen> repeat = Pump();
  ASSERT_EQ(repeat.size(), 2u);
  EXPECT_EQ(repeat[0].lParam & PlatKeyFlag_WasDown, 0);
  EXPECT_NE(repeat[1].lParam & PlatKeyFlag_WasDown, 0);
  // This release stays queued until the next Pump, where the loop below skips it because it
  // collects character messages only.
  PushKey(SDL_SCANCODE_B, false);

  // Backspace and Enter also type their control characters; letters type only through text input.
  PushKey(SDL_SCANCODE_BACKSPACE, true);
  PushKey(SDL_SCANCODE_RETURN, true);
  std::vector<SSeen> typing = Pump();
  std::vector<uint64_t> chars;
  for (const SSeen& s : typing)
  {
    if (s.message == PlatMsg_Char)
      chars.push_back(s.wParam);
  }
  EXPECT_EQ(chars, (std::vector<uint64_t>{0x08, 0x0D}));
}

TEST_F(PlatInputTest, LockKeysToggleAndUnknownKeysAreIgnored)
{
  // The lock may start on or off, so the test remembers the toggle bit and checks changes relative
  // to it.
  uint8_t before = Plat_GetKeyState(PlatVk_Capital) & 0x01;
  for (int press = 1; press <= 2; ++press)
  {
    PushKey(SDL_SCANCODE_CAPSLOCK, true);
    PushKey(SDL_SCANCODE_CAPSLOCK, true, true); // repeat does not toggle again
    PushKey(SDL_SCANCODE_CAPSLOCK, false);
    Pump();
    // Press 1 flips the bit and press 2 restores it: from 0 the values are 1, then 0. The whole
    // byte is compared, so the down bit must be clear again after the release.
    EXPECT_EQ(Plat_GetKeyState(PlatVk_Capital), before ^ (press & 1));
  }
  // The last scancode slot belongs to no key, and the press must produce no message at all.
  PushKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES - 1), true);
  EXPECT_TRUE(Pump().empty());
  EXPECT_EQ(Plat_GetKeyState(-1), 0);
  EXPECT_EQ(Plat_GetKeyState(256), 0);

  PushKey(SDL_SCANCODE_Q, true);
  Pump();
  // Q never gets a release event, so the check below passes only if this call lifts the key
  // itself. The 0x80 mask looks at the down bit and ignores lock toggles.
  Plat_ReleaseAllKeys();
  uint8_t state[256];
  Plat_GetKeyboardState(state);
  for (int vk = 0; vk < 256; ++vk)
    EXPECT_EQ(state[vk] & 0x80, 0) << vk;
}

TEST_F(PlatInputTest, TextInputArrivesAsUtf16Units)
{
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = WindowIdOf();
  // The bytes C3 A9 decode to 0xE9. The last four decode to 0x1F600, which needs a surrogate pair:
  // less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
  SDL_strlcpy(event.text.text, "a\xC3\xA9\xF0\x9F\x98\x80", sizeof(event.text.text)); // a, e-acute, an emoji
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  std::vector<uint64_t> units;
  for (const SSeen& s : Pump())
  {
    if (s.message == PlatMsg_Char)
      units.push_back(s.wParam);
  }
  EXPECT_EQ(units, (std::vector<uint64_t>{0x61, 0xE9, 0xD83D, 0xDE00}));
}

TEST_F(PlatInputTest, MouseButtonsAndWheel)
{
  PushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 7);
  std::vector<SSeen> down = Pump();
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].message, PlatMsg_LButtonDown);
  // The position is packed with y in the high word and x in the low word, here 0x00070005.
  EXPECT_EQ(down[0].lParam, (7 << 16) | 5);
  EXPECT_TRUE(Plat_IsKeyDown(PlatVk_LButton));
  PushMouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 7);
  PushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 2);
  std::vector<SSeen> more = Pump();
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].message, PlatMsg_LButtonUp);
  EXPECT_EQ(more[1].message, PlatMsg_RButtonDown);
  EXPECT_FALSE(Plat_IsKeyDown(PlatVk_LButton));
  EXPECT_TRUE(Plat_IsKeyDown(PlatVk_RButton));

  struct Case
  {
    const char* name;
    int y;
    Uint32 direction;
    int16_t delta;
  };
  // One notch counts 120 and a flipped wheel reverses the sign. The last row would be 12,000,000,
  // which must clamp to 32767; simply cutting it to 16 bits would give 6912.
  static constexpr Case kCases[] = {
      {"away from the user", 1, SDL_MOUSEWHEEL_NORMAL, 120},
      {"towards the user, two notches", -2, SDL_MOUSEWHEEL_NORMAL, -240},
      {"flipped", 1, SDL_MOUSEWHEEL_FLIPPED, -120},
      {"far beyond 16 bits", 100000, SDL_MOUSEWHEEL_NORMAL, 32767},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = WindowIdOf();
    event.wheel.y = c.y;
    event.wheel.direction = c.direction;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::vector<SSeen> wheel = Pump();
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].message, PlatMsg_MouseWheel);
    // The delta is the signed upper half of the 32-bit value: 0xFF10 reads back as -240.
    EXPECT_EQ(static_cast<int16_t>(wheel[0].wParam >> 16), c.delta);
  }
  // Purely horizontal movement must yield nothing, not a wheel message with a delta of zero.
  SDL_Event sideways{};
  sideways.type = SDL_MOUSEWHEEL;
  sideways.wheel.windowID = WindowIdOf();
  sideways.wheel.x = 1;
  ASSERT_EQ(SDL_PushEvent(&sideways), 1);
  EXPECT_TRUE(Pump().empty());
}

TEST_F(PlatInputTest, JoystickArrivalAndRemovalAreDeviceChanges)
{
  // The numbers after the type are axes, buttons and hats; the result is a device index, or
  // negative on failure.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_TRUE(PumpUntil(PlatMsg_DeviceChange));
  EXPECT_EQ(Seen(PlatMsg_DeviceChange)[0].wParam, PlatDbt_DevNodesChanged);
  // Dropped so that the arrival message cannot be mistaken for the removal checked next.
  m_seen.clear();
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
  ASSERT_TRUE(PumpUntil(PlatMsg_DeviceChange));
  EXPECT_EQ(Seen(PlatMsg_DeviceChange)[0].wParam, PlatDbt_DevNodesChanged);
}

TEST(PlatKeyTables, DirectInputCodesAreDistinctPerKey)
{
  // Two scancodes may share a DirectInput code only where SDL has two names for one key.
  std::map<uint8_t, int> owner;
  // Each entry maps the higher scancode to the lower one. The loop below counts upwards, so the
  // lower scancode already owns the code when the higher one is looked up here.
  const std::map<int, int> kAliases = {{SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_BACKSLASH},
                                       {SDL_SCANCODE_AUDIOMUTE, SDL_SCANCODE_MUTE}};
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
  {
    uint8_t dik = Plat_ScancodeToDirectInputKey(scancode);
    // Zero stands for no DirectInput key and is shared by many scancodes, so it must not count as
    // a clash.
    if (dik == 0)
      continue;
    auto [it, fresh] = owner.emplace(dik, scancode);
    if (!fresh)
    {
      auto alias = kAliases.find(scancode);
      EXPECT_TRUE(alias != kAliases.end() && alias->second == it->second)
          << "scancode " << scancode << " repeats DirectInput code " << int(dik) << " of scancode " << it->second;
    }
  }
  // Guards against an empty or mostly zero table, which would pass the loop without testing
  // anything.
  EXPECT_GE(owner.size(), 100u);
  EXPECT_EQ(Plat_ScancodeToVirtualKey(-1), 0);
  EXPECT_EQ(Plat_ScancodeToDirectInputKey(SDL_NUM_SCANCODES), 0);
}
