// Fixture of the frame-step tests: the presentation fixture's start-up with "-bginput" (input
// counts without window focus), content loaded straight into the runner, hot keys bound to keys
// of the fake input plug-in, and the start-up trace recorded.
#pragma once

#include "host/run/tests/frame_test_fixture.h"

#include "platform/keys.h"

#include <cstdint>
#include <string>
#include <vector>

/// Device 0's binding rows of the host hot keys.
inline constexpr int32_t kRowMenu = 37;
inline constexpr int32_t kRowScreenshot = 42;
inline constexpr int32_t kRowOverlay = 43;
inline constexpr int32_t kRowChat = 45;
inline constexpr int32_t kRowReload = 46;
inline constexpr int32_t kRowPause = 47;
inline constexpr int32_t kRowFrameAdvance = 48;
inline constexpr int32_t kRowQuit = 49;
inline constexpr int32_t kRowFullScreen = 50;
/// A key no default binding uses (F1).
inline constexpr uint8_t kTestHotKey = 0x70;

class CFrameStepTest : public CFrameTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Starts the host afresh (closing a running one first) with `extra` configuration members and
  /// `args` besides "-bginput".
  void Start(const std::string& extra = "", std::vector<std::u16string> args = {}, const std::u16string& content = u"");
  /// Writes a machine image of the fake machine into the scratch folder; returns its path.
  std::u16string PutImage(const std::string& name) const;
  /// Closes the main window (the orderly shut-down) when it is still open.
  void Stop();
  /// Loads content into the runner's fake machine and places frames by RunAhead `runAhead`.
  void LoadContent(int32_t runAhead);
  /// Mounts the command line's content in one step, runs `steps` more, and returns the machine's
  /// frame number then.
  uint64_t MountAndRun(int steps);
  /// The fake machine's frame number (machine lock).
  static uint64_t FrameNumber();
  /// Rebuilds the default bindings and binds `virtualKey` of the fake keyboard to device 0's row
  /// `row` beside its defaults.
  static void BindKey(int32_t row, uint8_t virtualKey);
  /// Presses or releases a key of the fake keyboard.
  void PressKey(uint8_t virtualKey, bool down) const;

  static const std::vector<std::string>& Trace();
  static void ClearTrace();
};
