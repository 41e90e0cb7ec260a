// Choosing plug-ins by key with fallback and write-back, slot-99 reloads, device opening and the
// menu's choice.
#include "host/plugins/plugin_choice.h"
#include "host/core/tests/startup_test_support.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/plugins/host_api.h"
#include "host/core/startup.h"
#include "testing/fake_audio/fake_audio.h"
#include "testing/plugin_loading/test_plugin.h"

namespace
{

// The video key with a default that exists in the tests' plug-in folder.
constexpr SPluginKey kVideoKeyWithFakeDefault{"VideoPlugin", kPluginTypeVideo, u"Zorvane_Video_Recording"};

class PluginChoiceTest : public CStartupTest
{
protected:
  void Start(const std::string& body)
  {
    LoadConfig(body);
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  }
  static std::u16string HeldName(uint32_t type)
  {
    auto plugin = Plugin_GetByType(type);
    return plugin != nullptr ? plugin->name : u"(none)";
  }
};

TEST_F(PluginChoiceTest, ConfiguredNameOrDefaultWithWriteBack)
{
  struct Case
  {
    const char* name;
    const char* body;
    const char16_t* held;
    const char* keyAfter;
  };
  static constexpr Case kCases[] = {
      {"configured plug-in loads", R"("VideoPlugin": "Zorvane_Test_Hidden")", u"Zorvane_Test_Hidden",
       "Zorvane_Test_Hidden"},
      {"absent key gets the default", "", u"Zorvane_Video_Recording", "Zorvane_Video_Recording"},
      {"missing library falls back", R"("VideoPlugin": "Zorvane_Gone")", u"Zorvane_Video_Recording",
       "Zorvane_Video_Recording"},
      {"refused plug-in falls back", R"("VideoPlugin": "Zorvane_Test_InitFalse")", u"Zorvane_Video_Recording",
       "Zorvane_Video_Recording"},
      {"a name holding a path is refused", R"("VideoPlugin": "../Plugins/Zorvane_Test_Hidden")",
       u"Zorvane_Video_Recording", "Zorvane_Video_Recording"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Start(c.body);
    Plugin_LoadOrDefault(kVideoKeyWithFakeDefault);
    EXPECT_EQ(HeldName(kPluginTypeVideo), c.held);
    EXPECT_EQ(ConfigString("VideoPlugin"), c.keyAfter);
  }
}

TEST_F(PluginChoiceTest, DefaultMissingTooKeepsThePreviousHolderAndTheKey)
{
  Start(R"("VideoPlugin": "Zorvane_Video_Recording")");
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeVideo));
  auto before = Plugin_GetByType(kPluginTypeVideo);
  ASSERT_NE(before, nullptr);
  CZorvaneConfig* config = Config_GetCurrent();
  Config_SetString(config->document.get(), "VideoPlugin", u"Zorvane_Gone");
  // The real default does not exist in the tests' folder.
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeVideo));
  EXPECT_EQ(Plugin_GetByType(kPluginTypeVideo), before);
  EXPECT_EQ(ConfigString("VideoPlugin"), "Zorvane_Gone");
}

TEST_F(PluginChoiceTest, KeepsAHeldPluginOfTheSameName)
{
  Start(R"("VideoPlugin": "Zorvane_Test_AllTypes")");
  auto first = Plugin_LoadOrDefault(kVideoKeyWithFakeDefault);
  EXPECT_EQ(Plugin_LoadOrDefault(kVideoKeyWithFakeDefault), first);
  EXPECT_TRUE(LoggedWith("unload").empty());
}

TEST_F(PluginChoiceTest, ReloadRequestLoadsTheSameLibraryAsFurtherTypes)
{
  Start(R"("VideoPlugin": "Zorvane_Test_Multi", "AudioPlugin": "Zorvane_Audio_Fake",
           "InputPlugin": "Zorvane_Input_Fake")");
  Plugin_LoadDevicePlugins();
  EXPECT_EQ(HeldName(kPluginTypeVideo), u"Zorvane_Test_Multi");
  EXPECT_EQ(HeldName(kPluginTypeAudio), u"Zorvane_Test_Multi");
  EXPECT_EQ(HeldName(kPluginTypeInput), u"Zorvane_Test_Multi");
  // The keys keep the user's choice; only a fallback writes a key.
  EXPECT_EQ(ConfigString("AudioPlugin"), "Zorvane_Audio_Fake");
  EXPECT_EQ(Plugin_ApplyReloadRequest(kPluginTypeVideo, nullptr), kPluginTypeVideo);
}

TEST_F(PluginChoiceTest, SelectionRequestsReloadOnlyWhenItChanges)
{
  struct Case
  {
    const char* key;
    const char16_t* name;
    int32_t level;
  };
  static constexpr Case kCases[] = {
      {"AudioPlugin", u"Zorvane_Audio_Fake", 0},
      {"AudioPlugin", u"Zorvane_Audio_Other", 1},
      {"InputPlugin", u"Zorvane_Input_Other", 1},
      {"VideoPlugin", u"Zorvane_Video_Other", 3},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.key);
    Start(R"("AudioPlugin": "Zorvane_Audio_Fake")");
    g_PluginReloadLevel.store(0);
    Plugin_SetSelection(c.key, c.name);
    EXPECT_EQ(g_PluginReloadLevel.load(), c.level);
    EXPECT_EQ(Utf_ToUtf16(ConfigString(c.key)), c.name);
  }
}

TEST_F(PluginChoiceTest, AudioOpensWithTheBufferTableAndReportsFailure)
{
  Start(R"("AudioPlugin": "Zorvane_Audio_Fake")");
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeAudio));
  auto plugin = TestPlugin_Load(kFakeAudioPluginName, Host_GetHostApi());
  auto* control = TestPlugin_GetExtension<SFakeAudioControl>(*plugin, kFakeAudioControlName);
  ASSERT_NE(control, nullptr);
  for (int32_t size = 0; size <= 4; ++size)
  {
    SCOPED_TRACE(size);
    static constexpr int32_t kLatency[] = {50, 100, 200, 300, 400};
    static constexpr int32_t kChunk[] = {20, 30, 50, 100, 200};
    g_Settings.Audio.BufferSize = size;
    Host_OpenAudioDevice(true);
    ASSERT_TRUE(g_HostDevices.audioOpen);
    int32_t args[5] = {};
    control->GetOpenArgs(args);
    EXPECT_EQ(args[0], 16);
    EXPECT_EQ(args[1], 48000);
    EXPECT_EQ(args[2], 2);
    EXPECT_EQ(args[3], kLatency[size]);
    EXPECT_EQ(args[4], kChunk[size]);
  }
  control->SetOpenResult(false);
  Host_OpenAudioDevice(true);
  EXPECT_FALSE(g_HostDevices.audioOpen);
  EXPECT_FALSE(control->IsOpen());
  EXPECT_TRUE(Logged("Audio init failure: Zorvane_Audio_Fake"));
  control->SetOpenResult(true);
}

TEST_F(PluginChoiceTest, InputRegistersForDeviceChangesUnlessRefused)
{
  struct Case
  {
    const char* plugin;
    bool noDeviceChange;
    bool registered;
  };
  static constexpr Case kCases[] = {
      {"Zorvane_Test_Multi", false, true}, // slot 67 null counts as wanting notices
      {"Zorvane_Test_Multi", true, false},
      {"Zorvane_Input_Fake", false, false}, // its slot 67 answers false
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.plugin << " " << c.noDeviceChange);
    Start(std::string(R"("InputPlugin": ")") + c.plugin + "\"");
    g_CmdLine.noDeviceChange = c.noDeviceChange;
    Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeInput));
    Host_OpenInputDevice(true);
    ASSERT_TRUE(g_HostDevices.inputOpen);
    EXPECT_EQ(g_HostDevices.deviceNotifyRegistered, c.registered);
    Host_OpenInputDevice(false);
    EXPECT_FALSE(g_HostDevices.inputOpen);
    EXPECT_FALSE(g_HostDevices.deviceNotifyRegistered);
  }
}

TEST_F(PluginChoiceTest, NetworkStaysClosedUnlessForced)
{
  Start("");
  Plugin_InitNetwork(true, false);
  EXPECT_FALSE(g_HostDevices.networkOpen);
  EXPECT_EQ(Plugin_GetByType(kPluginTypeNetwork), nullptr);
  EXPECT_FALSE(Logged("Network init failure"));
  Plugin_InitNetwork(true, true);
  EXPECT_TRUE(Logged("Network init failure: Zorvane_Network_WS2_Multi"));
}

TEST_F(PluginChoiceTest, ResetWritesDefaultPluginsAndRequestsFullReload)
{
  Start(R"("VideoPlugin": "Zorvane_Video_Recording", "StringsPath": "strings_xx.txt", "ScreenEffect": "crt")");
  g_Settings.Audio.BufferSize = 4;
  Host_ResetAllSettings();
  EXPECT_EQ(ConfigString("VideoPlugin"), "Zorvane_Video_OpenGL_Multi");
  EXPECT_EQ(ConfigString("NetworkPlugin"), "Zorvane_Network_WS2_Multi");
  EXPECT_EQ(ConfigString("StringsPath"), "strings_en.txt");
  EXPECT_EQ(ConfigString("ScreenEffect"), "");
  EXPECT_EQ(g_Settings.Audio.BufferSize, 2);
  EXPECT_EQ(g_PluginReloadLevel.load(), 3);
  EXPECT_TRUE(std::filesystem::exists(m_dir->Path() / "cfg.zorvcfg"));
}

} // namespace
