// Choosing plug-ins by key with fallback and write-back, slot-99 reloads, device opening and the
// menu's choice.
#include "host/plugins/plugin_choice.h"
#include "host/core/tests/startup_test_support.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_notice.h"
#include "host/core/startup.h"
#include "testing/fake_audio/fake_audio.h"
#include "testing/fake_input/fake_input.h"
#include "platform/test_support.h"
#include "testing/plugin_loading/test_plugin.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The video key with a default that exists in the tests' plug-in folder.
constexpr SPluginKey kVideoKeyWithFakeDefault{"VideoPlugin", kPluginTypeVideo, u"Zorvane_Video_Recording"};

/// Device 0's row of the menu hot key, whose default is key 51 of the input plug-in.
constexpr int32_t kMenuRow = 37;

// Makes a binding for a single keyboard key: everything starts unset and only the base input is
// filled in.
SBindingPair KeyPair(int32_t code)
{
  SBindingPair pair{Bind_Unset(), {}, Bind_Unset()};
  pair.base.isKey = 1;
  pair.base.code = code;
  return pair;
}

// Tests call Start to set the configuration and the loader, then load plug-ins by key, and
// HeldName tells which plug-in a type ended up with.
class PluginChoiceTest : public CStartupTest
{
protected:
  // The body is the inside of the configuration's JSON object, without the outer braces; an empty
  // body leaves all keys absent.
  void Start(const std::string& body)
  {
    LoadConfig(body);
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  }
  static std::u16string HeldName(uint32_t type)
  {
    // The placeholder name lets a missing plug-in show up as a plain text mismatch instead of a
    // null access.
    auto plugin = Plugin_GetByType(type);
    return plugin != nullptr ? plugin->name : u"(none)";
  }
};

TEST_F(PluginChoiceTest, ConfiguredNameOrDefaultWithWriteBack)
{
  // held is the plug-in expected in the video slot and keyAfter the value left in the
  // configuration. After a fallback both name the default, so the bad name is not tried again at
  // the next load.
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
  // This key has the real default, but the configured name loads, so the default is not needed
  // yet.
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeVideo));
  auto before = Plugin_GetByType(kPluginTypeVideo);
  ASSERT_NE(before, nullptr);
  CZorvaneConfig* config = Config_GetCurrent();
  // The loaded document is changed in place, so the next load meets a missing name while a plug-in
  // is still held.
  Config_SetString(config->document.get(), "VideoPlugin", u"Zorvane_Gone");
  // The real default does not exist in the tests' folder.
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeVideo));
  // With neither name loadable, the slot must keep the same object, and the key is not rewritten
  // because no fallback succeeded.
  EXPECT_EQ(Plugin_GetByType(kPluginTypeVideo), before);
  EXPECT_EQ(ConfigString("VideoPlugin"), "Zorvane_Gone");
}

TEST_F(PluginChoiceTest, KeepsAHeldPluginOfTheSameName)
{
  Start(R"("VideoPlugin": "Zorvane_Test_AllTypes")");
  auto first = Plugin_LoadOrDefault(kVideoKeyWithFakeDefault);
  // The second call finds the configured name already held and returns the same object; the empty
  // unload log shows that nothing was swapped in between.
  EXPECT_EQ(Plugin_LoadOrDefault(kVideoKeyWithFakeDefault), first);
  EXPECT_TRUE(LoggedWith("unload").empty());
}

TEST_F(PluginChoiceTest, ReloadRequestLoadsTheSameLibraryAsFurtherTypes)
{
  Start(R"("VideoPlugin": "Zorvane_Test_Multi", "AudioPlugin": "Zorvane_Audio_Fake",
           "InputPlugin": "Zorvane_Input_Fake")");
  // The video plug-in's request makes its library serve audio and input too, in place of the two
  // fakes that the keys name.
  Plugin_LoadDevicePlugins();
  EXPECT_EQ(HeldName(kPluginTypeVideo), u"Zorvane_Test_Multi");
  EXPECT_EQ(HeldName(kPluginTypeAudio), u"Zorvane_Test_Multi");
  EXPECT_EQ(HeldName(kPluginTypeInput), u"Zorvane_Test_Multi");
  // The keys keep the user's choice; only a fallback writes a key.
  EXPECT_EQ(ConfigString("AudioPlugin"), "Zorvane_Audio_Fake");
  // Without a plug-in there is no request to follow, and the type passed in comes back.
  EXPECT_EQ(Plugin_ApplyReloadRequest(kPluginTypeVideo, nullptr), kPluginTypeVideo);
}

TEST_F(PluginChoiceTest, SelectionRequestsReloadOnlyWhenItChanges)
{
  // pending is the reload level already waiting and level the one expected afterwards. The higher
  // of the two stays: an input change asks for 1, so a waiting 2 remains 2, while a video change
  // raises 0 to 3.
  struct Case
  {
    const char* key;
    const char16_t* name;
    int32_t pending;
    int32_t level;
  };
  static constexpr Case kCases[] = {
      {"AudioPlugin", u"Zorvane_Audio_Fake", 0, 0},
      {"AudioPlugin", u"Zorvane_Audio_Other", 0, 1},
      {"InputPlugin", u"Zorvane_Input_Other", 0, 1},
      {"VideoPlugin", u"Zorvane_Video_Other", 0, 3},
      // A window re-creation already asked for survives a lighter request.
      {"AudioPlugin", u"Zorvane_Audio_Other", 3, 3},
      {"InputPlugin", u"Zorvane_Input_Other", 2, 2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.key << " after " << c.pending);
    Start(R"("AudioPlugin": "Zorvane_Audio_Fake")");
    g_PluginReloadLevel.store(c.pending);
    Plugin_SetSelection(c.key, c.name);
    EXPECT_EQ(g_PluginReloadLevel.load(), c.level);
    // The key holds the chosen name in every case, also when no reload is requested.
    EXPECT_EQ(Utf_ToUtf16(ConfigString(c.key)), c.name);
  }
}

TEST_F(PluginChoiceTest, AudioOpensWithTheBufferTableAndReportsFailure)
{
  Start(R"("AudioPlugin": "Zorvane_Audio_Fake")");
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeAudio));
  // This is a second binding to the library the host already loaded, and its control reports what
  // the host's own open call passed in.
  auto plugin = TestPlugin_Load(kFakeAudioPluginName, Host_GetHostApi());
  auto* control = TestPlugin_GetExtension<SFakeAudioControl>(*plugin, kFakeAudioControlName);
  ASSERT_NE(control, nullptr);
  for (int32_t size = 0; size <= 4; ++size)
  {
    SCOPED_TRACE(size);
    // The buffer size setting is an index into both tables: size 2 must open with 200 and 50. A
    // new size needs an entry in each.
    static constexpr int32_t kLatency[] = {50, 100, 200, 300, 400};
    static constexpr int32_t kChunk[] = {20, 30, 50, 100, 200};
    g_Settings.Audio.BufferSize = size;
    Host_OpenAudioDevice(true);
    ASSERT_TRUE(g_HostDevices.audioOpen);
    int32_t args[5] = {};
    control->GetOpenArgs(args);
    // The first three arguments are the same for every buffer size; only the last two follow the
    // tables.
    EXPECT_EQ(args[0], 16);
    EXPECT_EQ(args[1], 48000);
    EXPECT_EQ(args[2], 2);
    EXPECT_EQ(args[3], kLatency[size]);
    EXPECT_EQ(args[4], kChunk[size]);
  }
  // The device is still open from the last round, so a failed reopen must also leave the plug-in
  // closed and not the earlier device running.
  control->SetOpenResult(false);
  Host_OpenAudioDevice(true);
  EXPECT_FALSE(g_HostDevices.audioOpen);
  EXPECT_FALSE(control->IsOpen());
  EXPECT_TRUE(Logged("Audio init failure: Zorvane_Audio_Fake"));
  // The fake's answer belongs to the library and can outlast this test, so it is put back.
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
    // The trace carries the flag as well, because two cases share one plug-in name.
    SCOPED_TRACE(testing::Message() << c.plugin << " " << c.noDeviceChange);
    Start(std::string(R"("InputPlugin": ")") + c.plugin + "\"");
    g_CmdLine.noDeviceChange = c.noDeviceChange;
    Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeInput));
    Host_OpenInputDevice(true);
    ASSERT_TRUE(g_HostDevices.inputOpen);
    EXPECT_EQ(g_HostDevices.deviceNotifyRegistered, c.registered);
    // Closing must clear both flags, whether or not the open had registered for notices.
    Host_OpenInputDevice(false);
    EXPECT_FALSE(g_HostDevices.inputOpen);
    EXPECT_FALSE(g_HostDevices.deviceNotifyRegistered);
  }
}

TEST_F(PluginChoiceTest, ClosingTheInputDeviceForgetsTheHeadAngles)
{
  Start(R"("InputPlugin": "Zorvane_Input_Fake")");
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeInput));
  Host_OpenInputDevice(true);
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  ASSERT_TRUE(g_HostDevices.inputOpen);
  auto* control = static_cast<const SFakeInputControl*>(input->Plugin_GetExtensionAPI(kFakeInputControlName, nullptr));
  ASSERT_NE(control, nullptr);
  // A head tracker turned by 90 degrees with the yaw key held.
  g_Settings.Input.Devices[0].DeviceType = 5;
  g_Settings.Input.Devices[0].HeadTrackerScale = 90.0f;
  Bind_BuildAllDefaultBindings(input);
  constexpr int32_t kYawRight = 22;
  // Replacing the whole list makes the held key the row's only binding.
  g_BindTables[0].inputs[kYawRight].pairs = {KeyPair(0x41)};
  control->SetKey(0x41, true);
  SMachineInput record{};
  // One read with the key down turns the yaw by the full scale, from 0 to 90.
  Bind_ReadDeviceInput(&record, input, 0, nullptr);
  control->SetKey(0x41, false);
  ASSERT_EQ(Bind_GetHeadAngles(0)[0], 90.0f);
  Host_OpenInputDevice(false);
  // No further read has run since the angle was checked, so the zero can only come from closing
  // the device.
  EXPECT_EQ(Bind_GetHeadAngles(0)[0], 0.0f);
  // The settings are global, so the changed device type and scale are put back for later tests.
  Config_GetDefaultSettings(g_Settings);
}

TEST_F(PluginChoiceTest, NetworkStaysClosedUnlessForced)
{
  Start("");
  // The second argument is the force flag. Without it no plug-in is loaded and no failure is
  // logged, so the call made no attempt at all.
  Plugin_InitNetwork(true, false);
  EXPECT_FALSE(g_HostDevices.networkOpen);
  EXPECT_EQ(Plugin_GetByType(kPluginTypeNetwork), nullptr);
  EXPECT_FALSE(Logged("Network init failure"));
  Plugin_InitNetwork(true, true);
  // The logged failure proves that the forced call did try the default plug-in.
  EXPECT_TRUE(Logged("Network init failure: Zorvane_Network_WS2_Multi"));
}

TEST_F(PluginChoiceTest, ResetWritesDefaultPluginsAndRequestsFullReload)
{
  // These values differ from the defaults, so each check after the reset can fail if its key was
  // left alone.
  Start(R"("VideoPlugin": "Zorvane_Video_Recording", "StringsPath": "strings_xx.txt", "ScreenEffect": "crt",
           "InputPlugin": "Zorvane_Input_Fake")");
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeInput));
  Host_OpenInputDevice(true);
  ASSERT_TRUE(g_HostDevices.inputOpen);
  // The user's own bindings: F1 for the menu, a key on a device that has none by default.
  Bind_BuildAllDefaultBindings(Plugin_GetRecord(kPluginTypeInput));
  g_BindTables[0].inputs[kMenuRow].pairs = {KeyPair(0x70)};
  g_BindTables[3].inputs[0].pairs = {KeyPair(0x41)};
  // The default is 2, so a reset that skipped the live settings would leave 4 here.
  g_Settings.Audio.BufferSize = 4;
  Host_ResetAllSettings();
  // Every device is back at its defaults: the menu on key 51 of device 0, nothing on device 3.
  ASSERT_EQ(g_BindTables[0].inputs[kMenuRow].pairs.size(), 1u);
  EXPECT_EQ(g_BindTables[0].inputs[kMenuRow].pairs[0].base.code, 51);
  EXPECT_TRUE(g_BindTables[3].inputs[0].pairs.empty());
  // The reset only writes the names: this default is not in the tests' folder and could not have
  // been loaded.
  EXPECT_EQ(ConfigString("VideoPlugin"), "Zorvane_Video_OpenGL_Multi");
  EXPECT_EQ(ConfigString("NetworkPlugin"), "Zorvane_Network_WS2_Multi");
  EXPECT_EQ(ConfigString("StringsPath"), "strings_en.txt");
  EXPECT_EQ(ConfigString("ScreenEffect"), "");
  EXPECT_EQ(g_Settings.Audio.BufferSize, 2);
  // Level 3 is the one a changed video plug-in asks for, the heaviest used in these tests.
  EXPECT_EQ(g_PluginReloadLevel.load(), 3);
  EXPECT_TRUE(std::filesystem::exists(m_dir->Path() / "cfg.zorvcfg"));
}

// The real input plug-in and its controller database: a pad plugged in while the program runs
// is given to the first free device with the bindings its model's mapping names.
class AutoAssignTest : public PluginChoiceTest
{
protected:
  // A failed ASSERT leaves the test body early, so the clean-up is done here. The input device is
  // closed before the pad goes away and before the base class tears down the rest.
  void TearDown() override
  {
    Host_OpenInputDevice(false);
    // The value stays -1 when the test stopped before attaching a pad, and then there is nothing
    // to detach.
    if (m_pad >= 0)
      Plat_DetachVirtualJoystick(m_pad);
    PluginChoiceTest::TearDown();
  }
  int m_pad = -1;
};

TEST_F(AutoAssignTest, PadAttachedAtRunTimeGetsTheDefaultsOfItsModel)
{
  LoadConfig(R"("InputPlugin": "Zorvane_Input_DirectInput_Multi", "Input": {"AutoAssign": 1})");
  // The variable names the folder holding the real Plugins directory; without it the test fails
  // instead of being skipped.
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(Utf_ToUtf16(std::string(bin) + "/Plugins/")));
  Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeInput));
  Host_OpenInputDevice(true);
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  ASSERT_TRUE(g_HostDevices.inputOpen);
  Bind_BuildAllDefaultBindings(input);
  // A real controller connected to the machine stops the test here, since the checks below rely on
  // the virtual pad having index 0.
  ASSERT_EQ(input->InputPlugin_GetControllerCount(), 0);
  // An Xbox 360 pad (045E:028E): a:b0 b:b1 x:b2 back:b6 start:b7 in the database.
  m_pad = Plat_AttachVirtualJoystick(0x045E, 0x028E, 6, 11, 1, "Virtual pad");
  ASSERT_GE(m_pad, 0);
  // The device list is refreshed after the pad is attached, so that the plug-in counts it.
  input->InputPlugin_RefreshDevices(false);
  ASSERT_EQ(input->InputPlugin_GetControllerCount(), 1);
  SGuid pad{};
  ASSERT_TRUE(input->InputPlugin_GetControllerId(&pad, 0));
  // A lambda without captures can reach only a static list; it is cleared because it outlives a
  // single run.
  static std::vector<std::u16string> s_notices;
  s_notices.clear();
  Host_SetNoticeSink([](const char16_t* text) { s_notices.emplace_back(text); });
  Input_AutoAssignControllers(input);
  // The sink is removed before the second assignment below, so the list holds only the notices of
  // the first.
  Host_SetNoticeSink(nullptr);
  // The notice names the pad (this plug-in gives no names: by its instance id).
  uint64_t halves[2];
  // The 16 id bytes are copied as two numbers in the machine's own byte order, so on a
  // little-endian machine the first byte ends up in the lowest digits of its half.
  std::memcpy(halves, pad.bytes, sizeof(halves));
  // Two halves of 16 digits, the dash and the terminator need 34 characters.
  char16_t id[40];
  Fmt_FormatW(id, 40, u"%016llX-%016llX", static_cast<unsigned long long>(halves[0]),
              static_cast<unsigned long long>(halves[1]));
  ASSERT_EQ(s_notices.size(), 1u);
  EXPECT_EQ(s_notices[0], u"STR_SETTING_AUTOASSIGNNOTIF " + std::u16string(id)) << Utf_ToUtf8(s_notices[0]);
  // Gives the code of the first pair in the row that belongs to this pad, skipping keyboard pairs,
  // or kInputCodeNone when the pad is not bound there.
  auto padCode = [&](int32_t device, int32_t row)
  {
    for (const SBindingPair& p : g_BindTables[device].inputs[row].pairs)
    {
      if (std::memcmp(&p.base.instance, &pad, sizeof(pad)) == 0)
        return p.base.code;
    }
    return kInputCodeNone;
  };
  struct Row
  {
    int32_t row;
    int32_t button;
  };
  // The buttons follow the mapping quoted above: x is 2, a is 0, b is 1, back is 6 and start is 7,
  // for rows 0 to 4 in that order.
  static constexpr Row kRows[] = {{0, 2}, {1, 0}, {2, 1}, {3, 6}, {4, 7}};
  for (const Row& r : kRows)
  {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(padCode(0, r.row), r.button);
    // Only the first free device may take the pad, so the second must have no trace of it.
    EXPECT_EQ(padCode(1, r.row), kInputCodeNone);
  }
  // The keyboard defaults stay beside the pad's.
  EXPECT_EQ(g_BindTables[0].inputs[kMenuRow].pairs[0].base.isKey, 1);
  // Offered again, the pad is already bound and no device takes it twice.
  Input_AutoAssignControllers(input);
  // Device 1 is still free, so an assignment that missed the existing binding would show up in its
  // first row.
  EXPECT_EQ(g_BindTables[1].inputs[0].pairs.size(), 0u);
}

} // namespace
