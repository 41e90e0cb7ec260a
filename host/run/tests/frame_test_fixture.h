// Fixture of the presentation and machine-input tests: a real start-up with the fake plug-ins
// (recording video, fake input, fake machine) under SDL's offscreen driver, with the frame
// step's shared state and the presentation requests reset around each test.
#pragma once

#include "host/core/tests/startup_test_support.h"
#include "testing/fake_input/fake_input.h"
#include "testing/fake_video/fake_video.h"

#include <string>
#include <vector>

struct SZorvanePluginRecord;

class CFrameTest : public CStartupTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Starts the program's devices with the fake plug-ins, `extra` configuration members, the
  /// command-line options `args` and `content` as the command line's content argument.
  void Start(const std::string& extra = "", const std::vector<std::u16string>& args = {},
             const std::u16string& content = u"");
  /// The recording video plug-in's calls since the last ClearCalls, in order.
  std::vector<std::string> VideoCalls() const;
  /// As VideoCalls, with the clock value dropped from "VideoPlugin_BeginFrame <ms>".
  std::vector<std::string> VideoCallsWithoutTimes() const;
  /// The frame step's shared state and the presentation requests as a fresh program has them.
  static void ResetFrameState();
  /// How many recorded video calls start with `prefix`.
  size_t CountVideoCalls(const std::string& prefix) const;

  const SZorvanePluginRecord* m_videoRecord = nullptr;
  const SZorvanePluginRecord* m_inputRecord = nullptr;
  const SFakeVideoControl* m_video = nullptr;
  const SFakeInputControl* m_input = nullptr;
};
