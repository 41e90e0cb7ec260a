// The document and file: load, save, parse errors, root strings, members and overrides.
#include <cstring>

#include <rapidjson/document.h>

#include "host/config/tests/config_test_env.h"

namespace
{
// The blocks are compared byte by byte, so a field the file does not hold counts as a difference;
// the caller has to bring such fields in line first. The lists own heap memory and are compared by
// value.
bool SameBlocks(const SZorvaneSettings& a, const SZorvaneSettings& b)
{
  return std::memcmp(&a.System, &b.System, sizeof(a.System)) == 0 &&
         std::memcmp(&a.Video, &b.Video, sizeof(a.Video)) == 0 &&
         std::memcmp(&a.Audio, &b.Audio, sizeof(a.Audio)) == 0 &&
         std::memcmp(&a.Input, &b.Input, sizeof(a.Input)) == 0 &&
         std::memcmp(&a.Network, &b.Network, sizeof(a.Network)) == 0 &&
         std::memcmp(&a.DevMode, &b.DevMode, sizeof(a.DevMode)) == 0 && a.RecentFiles == b.RecentFiles &&
         a.ScriptsEnabled == b.ScriptsEnabled;
}

// True when a temporary file of `name` was left in the folder.
bool TemporaryLeft(const std::filesystem::path& dir, const std::string& name)
{
  for (const auto& entry : std::filesystem::directory_iterator(dir))
  {
    if (entry.path().filename().string().starts_with(name + ".tmp"))
      return true;
  }
  return false;
}

// Every setting moved away from its default, so a load that restores nothing is caught.
void Scramble(SZorvaneSettings& s)
{
  // Only the plain blocks are filled. The lists are left alone, because overwriting them this way
  // would destroy their internal pointers.
  std::memset(&s.System, 0x11, sizeof(s.System));
  std::memset(&s.Video, 0x11, sizeof(s.Video));
  std::memset(&s.Audio, 0x11, sizeof(s.Audio));
  std::memset(&s.Input, 0x11, sizeof(s.Input));
  std::memset(&s.Network, 0x11, sizeof(s.Network));
  std::memset(&s.DevMode, 0x11, sizeof(s.DevMode));
}
} // namespace

TEST_F(ConfigTest, DefaultsSurviveSaveAndLoad)
{
  Config_LoadMainFile();
  // The second name has a two-byte UTF-8 character and U+1F600, which takes a surrogate pair in
  // UTF-16 and four bytes in UTF-8, so both conversions are covered.
  g_Settings.RecentFiles = {u"/games/a.zorhard", u"/games/\u00e9\U0001F600.zorhard"};
  g_Settings.ScriptsEnabled = {u"overlay"};
  SZorvaneSettings expected = g_Settings;
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));

  Scramble(g_Settings);
  g_Settings.RecentFiles.clear();
  Config_Release();
  Config_LoadMainFile();
  Config_LoadApply(*Config_GetCurrent(), true);
  // AppIntro is held in memory only, and the reserved device word is never stored.
  expected.DevMode.AppIntro = g_Settings.DevMode.AppIntro;
  for (int i = 0; i < kConfigDeviceCount; ++i)
    expected.Input.Devices[i].Reserved = g_Settings.Input.Devices[i].Reserved;
  EXPECT_TRUE(SameBlocks(expected, g_Settings));
  EXPECT_TRUE(std::filesystem::exists(PathOf("HarrowquillConfig.zorvcfg")));
  EXPECT_FALSE(TemporaryLeft(m_dir, "HarrowquillConfig.zorvcfg"));
}

TEST_F(ConfigTest, SavedFileIsPrettyWithFourSpacesAndTableOrder)
{
  Config_LoadMainFile();
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string text = ReadText("HarrowquillConfig.zorvcfg");
  EXPECT_EQ(0u, text.find("{\n    \"ZorvaneConfig\": {\n        \"System\": {\n            \"FFSpeed\": 0,"));
  // Devices follow the input keys, the two versions close the section.
  EXPECT_LT(text.find("\"AutoConflictResDisabled\""), text.find("\"Device0\""));
  EXPECT_LT(text.find("\"Device15\""), text.find("\"InputVer\": 2"));
  EXPECT_LT(text.find("\"InputVer\""), text.find("\"InputPluginVer\""));
  EXPECT_EQ(std::string::npos, text.find("AppIntro"));
}

TEST_F(ConfigTest, FloatIsStoredWithTheDigitsOfItsDouble)
{
  Config_LoadMainFile();
  g_Settings.Video.ContentScale = 0.1f;
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  // 0.1f widened to double is 0.10000000149011612; narrowing that text again gives the same float,
  // so the value does not drift over saves and loads.
  EXPECT_NE(std::string::npos, ReadText("HarrowquillConfig.zorvcfg").find("\"ContentScale\": 0.10000000149011612"));
  g_Settings.Video.ContentScale = 3;
  Config_LoadMainFile();
  EXPECT_EQ(0.1f, g_Settings.Video.ContentScale);
}

TEST_F(ConfigTest, UnparsableFileIsReportedAndKeptAsBad)
{
  struct Case
  {
    const char* name;
    const char* text;
    bool parseError;
  };
  static constexpr Case kCases[] = {
      {"trailing comma", "{\"ZorvaneConfig\": {\"Video\": {\"VSync\": 0,}}}", true},
      {"comment", "{\"ZorvaneConfig\": {} /* note */}", true},
      {"no root object", "{}", false},
      {"root not an object", "{\"ZorvaneConfig\": 5}", false},
      {"array", "[1, 2]", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_TestLog.clear();
    // A copy from the case before could otherwise be mistaken for the one this case has to
    // produce.
    std::filesystem::remove(PathOf("HarrowquillConfig.zorvcfg.bad"));
    WriteText("HarrowquillConfig.zorvcfg", c.text);
    // The default is 1, so a 0 after the load shows that the failed load did not reset the
    // settings.
    g_Settings.Video.VSync = 0;
    Config_LoadMainFile();
    if (c.parseError)
    {
      // The code and offset come from rapidjson itself, run on the same text, so the test does not
      // fix its numbers.
      rapidjson::Document d;
      d.Parse(c.text);
      const std::string expected = "2:Error parsing config: Error " + std::to_string(d.GetParseError()) +
                                   " at offset " + std::to_string(d.GetErrorOffset()) + "\n";
      EXPECT_TRUE(Logged(expected)) << expected;
    }
    else
      EXPECT_TRUE(Logged("2:Invalid configuration file."));
    EXPECT_EQ(0, g_Settings.Video.VSync); // the settings in force stay
    // After the save the unreadable text is found under .bad, while the main name holds the
    // settings in force.
    ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
    EXPECT_EQ(c.text, ReadText("HarrowquillConfig.zorvcfg.bad"));
    EXPECT_NE(std::string::npos, ReadText("HarrowquillConfig.zorvcfg").find("\"VSync\": 0"));
  }
}

TEST_F(ConfigTest, ByteOrderMarkIsSkipped)
{
  // EF BB BF is the UTF-8 byte order mark. A VSync of 0 differs from the default of 1, so it shows
  // that the text after the mark was read.
  WriteText("HarrowquillConfig.zorvcfg", "\xEF\xBB\xBF{\"ZorvaneConfig\": {\"Video\": {\"VSync\": 0}}}");
  Config_LoadMainFile();
  EXPECT_EQ(0, g_Settings.Video.VSync);
  EXPECT_TRUE(g_TestLog.empty());
}

TEST_F(ConfigTest, DeepNestingIsRefusedWithoutCrashing)
{
  // 100000 arrays inside each other. A parser that calls itself for each level could run out of
  // stack here; the file has to be refused with a message, and saving must still work afterwards.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  WriteText("HarrowquillConfig.zorvcfg", "{\"ZorvaneConfig\": {\"X\": " + deep + "}}");
  Config_LoadMainFile();
  EXPECT_TRUE(Logged("2:Invalid configuration file."));
  EXPECT_TRUE(Config_Save(*Config_GetCurrent()));
}

TEST_F(ConfigTest, OversizedFileIsNotRead)
{
  // Spaces after the JSON are valid, so the text would parse; only its size, the limit plus the
  // object before the spaces, is the reason to refuse it. VSync therefore keeps its default of 1.
  WriteText("HarrowquillConfig.zorvcfg",
            "{\"ZorvaneConfig\": {\"Video\": {\"VSync\": 0}}}" + std::string(kConfigMaxFileBytes, ' '));
  Config_LoadMainFile();
  EXPECT_EQ(1, g_Settings.Video.VSync);
  EXPECT_TRUE(Logged("could not be read"));
}

TEST_F(ConfigTest, MissingFileGivesEmptyDocumentSilently)
{
  // A first start has no file, which is normal: the document exists, the defaults hold and nothing
  // is logged.
  Config_LoadMainFile();
  ASSERT_NE(nullptr, Config_GetCurrent());
  EXPECT_TRUE(g_TestLog.empty());
  EXPECT_EQ(1, g_Settings.Video.DispVer);
}

TEST_F(ConfigTest, SaveFailureIsReportedAndLeavesTheTargetAlone)
{
  // A folder that is not empty stands where the file should go, so the file cannot take its place.
  // No temporary file may remain after the failed save.
  std::filesystem::create_directories(PathOf("taken.zorvcfg/inner"));
  CZorvaneConfig config;
  config.path = Path16("taken.zorvcfg");
  EXPECT_FALSE(Config_Save(config));
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("taken.zorvcfg/inner")));
  EXPECT_FALSE(TemporaryLeft(m_dir, "taken.zorvcfg"));
  // Here the parent folder is missing, so no file can be created beside the target either.
  config.path = Path16("missing/folder/x.zorvcfg");
  EXPECT_FALSE(Config_Save(config));
}

TEST_F(ConfigTest, StringRingReusesTheFirstBufferAfter256Calls)
{
  Config_LoadMainFile();
  SConfigDocument* doc = Config_GetCurrent()->document.get();
  Config_SetString(doc, "StringsPath", u"strings_en.txt");
  const char16_t* first = nullptr;
  const char16_t* second = nullptr;
  ASSERT_TRUE(Config_GetString(&first, doc, "StringsPath", nullptr));
  ASSERT_TRUE(Config_GetString(&second, doc, "StringsPath", nullptr));
  EXPECT_NE(first, second);
  const char16_t* last = nullptr;
  // Two calls came before and this loop makes 255 more, 257 in all. The 257th returns the buffer
  // of the first, so a returned pointer keeps its text for the next 255 calls only.
  for (int i = 2; i < 257; ++i)
    ASSERT_TRUE(Config_GetString(&last, doc, "StringsPath", nullptr));
  EXPECT_EQ(first, last);
  EXPECT_EQ(std::u16string(u"strings_en.txt"), last);
}

TEST_F(ConfigTest, GetStringDefaultsAndBadText)
{
  Config_LoadMainFile();
  SConfigDocument* doc = Config_GetCurrent()->document.get();
  const char16_t* text = nullptr;
  // With neither a stored value nor a default the answer is false; without a document it is false
  // even when a default is given.
  EXPECT_FALSE(Config_GetString(&text, doc, "VRLens", nullptr));
  ASSERT_TRUE(Config_GetString(&text, doc, "VideoPlugin", u"Zorvane_Video_OpenGL_Multi"));
  EXPECT_EQ(std::u16string(u"Zorvane_Video_OpenGL_Multi"), text);
  ASSERT_TRUE(Config_GetString(&text, doc, "VideoPlugin", u"Other"));
  EXPECT_EQ(std::u16string(u"Zorvane_Video_OpenGL_Multi"), text); // the default was remembered
  EXPECT_FALSE(Config_GetString(&text, nullptr, "VideoPlugin", u"x"));

  // C3 starts a two-byte character and "(" cannot continue it. Set as raw UTF-8, the text enters
  // the document unconverted and the error appears when it is read.
  Config_SetStringIn(doc, "ROMPath", "bad\xC3(", nullptr);
  EXPECT_FALSE(Config_GetString(&text, doc, "ROMPath", nullptr));
  EXPECT_TRUE(Logged("2:UTF-8 to UTF-16 encoding error."));

  // D800 is a high surrogate with no low one after it. The failed conversion leaves an empty text
  // in the document, so the read below succeeds and gives an empty string rather than false.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  Config_SetString(doc, "ScreenEffect", lone);
  EXPECT_TRUE(Logged("2:UTF-16 to UTF-8 encoding error."));
  ASSERT_TRUE(Config_GetString(&text, doc, "ScreenEffect", nullptr));
  EXPECT_EQ(std::u16string(), text);
}

// The replaced value must stay between its neighbours, so a saved file keeps the order it was
// written in. Members the program does not know, inside and outside the root object, are carried
// along.
TEST_F(ConfigTest, ReplacedMemberKeepsItsPlaceAndUnknownRootMembersSurvive)
{
  WriteText("HarrowquillConfig.zorvcfg",
            R"({"ZorvaneConfig": {"Alpha": 1, "VideoPlugin": "A", "Omega": {"keep": [1, 2]}}, "Other": 3})");
  Config_LoadMainFile();
  Config_SetString(Config_GetCurrent()->document.get(), "VideoPlugin", u"B");
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string text = ReadText("HarrowquillConfig.zorvcfg");
  const size_t alpha = text.find("\"Alpha\"");
  const size_t video = text.find("\"VideoPlugin\": \"B\"");
  const size_t omega = text.find("\"Omega\"");
  ASSERT_NE(std::string::npos, video);
  EXPECT_LT(alpha, video);
  EXPECT_LT(video, omega);
  EXPECT_NE(std::string::npos, text.find("\"Other\": 3"));
}

TEST_F(ConfigTest, ConfigPathFromTheCommandLine)
{
  struct Case
  {
    const char* name;
    std::u16string text;
    bool absolute;
    std::string expected;
  };
  const std::string dir = m_dir.string();
  // Widens each byte to one unit, which is right only while the folder's path is ASCII.
  const std::u16string dir16(dir.begin(), dir.end());
  // An extension counts only in the last part of the path, and only .zorvcfg, in upper or lower
  // case, is accepted as it stands: my.cfg becomes my.cfg.zorvcfg and the dot in v1.0 is ignored.
  const Case cases[] = {
      {"plain name", u"Alt", false, "/Alt.zorvcfg"},
      {"other extension", u"my.cfg", false, "/my.cfg.zorvcfg"},
      {"extension in any case", dir16 + u"/Cap.ZORVCFG", true, "/Cap.ZORVCFG"},
      {"dot in a folder only", dir16 + u"/v1.0/conf", true, "/v1.0/conf.zorvcfg"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SConfigCommandLine cmd;
    cmd.cfgPath = c.text;
    cmd.cfgPathAbsolute = c.absolute;
    Config_SetCommandLine(cmd);
    Config_LoadMainFile();
    const std::u16string expected16 = dir16 + std::u16string(c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected16, Config_GetCurrent()->path);
  }
}

TEST_F(ConfigTest, NewConfigPathStartsAsCopyOfTheDefaultFile)
{
  const std::string main = R"({"ZorvaneConfig": {"Video": {"VSync": 0}}})";
  WriteText("HarrowquillConfig.zorvcfg", main);
  SConfigCommandLine cmd;
  cmd.cfgPath = u"Second";
  Config_SetCommandLine(cmd);
  Config_LoadMainFile();
  EXPECT_EQ(main, ReadText("Second.zorvcfg"));
  EXPECT_EQ(0, g_Settings.Video.VSync);

  // An existing file at the chosen path is not replaced.
  WriteText("Third.zorvcfg", R"({"ZorvaneConfig": {}})");
  cmd.cfgPath = u"Third";
  Config_SetCommandLine(cmd);
  Config_LoadMainFile();
  EXPECT_EQ(R"({"ZorvaneConfig": {}})", ReadText("Third.zorvcfg"));
}

// The bad bytes cover different faults: FF, FE, F8 and F5 never occur in UTF-8, C0 80 is an
// overlong zero and ED A0 80 an encoded surrogate.
TEST_F(ConfigTest, TextThatIsNotUtf8IsDroppedWithAWarningAndNeverSaved)
{
  // Each bad string in its own place: a setting, a root string, unknown members (by value and by
  // name, nested too), list and array elements, a member outside "ZorvaneConfig".
  WriteText("HarrowquillConfig.zorvcfg", "{\"ZorvaneConfig\": {\"Network\": {\"NetName\": \"ab\xFF\"},"
                                         " \"VideoPlugin\": \"V\xC0\x80\", \"Note\": \"x\xED\xA0\x80\","
                                         " \"Bad\xFEName\": 1, \"Keep\": \"ok \xC3\xA9\","
                                         " \"Deep\": {\"Inner\": [\"y\xFF\", \"z\", {\"k\xF8\": 2}]},"
                                         " \"RecentFiles\": [\"a\", \"b\xFF\", \"c\"]},"
                                         " \"Outside\": \"\xF5\"}");
  Config_LoadMainFile();
  Config_LoadApply(*Config_GetCurrent(), true);
  EXPECT_EQ(std::u16string(u"ZorPlayer"), std::u16string(g_Settings.Network.NetName));
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"c"}), g_Settings.RecentFiles);
  const char16_t* text = nullptr;
  SConfigDocument* doc = Config_GetCurrent()->document.get();
  ASSERT_TRUE(Config_GetString(&text, doc, "VideoPlugin", u"Zorvane_Video_OpenGL_Multi"));
  EXPECT_EQ(std::u16string(u"Zorvane_Video_OpenGL_Multi"), text); // the default, as for a missing key
  int warnings = 0;
  for (const std::string& line : g_TestLog)
    warnings += line.starts_with("1:") && line.find("not valid UTF-8") != std::string::npos;
  // One for each bad string: NetName, VideoPlugin, Note, the bad name, two in Inner, one in
  // RecentFiles and Outside.
  EXPECT_EQ(8, warnings);
  EXPECT_TRUE(Logged("1:The value ZorvaneConfig/Network/NetName is not valid UTF-8"));
  EXPECT_TRUE(Logged("1:An element of ZorvaneConfig/Deep/Inner is not valid UTF-8"));

  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string saved = ReadText("HarrowquillConfig.zorvcfg");
  rapidjson::Document reread;
  // rapidjson does not check the encoding of its input unless this flag is set, so a plain parse
  // would let bad bytes through.
  reread.Parse<rapidjson::kParseValidateEncodingFlag>(saved.c_str(), saved.size());
  ASSERT_FALSE(reread.HasParseError()) << reread.GetErrorOffset();
  const rapidjson::Value& root = reread["ZorvaneConfig"];
  EXPECT_STREQ("ok \xC3\xA9", root["Keep"].GetString());
  EXPECT_FALSE(root.HasMember("Note"));
  // Inner loses the element that starts with "y" and keeps two of its three; the object stays, but
  // without its only member.
  ASSERT_EQ(2u, root["Deep"]["Inner"].Size());
  EXPECT_STREQ("z", root["Deep"]["Inner"][0].GetString());
  EXPECT_EQ(0u, root["Deep"]["Inner"][1].MemberCount());
  EXPECT_FALSE(reread.HasMember("Outside"));
}

TEST_F(ConfigTest, WarningsAboutBadTextStopAfterSixtyFour)
{
  std::string list;
  // Each element is its number followed by FF, which makes 1000 bad strings; 64 are named one by
  // one and the other 936 are summed up in one line.
  for (int i = 0; i < 1000; ++i)
    list += (i ? ", \"" : "\"") + std::to_string(i) + "\xFF\"";
  WriteText("HarrowquillConfig.zorvcfg", "{\"ZorvaneConfig\": {\"RecentFiles\": [" + list + ", \"kept\"]}}");
  Config_LoadMainFile();
  EXPECT_EQ(std::vector<std::u16string>{u"kept"}, g_Settings.RecentFiles);
  int warnings = 0;
  for (const std::string& line : g_TestLog)
    warnings += line.starts_with("1:An element of");
  EXPECT_EQ(64, warnings);
  EXPECT_TRUE(Logged("1:936 more configuration members that were not valid UTF-8 were dropped.\n"));
}

TEST_F(ConfigTest, OverridesFollowTheKindOfTheStoredValue)
{
  WriteText("HarrowquillConfig.zorvcfg", R"({"ZorvaneConfig": {"Flag": false, "StringsPath": "a.txt",
      "System": {"FFSpeed": 0}, "Video": {"VSync": 1, "ContentScale": 1.0, "DisplayWidth": 800}}})");
  SConfigCommandLine cmd;
  // Each entry is name, value, section. A refused entry leaves what stands, so ContentScale stays
  // 2.5 after "1e999", which is too large for a double, and StringsPath stays b.txt after the text
  // with the bad byte.
  cmd.overrides = {
      {"FFSpeed", "2", "System"},        {"VSync", "true", "Video"},         {"ContentScale", "2.5", "Video"},
      {"Flag", "Enabled", ""},           {"StringsPath", "b.txt", ""},       {"FFSpeedd", "1", "System"},
      {"DisplayWidth", "wide", "Video"}, {"ContentScale", "1e999", "Video"}, {"FFSpeed", "3", "NoSuchSection"},
      {"StringsPath", "c\xFF.txt", ""},
  };
  Config_SetCommandLine(cmd);
  Config_LoadMainFile();
  const rapidjson::Value& root = *Config_GetCurrent()->document->root;
  EXPECT_EQ(2, root["System"]["FFSpeed"].GetInt());
  EXPECT_EQ(1, root["Video"]["VSync"].GetInt()); // held as a number: "true" is refused, not read as 0
  EXPECT_EQ(2.5, root["Video"]["ContentScale"].GetDouble());
  EXPECT_TRUE(root["Flag"].IsTrue());
  EXPECT_STREQ("b.txt", root["StringsPath"].GetString());
  EXPECT_EQ(800, root["Video"]["DisplayWidth"].GetInt());
  EXPECT_TRUE(Logged("2:Invalid config property (or bad category) specified: FFSpeedd\n"));
  EXPECT_TRUE(Logged("2:Invalid value for config property VSync: true\n"));
  EXPECT_TRUE(Logged("2:Invalid value for config property DisplayWidth: wide\n"));
  EXPECT_TRUE(Logged("2:Invalid value for config property ContentScale: 1e999\n"));
  EXPECT_TRUE(Logged("2:Invalid value for config property StringsPath: the text is not valid UTF-8\n"));
  // An unknown section falls back to the root, which has no "FFSpeed".
  EXPECT_TRUE(Logged("2:Invalid config property (or bad category) specified: FFSpeed\n"));

  // The list was used up: a second load applies nothing.
  g_TestLog.clear();
  Config_LoadMainFile();
  EXPECT_FALSE(Logged("Invalid config property"));
}

TEST_F(ConfigTest, OverridesOnFirstStartFindNoKeys)
{
  // An override needs a stored value, whose kind decides how its text is read. With no file the
  // document has none, so both are reported.
  SConfigCommandLine cmd;
  cmd.overrides = {{"VSync", "0", "Video"}, {"StringsPath", "x", ""}};
  Config_SetCommandLine(cmd);
  Config_LoadMainFile();
  EXPECT_TRUE(Logged("specified: VSync\n"));
  EXPECT_TRUE(Logged("specified: StringsPath\n"));
}

TEST_F(ConfigTest, ScreenEffectOptionsCanBeRemoved)
{
  WriteText("HarrowquillConfig.zorvcfg",
            R"({"ZorvaneConfig": {"A": 1, "ScreenEffectOptions": [{"Name": "X"}], "B": 2}})");
  Config_LoadMainFile();
  // Only the one member goes: its neighbours stay in order and the save does not put it back.
  Config_RemoveScreenEffectOptions(*Config_GetCurrent());
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string text = ReadText("HarrowquillConfig.zorvcfg");
  EXPECT_EQ(std::string::npos, text.find("ScreenEffectOptions"));
  EXPECT_LT(text.find("\"A\""), text.find("\"B\""));
}
