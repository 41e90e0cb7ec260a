// The loaded effect's option values through the real configuration file: a changed scalar option
// survives a save and a fresh load; vector options and unchanged ones are never stored.
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/config/config_env.h"
#include "host/config/config_settings.h"
#include "host/config/effect_options.h"
#include "host/effects/screen_fx_host.h"
#include "host/effects/tests/effect_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The tests address options by position: gamma 0, count 1, tint 2, scan 3. The one empty pass
// matters, because an effect without passes has nothing stored.
constexpr char kOptions[] = R"({"WernPostStack": {"UserOptions": [
    {"Constant": "gamma", "Type": "float", "DefaultVal": 2.2},
    {"Constant": "count", "Type": "uint32", "DefaultVal": 3},
    {"Constant": "tint", "Type": "float3", "DefaultVal": [1, 1, 1]},
    {"Constant": "scan", "Type": "bool"}], "Passes": [{}]}})";

class EffectOptionsRoundTrip : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SConfigEnv env = Config_StandardEnv();
    env.log = nullptr;
    // Saves go to a scratch folder, so a run doesn't touch the user's own configuration.
    env.userDataDir = user.Folder();
    Config_SetEnv(env);
    Config_GetDefaultSettings(g_Settings);
    SConfigHooks hooks;
    Bind_FillConfigHooks(hooks);
    Config_SetHooks(hooks);
    tree.Write("opts.dstack", kOptions);
    ScreenFX_CreateStack();
  }
  void TearDown() override
  {
    ScreenFX_DestroyStack();
    Config_Release();
    // Puts empty hooks back, so the ones set here don't carry over into a later test.
    Config_SetHooks(SConfigHooks{});
  }
  SScreenFXHost& Fx() { return *ScreenFX_GetHost(); }
  // The order counts: stored values are written over the defaults of the loaded effect, so the
  // effect has to be there before they are applied.
  void LoadEffect()
  {
    Config_LoadMainFile();
    ASSERT_TRUE(ScreenFX_LoadWith(Fx(), u"opts.dstack", tree.Context(&video)));
    Config_ReadScreenEffectOptions(*Config_GetCurrent());
  }
  // Reads from the start of the value buffer, where the current value lies. T must fit the
  // option's type; for a vector, float gives the first component.
  template <typename T> T Current(size_t option)
  {
    T v;
    std::memcpy(&v, Fx().stack.options[option].values->data(), sizeof(T));
    return v;
  }
  template <typename T> void SetCurrent(size_t option, T v)
  {
    std::memcpy(Fx().stack.options[option].values->data(), &v, sizeof(T));
  }

  CScratchDir user;
  CEffectTree tree;
  SZorvanePluginRecord video = SEffectVideo::Record();
};

TEST_F(EffectOptionsRoundTrip, ChangedScalarOptionsSurviveASaveAndALoad)
{
  LoadEffect();
  SetCurrent<float>(0, 1.5f);
  SetCurrent<float>(2, 0.25f); // a vector option is never stored
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::vector<uint8_t> saved = ReadDiskFile(user.Path() / "HarrowquillConfig.zorvcfg");
  const std::string text(saved.begin(), saved.end());
  EXPECT_NE(text.find(R"("Name": "gamma")"), std::string::npos) << text;
  // count still equals its default of 3, so it is left out, while tint is left out although its
  // first component changed.
  EXPECT_EQ(text.find("count"), std::string::npos);
  EXPECT_EQ(text.find("tint"), std::string::npos);
  // Both the configuration and the effect are dropped, so the 1.5 seen after the second load can
  // only come from the file.
  Config_Release();
  ScreenFX_Unload(Fx(), &video);

  LoadEffect();
  EXPECT_EQ(Current<float>(0), 1.5f);
  EXPECT_EQ(Current<uint32_t>(1), 3u);
  // The 0.25 set before the save is gone and the file's default of 1 is back.
  EXPECT_EQ(Current<float>(2), 1.0f);
}

TEST_F(EffectOptionsRoundTrip, WithoutPassesNothingIsStored)
{
  tree.Write("empty.dstack", R"({"WernPostStack": {"UserOptions": [{"Constant": "gamma", "Type": "float"}]}})");
  Config_LoadMainFile();
  ASSERT_TRUE(ScreenFX_LoadWith(Fx(), u"empty.dstack", tree.Context(&video)));
  // Changes the value, so that a missing entry is due to the missing passes and not to an
  // unchanged option.
  SetCurrent<float>(0, 9.0f);
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::vector<uint8_t> saved = ReadDiskFile(user.Path() / "HarrowquillConfig.zorvcfg");
  // The list itself is still written, only empty.
  EXPECT_NE(std::string(saved.begin(), saved.end()).find(R"("ScreenEffectOptions": [])"), std::string::npos);
}
} // namespace
