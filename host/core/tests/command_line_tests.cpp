// The tokenizer and the option table.
#include "host/core/command_line.h"
#include "host/core/tests/startup_test_support.h"

#include "host/config/config_settings.h"
#include "host/audio/audio_mixer.h"
#include "host/audio/spatial.h"
#include "base/utf.h"

#include <fstream>

namespace
{

using Args = std::vector<std::u16string>;

// A quote is special only where an argument starts. Inside one it is an ordinary character, so
// `ab"c d"` still splits at the space into `ab"c` and `d"`. A closing quote ends its argument even
// with no separator after it, so `"a""b"` gives two elements.
TEST(TokenizerTest, SplitsQuotesAndSeparators)
{
  struct Case
  {
    const char* name;
    const char16_t* text;
    Args expected;
  };
  // A pair of quotes with nothing between gives one empty element, while empty text gives none.
  // The difference matters because the option parser takes the first element as the content, so an
  // empty one still holds that place.
  const Case cases[] = {
      {"null", nullptr, {}},
      {"empty", u"", {}},
      {"only separators", u" \t\r\n ", {}},
      {"two spaces between", u"game.rom  -fullspeed", {u"game.rom", u"-fullspeed"}},
      {"quoted with a space", u"\"my game.rom\" -devmode", {u"my game.rom", u"-devmode"}},
      {"empty quoted", u"\"\"", {u""}},
      {"quote inside an argument", u"ab\"c d\"", {u"ab\"c", u"d\""}},
      {"unterminated quote", u"x \"rest of it", {u"x", u"rest of it"}},
      {"quote right after a quoted argument", u"\"a\"\"b\"", {u"a", u"b"}},
      {"tab, LF and CR separate", u"a\tb\nc\rd", {u"a", u"b", u"c", u"d"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each call replaces the whole argument vector, so the cases need no reset between them.
    Host_TokenizeCommandLine(c.text);
    EXPECT_EQ(Host_GetArgumentVector(), c.expected);
  }
}

// The units past the limit are dropped, not carried into a further element: of 5000 units the last
// 905 vanish, and the vector holds two elements, not three.
TEST(TokenizerTest, LongArgumentKeepsItsFirst4095Units)
{
  std::u16string text(5000, u'x');
  text += u" next";
  Host_TokenizeCommandLine(text.c_str());
  ASSERT_EQ(Host_GetArgumentVector().size(), 2u);
  EXPECT_EQ(Host_GetArgumentVector()[0], std::u16string(4095, u'x'));
  EXPECT_EQ(Host_GetArgumentVector()[1], u"next");
}

class CommandLineTest : public CStartupTest
{
protected:
  // Tokenises into the program's shared argument vector and then parses that vector, as start-up
  // does. Nothing is reset first, so values from an earlier Parse in the same test can still be
  // set.
  bool Parse(const char16_t* text, ECmdChannel channel = ECmdChannel::Full)
  {
    Host_TokenizeCommandLine(text);
    return Host_ParseCommandLine(channel);
  }
};

TEST_F(CommandLineTest, OptionsSetTheirValues)
{
  struct Case
  {
    const char* name;
    const char16_t* text;
    bool (*check)();
  };
  // Each text starts with `rom` because parsing of options begins at the second element. The
  // checks are lambdas without captures, which convert to plain function pointers, so they can
  // look only at global state. In the number case, 0x280 is 2*256 + 8*16 = 640.
  const Case cases[] = {
      {"first element is content even when it looks like an option", u"-fullspeed",
       [] { return !g_CmdLine.fullSpeed; }},
      {"flag", u"rom -fullspeed -devmode -nodevicechange",
       [] { return g_CmdLine.fullSpeed && g_CmdLine.devMode && g_CmdLine.noDeviceChange; }},
      {"options are case-sensitive", u"rom -FULLSPEED", [] { return !g_CmdLine.fullSpeed; }},
      {"numbers in hex and decimal", u"rom -forcewidth 0x280 -forceheight 480",
       [] { return g_CmdLine.forcedWidth == 640 && g_CmdLine.forcedHeight == 480; }},
      {"missing argument sets nothing", u"rom -forcewidth", [] { return g_CmdLine.forcedWidth == 0; }},
      {"decimal with sign", u"rom -windowx -20 -windowy 30",
       [] { return g_CmdLine.windowX == -20 && g_CmdLine.windowY == 30 && g_CmdLine.windowPosGiven; }},
      {"config path", u"rom -cfgpath my.zorvcfg",
       [] { return g_CmdLine.config.cfgPath == u"my.zorvcfg" && !g_CmdLine.config.cfgPathAbsolute; }},
      {"absolute config path", u"rom -cfgpathabs /x/y.zorvcfg",
       [] { return g_CmdLine.config.cfgPath == u"/x/y.zorvcfg" && g_CmdLine.config.cfgPathAbsolute; }},
      {"config overrides in order", u"rom -setcfgprop VSync 0 -setcfgpropcat Key 5 Video",
       []
       {
         // Overrides are kept as a list in command-line order. The form without a section leaves
         // `section` empty, and the values stay text here.
         const auto& o = g_CmdLine.config.overrides;
         return o.size() == 2 && o[0].key == "VSync" && o[0].value == "0" && o[0].section.empty() &&
                o[1].key == "Key" && o[1].value == "5" && o[1].section == "Video";
       }},
      {"host netplay", u"rom -netlisten -netport 7000",
       [] { return sNetModeRequested.load() == 1 && g_CmdLine.netPort == 7000 && g_CmdLine.portGiven; }},
      {"join netplay", u"rom -netconnect 10.0.0.1:7000",
       [] {
         return sNetModeRequested.load() == 2 && g_CmdLine.connectAddress == u"10.0.0.1:7000" &&
                g_CmdLine.addressGiven;
       }},
      {"max clients overwrites the setting", u"rom -netmax 5", [] { return g_Settings.Network.MaxClientCount == 5; }},
      {"floats", u"rom -menunodescale 1.5 -uiscale 2",
       [] { return g_CmdLine.menuNodeScale == 1.5f && g_CmdLine.menuPlacementGiven && g_CmdLine.outputScale == 2; }},
      {"a float that is not a number keeps the value", u"rom -uiscale abc",
       [] { return g_CmdLine.outputScale == 1.0f; }},
      {"steam options", u"rom -steam_connect 18446744073709551615 -steam_haspw -steam_netmode 2",
       []
       {
         // The session number needs the full unsigned 64-bit range: 18446744073709551615 is 2^64 -
         // 1, which a signed or floating-point conversion would not keep.
         return g_CmdLine.steamSession == UINT64_MAX && g_CmdLine.steamJoin && g_CmdLine.steamHasPassword &&
                g_CmdLine.steamNetMode == 2;
       }},
      {"unknown options are skipped", u"rom -what -nomenubg", [] { return g_CmdLine.noMenuBackground; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Most options keep their value from parse to parse, so without this reset a case could pass
    // on what an earlier one had set.
    Host_ResetCommandLine();
    // Options such as `-netmax` write straight into g_Settings, which the settings' defaults have
    // to restore separately.
    Config_GetDefaultSettings(g_Settings);
    // Parsing succeeds even for an unknown option, a missing argument or a bad number. Such input
    // is passed over and does not fail the start.
    EXPECT_TRUE(Parse(c.text));
    EXPECT_TRUE(c.check());
  }
}

// A long address is shortened, not refused: of 300 units the first 127 stay.
TEST_F(CommandLineTest, ConnectAddressIsCutTo127Units)
{
  std::u16string text = u"rom -netconnect " + std::u16string(300, u'a');
  Parse(text.c_str());
  EXPECT_EQ(g_CmdLine.connectAddress, std::u16string(127, u'a'));
}

// Here `-setcfgprop` needs two elements after it and finds one. It then consumes nothing, so
// `-fullspeed` is still read as an option of its own and no half-filled override is stored.
TEST_F(CommandLineTest, SetCfgPropWithTooFewArgumentsWarnsAndGoesOn)
{
  Parse(u"rom -setcfgprop -fullspeed");
  EXPECT_TRUE(Logged("setcfgprop requires 2 arguments."));
  EXPECT_TRUE(g_CmdLine.fullSpeed) << "the element after the option is tested as an option";
  EXPECT_TRUE(g_CmdLine.config.overrides.empty());
  // The three elements needed are key, value and section, and only two are given. The warning says
  // "setcfgprop" for this option too, so the number is what tells the two messages apart.
  Parse(u"rom -setcfgpropcat a b");
  EXPECT_TRUE(Logged("setcfgprop requires 3 arguments."));
}

TEST_F(CommandLineTest, PerParseValuesResetOthersStay)
{
  Parse(u"rom -playmovie -nettcp -devmode");
  ASSERT_TRUE(g_CmdLine.playMovie && g_CmdLine.useTcp && g_CmdLine.devMode);
  // No Host_ResetCommandLine comes between the two parses, so it is the second parse itself that
  // clears `playMovie` and `useTcp`, while `devMode` lasts until a reset.
  Parse(u"rom");
  EXPECT_FALSE(g_CmdLine.playMovie);
  EXPECT_FALSE(g_CmdLine.useTcp);
  EXPECT_TRUE(g_CmdLine.devMode);
}

// The same text on the full channel would set the config path and local data and try the archive.
// On the SteamLaunch channel only the `-steam_` option takes effect.
TEST_F(CommandLineTest, LaunchStringFromOutsideTakesOnlySteamOptions)
{
  Parse(u"rom -steam_haspw -cfgpathabs /etc/evil -mountarc /tmp/x.zarc -localdata", ECmdChannel::SteamLaunch);
  EXPECT_TRUE(g_CmdLine.steamHasPassword);
  EXPECT_TRUE(g_CmdLine.config.cfgPath.empty());
  EXPECT_FALSE(g_CmdLine.localData);
  // A mount that is tried on a missing archive logs this message, so its absence shows that the
  // option was skipped before touching the disk.
  EXPECT_FALSE(Logged("Failed to mount archive"));
}

// A failed mount is logged and parsing goes on, since the `-hrir` after it is still reached and
// reports its own failure.
TEST_F(CommandLineTest, MountArcAndHrirReportMissingFiles)
{
  Parse(u"rom -mountarc /nonexistent/a.zarc -hrir /nonexistent/h.bin");
  EXPECT_TRUE(Logged("Failed to mount archive on path: /nonexistent/a.zarc"));
  EXPECT_TRUE(Logged("Failed to load HRIR: /nonexistent/h.bin"));
  EXPECT_EQ(g_CmdLine.hrirData, nullptr);
}

// A one-direction set of one sample, or its first 75 bytes.
std::u16string WriteHrir(const char* name, bool whole)
{
  SAudioIRSetHeader h;
  h.magic = kHrirMagic;
  h.version = kHrirVersion;
  h.length = h.azimuthCount = h.elevationCount = 1;
  h.sampleRate = 48000;
  h.azimuthMax = 360.0f;
  h.elevationMax = 10.0f;
  h.storedSize = h.rawSize = 8;
  std::vector<uint8_t> blob(kHrirHeaderBytes + 8);
  Hrir_WriteHeader(h, blob.data());
  const std::string path = ::testing::TempDir() + name;
  // The counts are tied to the header size: with a 76-byte header, 84 is header plus 8 data bytes,
  // and 75 ends one byte inside the header. The temporary stream is flushed and closed at the end
  // of this statement, before the parser opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), whole ? 84 : 75);
  return Utf_ToUtf16(path);
}

TEST_F(CommandLineTest, HrirFileBecomesTheDefaultSetOrIsRefused)
{
  struct Case
  {
    const char* file;
    bool whole;
    bool kept;
  };
  static constexpr Case kCases[] = {{"zorv_good.hrir", true, true}, {"zorv_short.hrir", false, false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.file);
    // Starts each case with no spatial sets registered, so the count afterwards is exactly what
    // this one file added: 1 when kept, 0 when refused.
    Audio_Shutdown();
    const std::u16string path = WriteHrir(c.file, c.whole);
    Parse((u"rom -hrir " + path).c_str());
    EXPECT_EQ(g_CmdLine.hrirData != nullptr, c.kept);
    // A file that can be read but fails validation logs "Invalid HRIR", unlike a missing one,
    // which logs "Failed to load HRIR".
    EXPECT_EQ(Logged(("Invalid HRIR: " + Utf_ToUtf8(path)).c_str()), !c.kept);
    EXPECT_EQ(Spatial_GetSetCount(), c.kept ? 1u : 0u);
  }
  // The mixer goes down before the set's data is released, and neither is left over for the next
  // test.
  Audio_Shutdown();
  g_CmdLine.hrirData.reset();
}

} // namespace
