// The section walks: clamps, kinds, text widths, passwords, per-content confinement, machine and
// script settings, and the binding hooks.
#include <cstring>
#include <string>

#include "base/utf.h"
#include "host/config/config_keys.h"
#include "host/config/config_private.h"
#include "host/config/config_values.h"
#include "host/config/tests/config_test_env.h"

namespace
{
// Works only for keys whose field is a 32-bit integer or a float; a text key would have its first
// characters read as a number. Double holds each int32 and float value exactly, so callers can
// compare with plain equality.
double FieldValue(const SConfigKey& key, int device = 0)
{
  // The offset is in bytes, so device 3 lies three whole SDeviceInputSettings past the address
  // Config_KeyField gives. Keys outside a device section must keep device at 0.
  const auto* field =
      static_cast<const unsigned char*>(Config_KeyField(g_Settings, key)) + device * sizeof(SDeviceInputSettings);
  if (key.kind == EConfigKind::Float)
    return *reinterpret_cast<const float*>(field);
  return *reinterpret_cast<const int32_t*>(field);
}

// `{"Section": {"Key": value}}`, or for a device key `{"Input": {"Device3": {"Key": value}}}`.
std::string BodyWith(const SConfigKey& key, const std::string& value)
{
  // The value goes in as raw JSON, so callers add quotes for strings themselves. That also lets a
  // test pass a wrong kind or malformed text.
  const std::string member = "{\"" + std::string(key.name) + "\": " + value + "}";
  // The index in Device3 must match the 3 that ValuesAreClampedWhenRead passes to FieldValue, or
  // that test would look at a device the body never set.
  if (key.section == EConfigSection::Device)
    return "{\"Input\": {\"Device3\": " + member + "}}";
  return "{\"" + std::string(Config_SectionName(key.section)) + "\": " + member + "}";
}

// The scan stops at width, so a buffer that lost its terminator is not overrun; it shows up as a
// string of the full width instead.
std::u16string Fixed(const char16_t* buffer, size_t width)
{
  size_t n = 0;
  while (n < width && buffer[n])
    ++n;
  return std::u16string(buffer, n);
}
} // namespace

TEST_F(ConfigTest, ValuesAreClampedWhenRead)
{
  struct Case
  {
    const char* key;
    const char* stored;
    // An expected value for a float field with no exact binary form needs the f suffix, as 0.1f
    // has: the field widens to the double nearest to the float, which differs from the double 0.1.
    double expected;
  };
  // Out-of-range input does not always go to the nearest limit: DeviceCount 0 gives 1 but -1 gives
  // 16, and DeviceType -3 gives 5. ContentScale 2 and TouchOLShadowSize 2.0 are in range and must
  // come through unchanged.
  static constexpr Case kCases[] = {
      {"FFSpeed", "7", 3},
      {"FFSpeed", "-2", 0},
      {"DeviceCount", "-1", 16},
      {"DeviceCount", "0", 1},
      {"DeviceType", "-3", 5},
      {"TouchOLDeviceIndex", "0", 1},
      {"SwipeFriction", "0", 0.1f},
      {"TapRadius", "100", 32},
      {"VSync", "5", 1},
      {"VSync", "-1", 0},
      {"ContentScale", "2", 2.0},
      {"TouchOLShadowSize", "2.0", 2.0},
      {"TouchOLShadowSize", "5", 3},
      {"AnaFilter", "12", 9},
      {"ScreenAnchorPort", "-4", 0},
      {"VolumeAtten", "-2147483648", -100},
      {"VolumeAtten", "7", 0},
      {"ScreenScaling", "-1", 0},
      {"ScreenScaling", "9", 6},
      {"TouchOLHighlightRed", "-0.5", 0},
      {"TouchOLHighlightRed", "1.5", 1},
      {"TOLOffsetH", "-5", -1},
      {"TOLOffsetH", "5", 1},
      {"TOLOffsetV", "-1.5", -1},
      {"TOLOffsetV", "1.5", 1},
      {"RunForward", "1000000", 5},
      {"RunForward", "-1", 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    const SConfigKey* key = Config_FindKeyAnySection(c.key);
    ASSERT_NE(nullptr, key);
    // Rows repeat keys, so without this reset a value left by the previous row could hide a load
    // that stored nothing.
    Config_GetDefaultSettings(g_Settings);
    LoadBody(BodyWith(*key, c.stored));
    EXPECT_EQ(c.expected, FieldValue(*key, key->section == EConfigSection::Device ? 3 : 0));
  }
}

// Puts out-of-range numbers straight into g_Settings, past the clamps that loading applies, so
// only the save can bring them into range. The limits match the read test: FFSpeed 7 is written as
// 3 and DeviceCount -1 as 16.
TEST_F(ConfigTest, ValuesAreClampedWhenWritten)
{
  Config_LoadMainFile();
  g_Settings.System.FFSpeed = 7;
  g_Settings.Input.DeviceCount = -1;
  g_Settings.Input.Devices[2].DeviceType = -3;
  g_Settings.Video.VSync = 5;
  g_Settings.Input.TapRadius = 100;
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  // This is the tree in memory after the save. Its root holds the sections directly, without the
  // "ZorvaneConfig" wrapper the files have.
  const rapidjson::Value& root = *Config_GetCurrent()->document->root;
  EXPECT_EQ(3, root["System"]["FFSpeed"].GetInt());
  EXPECT_EQ(16, root["Input"]["DeviceCount"].GetInt());
  EXPECT_EQ(5, root["Input"]["Device2"]["DeviceType"].GetInt());
  EXPECT_EQ(1, root["Video"]["VSync"].GetInt());
  EXPECT_EQ(32.0, root["Input"]["TapRadius"].GetDouble());
}

TEST_F(ConfigTest, MissingClampedKeyClampsTheCurrentValue)
{
  g_Settings.System.StateSlot = 150;
  g_Settings.Video.VSync = 0;
  // An empty "System" section is enough to have its keys visited: StateSlot is absent, so the 150
  // already in memory is clamped to 99.
  LoadBody(R"({"System": {}})");
  EXPECT_EQ(99, g_Settings.System.StateSlot);
  EXPECT_EQ(0, g_Settings.Video.VSync); // no "Video" section: nothing changes
}

// A value that cannot be used is ignored rather than replaced by a default or a limit, unlike a
// number that is merely out of range.
TEST_F(ConfigTest, UnexpectedKindsLeaveSettingsAlone)
{
  struct Case
  {
    const char* key;
    const char* stored;
  };
  static constexpr Case kCases[] = {
      {"FFSpeed", "\"fast\""},
      {"VSync", "\"yes\""},
      {"VSync", "1.5"},
      {"ContentScale", "\"big\""},
      {"ContentScale", "1e300"},
      {"DisplayWidth", "4294967296"},
      {"NetName", "5"},
      {"Display", "[1]"},
      {"HostName", "{}"},
      {"Password", "12"},
      {"DeviceType", "null"},
      {"RotaryScale", "true"},
      {"NetName", "\"bad\\u00\""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    const SConfigKey* key = Config_FindKeyAnySection(c.key);
    ASSERT_NE(nullptr, key);
    Config_GetDefaultSettings(g_Settings);
    const SZorvaneSettings before = g_Settings;
    LoadBody(BodyWith(*key, c.stored));
    // Comparing whole sections also catches a value that lands in the wrong field, not just a
    // change to the named key.
    EXPECT_EQ(0, std::memcmp(&before.Video, &g_Settings.Video, sizeof(before.Video)));
    EXPECT_EQ(0, std::memcmp(&before.Input, &g_Settings.Input, sizeof(before.Input)));
    EXPECT_EQ(0, std::memcmp(&before.Network, &g_Settings.Network, sizeof(before.Network)));
    EXPECT_EQ(0, std::memcmp(&before.System, &g_Settings.System, sizeof(before.System)));
  }
  // Invalid UTF-8 inside a string leaves the text as it was.
  WriteText("raw.zorvcfg", "{\"ZorvaneConfig\": {\"Network\": {\"NetName\": \"ab\xFF\"}}}");
  Config_LoadFile(Path16("raw.zorvcfg"), false);
  // This name was in place before the load, left by the last pass of the loop, which resets to
  // defaults and then loads a body that changes nothing.
  EXPECT_EQ(u"ZorPlayer", Fixed(g_Settings.Network.NetName, 32));
  // Lists of another kind stay; bad elements are skipped.
  g_Settings.RecentFiles = {u"kept"};
  LoadBody(R"({"RecentFiles": "x", "ScriptsEnabled": ["a", 5, "b"]})");
  EXPECT_EQ(std::vector<std::u16string>{u"kept"}, g_Settings.RecentFiles);
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"b"}), g_Settings.ScriptsEnabled);
}

TEST_F(ConfigTest, RecentFilesKeepTheNewestFifty)
{
  struct Case
  {
    int stored;
    size_t kept;
  };
  // The rows sit on both sides of the limit. With 51 stored, f0 is dropped and f1 to f50 stay;
  // with 100000, f99950 to f99999 stay.
  static constexpr Case kCases[] = {{3, 3}, {50, 50}, {51, 50}, {100000, 50}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.stored);
    std::string list;
    for (int i = 0; i < c.stored; ++i)
      list += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    // The trailing 7 is not a string and must not use up one of the fifty places: with 50 names
    // stored, counting it would push out f0.
    LoadBody("{\"RecentFiles\": [" + list + ", 7]}");
    // Has to stop the test on a mismatch, because front and back on an empty vector are undefined.
    ASSERT_EQ(c.kept, g_Settings.RecentFiles.size());
    // Oldest first, and the newest is the file's last string.
    EXPECT_EQ(u"f" + Utf_ToUtf16(std::to_string(c.stored - int(c.kept))), g_Settings.RecentFiles.front());
    EXPECT_EQ(u"f" + Utf_ToUtf16(std::to_string(c.stored - 1)), g_Settings.RecentFiles.back());
  }
}

// Widths count UTF-16 units and include the terminator. With width 32, 30 letters and a surrogate
// pair fill all 32 units and leave no room for it, so the pair is dropped whole and 30 units
// remain. With 29 letters the pair ends at unit 31 and the terminator takes the last place.
TEST_F(ConfigTest, LongTextIsCutAtACharacterBoundary)
{
  struct Case
  {
    const char* key;
    size_t width;
  };
  static constexpr Case kCases[] = {
      {"Display", 256}, {"NetName", 32}, {"HostName", 128}, {"ZorUserName", 32}, {"ForceZorMaster", 128}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.key);
    const SConfigKey* key = Config_FindKeyAnySection(c.key);
    ASSERT_NE(nullptr, key);
    // Ties the table's width to the number used here; the lengths below are worked out from it.
    ASSERT_EQ(c.width, key->textWidth);
    // width - 2 ASCII letters, then a character outside the BMP that does not fit whole.
    const std::string text = std::string(c.width - 2, 'x') + "\xF0\x9F\x98\x80" + "tail";
    LoadBody(BodyWith(*key, "\"" + text + "\""));
    // Points into g_Settings itself, so it also shows the result of the second load below.
    const auto* buffer = static_cast<const char16_t*>(Config_KeyField(g_Settings, *key));
    EXPECT_EQ(std::u16string(c.width - 2, u'x'), Fixed(buffer, c.width));
    // One shorter: the pair fits exactly.
    LoadBody(BodyWith(*key, "\"" + text.substr(1) + "\""));
    EXPECT_EQ(c.width - 1, Fixed(buffer, c.width).size());
  }
}

// Saves two passwords, checks that the file does not show them, then wipes the settings and loads
// the file again to prove that they can be recovered.
TEST_F(ConfigTest, PasswordsAreStoredOnlyProtected)
{
  Config_LoadMainFile();
  // The accented letter makes the round trip cover text outside ASCII. The file search below looks
  // only for the ASCII part, which would look the same in UTF-8.
  const std::u16string pass = u"hunter2-\u00e9";
  std::memcpy(g_Settings.Network.Password, pass.c_str(), (pass.size() + 1) * 2);
  // Sizes are in bytes: six letters and the terminator are seven UTF-16 units, so 14.
  std::memcpy(g_Settings.Network.ZorUserPass, u"master", 14);
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string text = ReadText("HarrowquillConfig.zorvcfg");
  EXPECT_EQ(std::string::npos, text.find("hunter2"));
  EXPECT_EQ(std::string::npos, text.find("master"));

  // Clears the passwords from memory, so the values checked below can only have come from the
  // file.
  Config_GetDefaultSettings(g_Settings);
  Config_LoadMainFile();
  EXPECT_EQ(pass, Fixed(g_Settings.Network.Password, 128));
  EXPECT_EQ(u"master", Fixed(g_Settings.Network.ZorUserPass, 32));
}

// A string that cannot be turned back into a password empties the field. This differs from a value
// of another kind, such as the number 12 in UnexpectedKindsLeaveSettingsAlone, which leaves the
// field as it was.
TEST_F(ConfigTest, PasswordThatDoesNotUnprotectIsNoPassword)
{
  std::string sealed;
  ASSERT_TRUE(TestProtect("secret", sealed));
  std::string hex = Config_HexEncode(sealed);
  std::string altered = hex;
  // Swaps one digit for another hex digit and keeps the length, so the text still decodes and the
  // failure has to come from unprotecting it.
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  struct Case
  {
    const char* name;
    std::string stored;
  };
  const Case cases[] = {
      {"altered", altered},
      {"plain text", "hunter2"},
      {"odd hex", hex.substr(1)},
      {"empty", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Starts from a password that is set, so an empty result proves that the load cleared it.
    std::memcpy(g_Settings.Network.Password, u"old", 8);
    LoadBody(R"({"Network": {"Password": ")" + c.stored + R"("}})");
    EXPECT_EQ(u"", Fixed(g_Settings.Network.Password, 128));
  }
  // The unaltered text is accepted, which shows that the rows above failed because of their
  // content and not because of the test's own sealing.
  LoadBody(R"({"Network": {"ZorUserPass": ")" + hex + R"("}})");
  EXPECT_EQ(u"secret", Fixed(g_Settings.Network.ZorUserPass, 32));

  // Without protection nothing is stored and nothing is read.
  SConfigEnv env = Config_GetEnv();
  // ZorUserPass still holds "secret" in memory, so the empty string checked below comes from the
  // missing protect function and not from an empty password. The member is still written.
  env.protect = nullptr;
  env.unprotect = nullptr;
  Config_SetEnv(env);
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  EXPECT_STREQ("", (*Config_GetCurrent()->document->root)["Network"]["ZorUserPass"].GetString());
}

namespace
{
// Counts outlive a test, so each test must zero the slots it checks before loading.
int s_bindingReads[kConfigDeviceCount];
std::vector<std::string> s_moves;

void CountBindingRead(const rapidjson::Value&, int index)
{
  ++s_bindingReads[index];
}

// Writes a move as first-last>dest, so the arguments 43, 47 and 44 become "43-47>44", the form the
// migration test lists.
void RecordMove(int first, int last, int dest)
{
  s_moves.push_back(std::to_string(first) + "-" + std::to_string(last) + ">" + std::to_string(dest));
}
} // namespace

// Loads a main file, then a per-content file that sets both permitted and host-only keys. It
// checks the result in three places: the settings, string lookups through the per-content
// document, and the file its save writes.
TEST_F(ConfigTest, PerContentFileCannotReachHostOnlyKeys)
{
  WriteText("HarrowquillConfig.zorvcfg", R"({"ZorvaneConfig": {"VideoPlugin": "Main_Video", "StringsPath": "s.txt",
      "ScreenEffect": "main.dstack", "ScriptsEnabled": ["mine"], "Network": {"NetName": "Me"}}})");
  Config_LoadMainFile();
  Config_LoadApply(*Config_GetCurrent(), true);
  std::memcpy(g_Settings.Network.Password, u"pw", 6);

  std::string sealed;
  // Properly sealed, so reading it would succeed. The password staying "pw" then proves that the
  // key was ignored, not that unprotecting failed.
  TestProtect("evil", sealed);
  WriteText("game.zorvcfg", R"({"ZorvaneConfig": {"VideoPlugin": "Evil", "MachinePlugin": "Evil",
      "StringsPath": "../../x", "ROMPath": "/", "BootROM": "/etc/passwd", "CDBIOS": "x", "ScreenEffect": "game.dstack",
      "ScriptsEnabled": ["evil"], "RecentFiles": ["/x"],
      "Network": {"NetName": "Evil", "Password": ")" +
                                Config_HexEncode(sealed) + R"(", "HostName": "evil.example", "Port": 1},
      "Video": {"VSync": 0}, "Input": {"Device0": {"DeviceType": 2}}}})");
  s_bindingReads[0] = 0;
  SConfigHooks hooks;
  hooks.readDeviceBindings = CountBindingRead;
  Config_SetHooks(hooks);
  Config_LoadFile(Path16("game.zorvcfg"), true);
  Config_LoadApply(*Config_GetCurrent(), true);

  // Settings it may change are applied, bindings included.
  EXPECT_EQ(0, g_Settings.Video.VSync);
  EXPECT_EQ(2, g_Settings.Input.Devices[0].DeviceType);
  // One read after both a load and a full apply: the load of the file alone does not read
  // bindings.
  EXPECT_EQ(1, s_bindingReads[0]);
  // Host-only ones are not.
  EXPECT_EQ(u"pw", Fixed(g_Settings.Network.Password, 128));
  EXPECT_EQ(u"Me", Fixed(g_Settings.Network.NetName, 32));
  // The main file names no Port, so this is the value held before the load rather than the 1 in
  // game.zorvcfg.
  EXPECT_EQ(44666, g_Settings.Network.Port);
  EXPECT_EQ(std::vector<std::u16string>{u"mine"}, g_Settings.ScriptsEnabled);
  // Lookups go through the per-content document yet return the main file's value for host-only
  // keys.
  SConfigDocument* doc = Config_GetCurrent()->document.get();
  const char16_t* text = nullptr;
  ASSERT_TRUE(Config_GetString(&text, doc, "VideoPlugin", nullptr));
  EXPECT_EQ(std::u16string(u"Main_Video"), text);
  ASSERT_TRUE(Config_GetString(&text, doc, "StringsPath", nullptr));
  EXPECT_EQ(std::u16string(u"s.txt"), text);
  // The main file has none of these, so the lookup must fail instead of falling back on the
  // per-content value.
  for (const char* key : {"MachinePlugin", "ROMPath", "BootROM", "CDBIOS"})
    EXPECT_FALSE(Config_GetString(&text, doc, key, nullptr)) << key;
  ASSERT_TRUE(Config_GetString(&text, doc, "ScreenEffect", nullptr));
  EXPECT_EQ(std::u16string(u"game.dstack"), text);

  // Its save writes neither passwords, network keys, plug-in names nor lists.
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string saved = ReadText("game.zorvcfg");
  // "Main_Video" is a value, not a key: it catches a save that copies what the lookup inherited
  // from the main file.
  for (const char* absent : {"Network", "Password", "ZorUserPass", "VideoPlugin", "StringsPath", "RecentFiles",
                             "ScriptsEnabled", "Main_Video"})
    EXPECT_EQ(std::string::npos, saved.find(absent)) << absent;
  EXPECT_NE(std::string::npos, saved.find("\"ScreenEffect\": \"game.dstack\""));
  EXPECT_NE(std::string::npos, saved.find("\"VSync\": 0"));
}

// Every member of the host-only list, and every key of "Network", one at a time: a per-content
// file that sets it changes nothing, lookups still see the main file's value, and its save
// leaves the member out.
TEST_F(ConfigTest, PerContentFileCannotReachAnyHostOnlyKey)
{
  // Gives each key a value of the kind it accepts, since a wrong kind would be ignored anyway and
  // prove nothing. The loops below also compare the result with "Evil" to pick out the plain
  // string members.
  auto valueFor = [](std::string_view key) -> std::string
  {
    if (key == "Network")
      return R"({"NetName": "Evil"})";
    if (key == "ScriptsEnabled" || key == "RecentFiles")
      return R"(["evil"])";
    return R"("Evil")";
  };
  // The root members a file beside content comes too close to: plug-ins, paths the host opens,
  // the enabled scripts and the host's own lists.
  static constexpr const char* kHostOnly[] = {
      "VideoPlugin", "AudioPlugin", "InputPlugin", "NetworkPlugin",  "VRPlugin",    "MachinePlugin", "BootROM",
      "CDBIOS",      "ROMPath",     "StringsPath", "ScriptsEnabled", "RecentFiles", "Network",
  };
  for (const char* key : kHostOnly)
  {
    SCOPED_TRACE(key);
    Config_GetDefaultSettings(g_Settings);
    std::string main = R"({"ZorvaneConfig": {"ScriptsEnabled": ["mine"], "RecentFiles": ["old"])";
    // Gives each plain string member the value "Main", so a lookup has something to fall back on.
    // The two lists are already set above, and "Network" is left out, so its section stays at the
    // defaults.
    for (const char* other : kHostOnly)
    {
      if (valueFor(other) == R"("Evil")")
        main += std::string(", \"") + other + "\": \"Main\"";
    }
    WriteText("HarrowquillConfig.zorvcfg", main + "}}");
    Config_LoadMainFile();
    Config_LoadApply(*Config_GetCurrent(), true);
    const SZorvaneSettings before = g_Settings;
    WriteText("game.zorvcfg", std::string(R"({"ZorvaneConfig": {")") + key + "\": " + valueFor(key) + "}}");
    Config_LoadFile(Path16("game.zorvcfg"), true);
    Config_LoadApply(*Config_GetCurrent(), true);
    EXPECT_EQ(0, std::memcmp(&before.Network, &g_Settings.Network, sizeof(before.Network)));
    EXPECT_EQ(before.ScriptsEnabled, g_Settings.ScriptsEnabled);
    EXPECT_EQ(before.RecentFiles, g_Settings.RecentFiles);
    const char16_t* text = nullptr;
    if (valueFor(key) == R"("Evil")")
    {
      ASSERT_TRUE(Config_GetString(&text, Config_GetCurrent()->document.get(), key, nullptr));
      EXPECT_EQ(std::u16string(u"Main"), text);
    }
    ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
    // The quotes make this match a member name and not a longer word that contains it.
    EXPECT_EQ(std::string::npos, ReadText("game.zorvcfg").find(std::string("\"") + key + "\""));
  }
  // Takes the keys from the table itself, so a network key added there is covered without a change
  // here.
  for (const SConfigKey& key : Config_GetKeyTable())
  {
    if (key.section != EConfigSection::Network)
      continue;
    SCOPED_TRACE(key.name);
    Config_GetDefaultSettings(g_Settings);
    const SZorvaneSettings before = g_Settings;
    // A value unlike the default of each kind.
    std::string sealed;
    TestProtect("evil", sealed);
    std::string stored = "\"Evil\"";
    if (key.kind == EConfigKind::Int)
      stored = "3";
    else if (key.kind == EConfigKind::OnOff)
      stored = key.def > 0 ? "0" : "1";
    else if (key.kind == EConfigKind::Float)
      stored = "0.5";
    else if (key.kind == EConfigKind::Password)
      stored = "\"" + Config_HexEncode(sealed) + "\"";
    WriteText("game.zorvcfg", std::string(R"({"ZorvaneConfig": {"Network": {")") + key.name + "\": " + stored + "}}}");
    Config_LoadFile(Path16("game.zorvcfg"), true);
    Config_LoadApply(*Config_GetCurrent(), true);
    EXPECT_EQ(0, std::memcmp(&before.Network, &g_Settings.Network, sizeof(before.Network)));
  }
}

TEST_F(ConfigTest, PerContentFileWithoutAMainConfigurationStillDropsHostOnlyKeys)
{
  // Without a main configuration there is no value to fall back on, so the lookup below must find
  // nothing at all.
  Config_Release();
  WriteText("game.zorvcfg", R"({"ZorvaneConfig": {"VideoPlugin": "Evil", "Video": {"VSync": 0}}})");
  Config_LoadFile(Path16("game.zorvcfg"), true);
  EXPECT_EQ(0, g_Settings.Video.VSync);
  const char16_t* text = nullptr;
  EXPECT_FALSE(Config_GetString(&text, Config_GetCurrent()->document.get(), "VideoPlugin", nullptr));
}

// The same document is used twice: loading it partially must leave the hooked settings alone, and
// the full apply that follows must then pick them up.
TEST_F(ConfigTest, PartialLoadLeavesBindingsMachineAndScriptSettingsAlone)
{
  static uint8_t toggle = 0;
  static SMachineSetting machine[] = {MakeMachineSetting("KI_Toggle", 5, &toggle)};
  static int32_t scriptValue = 0;
  static SConfigScriptSetting script[] = {{"Volume", 0, &scriptValue}};
  SConfigHooks hooks;
  hooks.readDeviceBindings = CountBindingRead;
  hooks.getMachineSettings = [](const char** name, std::span<SMachineSetting>* list)
  {
    *name = "KI";
    *list = machine;
    return true;
  };
  hooks.getScriptSettings = [] { return std::span<SConfigScriptSetting>(script); };
  Config_SetHooks(hooks);
  s_bindingReads[1] = 0;
  // Neither the 1 in the body nor the 2 that migration leaves behind, so a 7 afterwards shows that
  // the version was not touched.
  g_Settings.Input.InputVer = 7;
  LoadBody(R"({"System": {"KI": {"KI_Toggle": true}}, "ScriptSettings": {"Volume": 9},
      "Input": {"InputVer": 1, "Device1": {"Bindings": []}}})",
           false);
  EXPECT_EQ(0, toggle);
  EXPECT_EQ(0, scriptValue);
  EXPECT_EQ(0, s_bindingReads[1]);
  EXPECT_EQ(7, g_Settings.Input.InputVer);
  Config_LoadApply(*Config_GetCurrent(), true);
  EXPECT_EQ(1, toggle);
  EXPECT_EQ(9, scriptValue);
  EXPECT_EQ(1, s_bindingReads[1]);
}

// Order matters. Read as inclusive ranges, the first move takes 47 to 48 and the second takes it
// on to 49, while 42 only goes to 43. Swapped, 47 would end at 48 and 42 at 44. A missing version
// counts as 0, but a missing "Input" section moves nothing.
TEST_F(ConfigTest, BindingLayoutMigrationByInputVersion)
{
  struct Case
  {
    const char* name;
    const char* body;
    std::vector<std::string> moves;
  };
  const Case cases[] = {
      {"version 0", R"({"Input": {"InputVer": 0}})", {"43-47>44", "39-48>40"}},
      {"no version", R"({"Input": {}})", {"43-47>44", "39-48>40"}},
      {"version 1", R"({"Input": {"InputVer": 1}})", {"39-48>40"}},
      {"version 2", R"({"Input": {"InputVer": 2}})", {}},
      {"no input section", R"({})", {}},
  };
  SConfigHooks hooks;
  hooks.moveInputBindings = RecordMove;
  Config_SetHooks(hooks);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_moves.clear();
    LoadBody(c.body);
    // Exact equality also catches a migration that runs twice, once for the file load and again
    // for the full apply.
    EXPECT_EQ(c.moves, s_moves);
    EXPECT_EQ(2, g_Settings.Input.InputVer);
  }
}

TEST_F(ConfigTest, MachineSettingsByKind)
{
  static int64_t big = 0;
  static int32_t clock = 0;
  static float gain = 0;
  static uint8_t flag = 0;
  static uint8_t numericFlag = 0;
  static int32_t unknown = 0;
  // The number is the setting's kind and must agree with the variable behind the pointer: 2 is a
  // 64-bit integer, 3 a 32-bit one, 4 a float and 5 a one-byte flag. Kind 9 is not handled and is
  // neither read nor written.
  static SMachineSetting settings[] = {
      MakeMachineSetting("KI_Big", 2, &big),         MakeMachineSetting("KI_Clock", 3, &clock),
      MakeMachineSetting("KI_Gain", 4, &gain),       MakeMachineSetting("KI_Flag", 5, &flag),
      MakeMachineSetting("KI_Num", 5, &numericFlag), MakeMachineSetting("KI_Other", 9, &unknown),
  };
  SConfigHooks hooks;
  hooks.getMachineSettings = [](const char** name, std::span<SMachineSetting>* list)
  {
    *name = "KI";
    *list = settings;
    return true;
  };
  Config_SetHooks(hooks);
  // Set to 1 so that taking the 0 in the body as false would show.
  numericFlag = 1;
  // KI_Big is 2^40, which would be lost in 32 bits, and KI_Gain is written as a whole number to
  // check that a float setting takes one.
  LoadBody(R"({"System": {"KI": {"KI_Big": 1099511627776, "KI_Clock": -5, "KI_Gain": 2, "KI_Flag": true,
      "KI_Num": 0, "KI_Other": 3}}})");
  EXPECT_EQ(1099511627776, big);
  EXPECT_EQ(-5, clock);
  EXPECT_EQ(2.0f, gain);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(1, numericFlag); // a number is not a JSON bool: left as it is
  EXPECT_EQ(0, unknown);

  // 0.5 has an exact binary form, so it compares equal after going from float to double.
  gain = 0.5f;
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const rapidjson::Value& ki = (*Config_GetCurrent()->document->root)["System"]["KI"];
  EXPECT_EQ(1099511627776, ki["KI_Big"].GetInt64());
  EXPECT_EQ(0.5, ki["KI_Gain"].GetDouble());
  EXPECT_TRUE(ki["KI_Flag"].IsTrue());
  EXPECT_FALSE(ki.HasMember("KI_Other"));
}

// Members that match no loaded setting survive a save with their values, text included, so a
// module that is not loaded now finds its settings later.
TEST_F(ConfigTest, ScriptSettingsOfUnloadedModulesAreKept)
{
  static int32_t volume = 0;
  static int32_t hidden = 77;
  // Spaces and quotes are left out of the stored name, so this setting is found and saved as
  // "MusicVolume". The setting with 3 in the second field is not written.
  static SConfigScriptSetting loaded[] = {{"Music \"Volume\"", 0, &volume}, {"Hidden", 3, &hidden}};
  SConfigHooks hooks;
  hooks.getScriptSettings = [] { return std::span<SConfigScriptSetting>(loaded); };
  Config_SetHooks(hooks);
  LoadBody(R"({"ScriptSettings": {"OtherModule": 5, "MusicVolume": 3, "Weird": "text"}})");
  EXPECT_EQ(3, volume);
  volume = 8;
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const rapidjson::Value& object = (*Config_GetCurrent()->document->root)["ScriptSettings"];
  EXPECT_EQ(5, object["OtherModule"].GetInt());
  EXPECT_EQ(8, object["MusicVolume"].GetInt());
  EXPECT_STREQ("text", object["Weird"].GetString());
  EXPECT_FALSE(object.HasMember("Hidden"));
}

// With the overlay off, neither layout hook is called, and the saved document no longer has the
// layout member that was loaded.
TEST_F(ConfigTest, TouchLayoutsOnlyWhileTheOverlayIsOn)
{
  static int reads = 0;
  static int writes = 0;
  SConfigHooks hooks;
  hooks.readTouchLayouts = [](const rapidjson::Value&) { ++reads; };
  hooks.writeTouchLayouts = [](SConfigDocument&, rapidjson::Value&) { ++writes; };
  Config_SetHooks(hooks);
  LoadBody(R"({"Input": {"TouchOverlay": 0, "TouchPort_X": 1}})");
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  EXPECT_EQ(0, reads);
  EXPECT_EQ(0, writes);
  EXPECT_FALSE((*Config_GetCurrent()->document->root)["Input"].HasMember("TouchPort_X"));
  LoadBody(R"({"Input": {"TouchOverlay": 1}})");
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  EXPECT_EQ(2, reads); // by the file load and again by the full apply
  EXPECT_EQ(1, writes);
}

// Bytes are written in array order, two upper-case digits each, with no swapping of the GUID's
// leading fields.
TEST_F(ConfigTest, GuidHexRoundTripAndPartialText)
{
  CZorvaneConfig config;
  Config_CreateDocument(config);
  SConfigDocument& doc = *config.document;
  const uint8_t guid[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30,
                            0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xFF};
  Config_WriteGuidHex(doc, guid, "Id", *doc.root);
  EXPECT_STREQ("0001ABCDEF102030405060708090A0FF", (*doc.root)["Id"].GetString());
  uint8_t back[16] = {};
  ASSERT_TRUE(Config_ReadGuidHex(*doc.root, "Id", back));
  EXPECT_EQ(0, std::memcmp(guid, back, 16));
  // Reading stops at the first character that is not a hex digit and still reports success.
  // "1234zz" fills two bytes, and the rest of the buffer keeps what it held.
  Config_SetStringIn(&doc, "Short", "1234zz", nullptr);
  uint8_t partial[16];
  // The filler differs from zero, so bytes that were left alone can be told from bytes that were
  // cleared.
  std::memset(partial, 0xEE, 16);
  ASSERT_TRUE(Config_ReadGuidHex(*doc.root, "Short", partial));
  EXPECT_EQ(0x12, partial[0]);
  EXPECT_EQ(0x34, partial[1]);
  EXPECT_EQ(0xEE, partial[2]);
}

TEST_F(ConfigTest, PlatformProtectionRoundTripAndPrivateKeyFile)
{
  SConfigEnv env = Config_GetEnv();
  const SConfigEnv standard = Config_StandardEnv();
  // Only the two protection functions are replaced; the rest of the test environment stays in
  // force.
  env.protect = standard.protect;
  env.unprotect = standard.unprotect;
  Config_SetEnv(env);
  Config_LoadMainFile();
  std::memcpy(g_Settings.Network.ZorUserPass, u"s3cret", 14);
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  EXPECT_EQ(std::string::npos, ReadText("HarrowquillConfig.zorvcfg").find("s3cret"));
  const auto perms = std::filesystem::status(PathOf("protect.key")).permissions();
  // An exact match: the owner may read and write the key file, and group and others have no
  // access.
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, perms);

  Config_GetDefaultSettings(g_Settings);
  Config_LoadMainFile();
  EXPECT_EQ(u"s3cret", Fixed(g_Settings.Network.ZorUserPass, 32));

  // One changed digit of the sealed text: the password is dropped, not half-read.
  std::string text = ReadText("HarrowquillConfig.zorvcfg");
  // The searched text is 16 characters long, so adding 20 lands on the fifth digit of the value,
  // inside the sealed text. It relies on the writer putting one space after the colon.
  const size_t at = text.find("\"ZorUserPass\": \"") + 20;
  text[at] = text[at] == '0' ? '1' : '0';
  WriteText("HarrowquillConfig.zorvcfg", text);
  // The settings are not reset first, so "s3cret" is still in memory and the load itself has to
  // clear it.
  Config_LoadMainFile();
  EXPECT_EQ(u"", Fixed(g_Settings.Network.ZorUserPass, 32));
}
