// The configured screen effect around the video device after a real start-up with the recording
// video plug-in: loaded when the device opens, unloaded (options stored first) when it closes, and
// loaded again when a content's own configuration names it. The effect and its texture sit in the
// tests' Data/ScreenEffects/fixture/.
#include "base/utf.h"
#include "host/config/config.h"
#include "host/content/content_load.h"
#include "host/effects/screen_fx.h"
#include "host/plugins/plugin_choice.h"
#include "plugin_api/plugin_record.h"
#include "host/run/tests/frame_test_fixture.h"

#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

constexpr char kEffect[] = R"("ScreenEffect": "fixture/fixture_effect.dstack")";

class ScreenEffectDeviceTest : public CFrameTest
{
protected:
  // The effect's slots among the recorded calls, as numbers: 29, 30, 31, 38 for the effect's
  // 2 x 2 texture, and 41 for a handle the effect made (other host textures are left out).
  Calls EffectCalls() const
  {
    Calls out;
    for (const std::string& call : VideoCalls())
    {
      if (call.starts_with("VideoPlugin_SupportsRenderTargets"))
        out.push_back("29");
      else if (call.starts_with("VideoPlugin_LoadEffect"))
        out.push_back("30");
      else if (call.starts_with("VideoPlugin_FreeEffect"))
        out.push_back("31");
      else if (call.starts_with("VideoPlugin_CreateTexture") && call.find(" 2x2 ") != std::string::npos)
        out.push_back("38 " + call.substr(call.find("flags=")));
      else if (call.starts_with("VideoPlugin_DestroyTexture ") && IsEffectTexture(call.substr(27)))
        out.push_back("41");
    }
    return out;
  }

  bool IsEffectTexture(const std::string& id) const
  {
    for (const std::string& seen : m_textureIds)
      if (seen == id)
        return true;
    return false;
  }

  // Notes the id of the loaded effect's texture, so its destruction can be told apart.
  void NoteTexture()
  {
    const SScreenFXHost* fx = ScreenFX_GetHost();
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->stack.textures.size(), 1u);
    ASSERT_NE(fx->stack.textures[0].handle, nullptr);
    m_textureIds.push_back(std::to_string(m_videoRecord->VideoPlugin_GetTextureId(fx->stack.textures[0].handle)));
  }

  static float Gain()
  {
    float value = 0;
    std::memcpy(&value, ScreenFX_GetHost()->stack.options.at(0).values->data(), 4);
    return value;
  }

  std::vector<std::string> m_textureIds;
};

TEST_F(ScreenEffectDeviceTest, LoadedAtDeviceOpenAndAgainForTheContentsOwnConfiguration)
{
  Start(kEffect);
  // Start-up opened the device on a plug-in that answers slot 29 with no.
  EXPECT_TRUE(Logged("Graphics hardware isn't equipped to run screen effects."));
  EXPECT_TRUE(Logged("Failed to load selected screen effect: fixture/fixture_effect.dstack"));
  ASSERT_TRUE(ScreenFX_GetHost()->stack.passes.empty());

  m_video->SetCapabilities(true, true);
  Host_ResetVideoDevice(true);
  EXPECT_EQ(EffectCalls(), (Calls{"31", "29", "31", "38 flags=40", "30"}));
  ASSERT_EQ(ScreenFX_GetHost()->stack.passes.size(), 1u);
  NoteTexture();

  // A changed option goes into the configuration when the device closes and comes back when it
  // opens again; the first copy's effect and texture are freed before the second is made.
  const float changed = 2.5f;
  std::memcpy(ScreenFX_GetHost()->stack.options.at(0).values->data(), &changed, 4);
  m_video->ClearCalls();
  Host_ResetVideoDevice(true);
  EXPECT_EQ(EffectCalls(), (Calls{"31", "41", "29", "31", "38 flags=40", "30"}));
  EXPECT_EQ(Gain(), 2.5f);
  const rapidjson::Value& stored = Config_GetCurrent()->document->root->FindMember("ScreenEffectOptions")->value;
  ASSERT_TRUE(stored.IsArray());
  ASSERT_EQ(stored.Size(), 1u);
  EXPECT_STREQ(stored[0]["Name"].GetString(), "Gain");
  EXPECT_EQ(stored[0]["Value"].GetDouble(), 2.5);
  NoteTexture();

  // A content whose own configuration names the effect loads it again, with that file's options
  // (none: the default).
  m_dir->Write("game.zorvcfg", std::string(R"({"ZorvaneConfig": {)") + kEffect + "}}");
  m_dir->Write("game.zip", "not read");
  m_video->ClearCalls();
  Host_ApplyContentConfig(Utf_ToUtf16((m_dir->Path() / "game.zip").string()).c_str());
  EXPECT_EQ(EffectCalls(), (Calls{"29", "31", "41", "38 flags=40", "30"}));
  EXPECT_EQ(Gain(), 1.0f);
  NoteTexture();

  // Closing the content goes back to the main configuration, which names the effect too.
  m_video->ClearCalls();
  Host_ApplyContentConfig(nullptr);
  EXPECT_EQ(EffectCalls(), (Calls{"29", "31", "41", "38 flags=40", "30"}));
  NoteTexture();

  // Tear-down unloads it; no handle is left behind.
  m_video->ClearCalls();
  Host_ResetVideoDevice(false);
  EXPECT_EQ(EffectCalls(), (Calls{"31", "41"}));
  EXPECT_TRUE(ScreenFX_GetHost()->stack.passes.empty());
}

TEST_F(ScreenEffectDeviceTest, ContentWithoutAnEffectUnloadsOneThatHasPasses)
{
  Start();
  m_video->SetCapabilities(true, true);
  m_dir->Write("game.zorvcfg", std::string(R"({"ZorvaneConfig": {)") + kEffect + "}}");
  m_dir->Write("game.zip", "not read");
  const std::u16string content = Utf_ToUtf16((m_dir->Path() / "game.zip").string());
  Host_ApplyContentConfig(content.c_str());
  ASSERT_EQ(ScreenFX_GetHost()->stack.passes.size(), 1u);
  NoteTexture();
  // Back to the main configuration, which names no effect: the loaded one goes.
  m_video->ClearCalls();
  Host_ApplyContentConfig(nullptr);
  EXPECT_EQ(EffectCalls(), (Calls{"31", "41"}));
  EXPECT_TRUE(ScreenFX_GetHost()->stack.passes.empty());
  EXPECT_FALSE(Logged("Failed to load selected screen effect")) << "the unload worked";
  // Without passes nothing is unloaded again.
  m_video->ClearCalls();
  Host_ApplyContentConfig(nullptr);
  EXPECT_EQ(EffectCalls(), Calls{});
}
} // namespace
