// Tokenizing the command line and reading its options.
#include "host/core/command_line.h"

#include "base/utf.h"
#include "host/audio/spatial.h"
#include "host/config/config_settings.h"
#include "host/files/file_object.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"
#include "host/media/host_util.h"
#include "host/core/log.h"
#include "host/core/single_instance.h"

#include <cstdlib>
#include <span>

namespace
{

// The argument vector that the whole file works on. Host_TokenizeCommandLine or
// Host_SetArgumentVector replaces it, then Host_ParseCommandLine walks it from element 1 and lets
// ApplyOption match each element against kOptions. The results land mostly in g_CmdLine, so the
// vector must be filled before a parse.
std::vector<std::u16string> s_args;

bool IsSeparator(char16_t c)
{
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}


// "%f": the value stays as it was when the text is not a number.
void ParseFloat(const std::u16string& text, float* value)
{
  // strtof reads the longest numeric start, so "1.5x" gives 1.5. For "abc" it leaves `end` at the
  // start of the text, which is how a missing number is told from a real 0.
  std::string narrow = Utf_ToUtf8(text);
  char* end = nullptr;
  float parsed = std::strtof(narrow.c_str(), &end);
  if (end != narrow.c_str())
    *value = parsed;
}

// Text that does not start with a number gives 0, and a value too large for 64 bits gives the
// largest one.
uint64_t ParseUnsigned64(const std::u16string& text)
{
  std::string narrow = Utf_ToUtf8(text);
  return std::strtoull(narrow.c_str(), nullptr, 10);
}

using Args = std::span<const std::u16string>;

void LoadHrir(const std::u16string& path)
{
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  // Impulse-response sets are small; 64 MiB bounds a wrong file.
  if (!File_ReadAll(bytes, size, path, uint64_t(64) << 20))
  {
    Log_PrintfW(2, u"Failed to load HRIR: %ls\n", path.c_str());
    return;
  }
  // The buffer has to be in g_CmdLine before the call below, which passes no data of its own. If
  // the set is refused, the buffer is dropped again; a file that could not be read leaves an
  // earlier buffer in place.
  g_CmdLine.hrirData = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  // The host audio takes the buffer as its default set when no set is loaded yet.
  if (Audio_LoadHRIRSet(nullptr, 0, 0) < 0)
  {
    Log_PrintfW(2, u"Invalid HRIR: %ls\n", path.c_str());
    g_CmdLine.hrirData.reset();
  }
}

void SetConfigPath(const std::u16string& path, bool absolute)
{
  g_CmdLine.config.cfgPath = path;
  g_CmdLine.config.cfgPathAbsolute = absolute;
}

// `argCount` is the number of elements taken after the name. `apply` gets a span of exactly that
// length, so it may index a[0] up to a[argCount - 1] without a check; raise the count when a
// function needs another argument.
struct SOption
{
  std::u16string_view name;
  uint32_t argCount;
  void (*apply)(Args args);
};

// Every option, in the order they are tested.
const SOption kOptions[] = {
    {u"-playmovie", 0, [](Args) { g_CmdLine.playMovie = true; }},
    {u"-playbackexit", 0, [](Args) { g_CmdLine.exitAfterPlayback = true; }},
    {u"-fullspeed", 0, [](Args) { g_CmdLine.fullSpeed = true; }},
    {u"-forcewidth", 1, [](Args a) { g_CmdLine.forcedWidth = Host_ParseNumberW(a[0].c_str()); }},
    {u"-forceheight", 1, [](Args a) { g_CmdLine.forcedHeight = Host_ParseNumberW(a[0].c_str()); }},
    {u"-windowx", 1, [](Args a) { g_CmdLine.windowX = Host_ParseDecimalW(a[0]), g_CmdLine.windowPosGiven = true; }},
    {u"-windowy", 1, [](Args a) { g_CmdLine.windowY = Host_ParseDecimalW(a[0]), g_CmdLine.windowPosGiven = true; }},
    {u"-cfgpath", 1, [](Args a) { SetConfigPath(a[0], false); }},
    {u"-cfgpathabs", 1, [](Args a) { SetConfigPath(a[0], true); }},
    {u"-noborder", 0, [](Args) { g_CmdLine.borderless = true; }},
    {u"-alwaystop", 0, [](Args) { g_CmdLine.alwaysOnTop = true; }},
    {u"-forcecompat", 0, [](Args) { g_CmdLine.forceCompat = 1; }},
    {u"-forcegpusync", 0, [](Args) { g_CmdLine.forceGpuSync = true; }},
    {u"-nocalibdelay", 0, [](Args) { g_CmdLine.noCalibDelay = 1; }},
    {u"-localdata", 0, [](Args) { g_CmdLine.localData = true; }},
    {u"-devmode", 0, [](Args) { g_CmdLine.devMode = true; }},
    {u"-nodevicechange", 0, [](Args) { g_CmdLine.noDeviceChange = true; }},
    {u"-fulldevrefresh", 0, [](Args) { g_CmdLine.fullDeviceRefresh = true; }},
    {u"-bginput", 0, [](Args) { g_CmdLine.backgroundInput = true; }},
    {u"-audiocapindex", 1, [](Args a) { g_CmdLine.audioCaptureIndex = Host_ParseNumberW(a[0].c_str()); }},
    {u"-physdevindex", 1, [](Args a) { g_CmdLine.physicalDriveIndex = Host_ParseNumberW(a[0].c_str()); }},
    {u"-setcfgprop", 2,
     [](Args a) {
       g_CmdLine.config.overrides.push_back({Utf_ToUtf8(a[0]), Utf_ToUtf8(a[1]), {}});
     }},
    {u"-setcfgpropcat", 3,
     [](Args a) {
       g_CmdLine.config.overrides.push_back({Utf_ToUtf8(a[0]), Utf_ToUtf8(a[1]), Utf_ToUtf8(a[2])});
     }},
    {u"-netlisten", 0, [](Args) { sNetModeRequested.store(1); }},
    {u"-netconnect", 1,
     [](Args a)
     {
       // A longer address is cut to one unit less than kCmdConnectAddressUnits; a shorter one is
       // kept whole.
       g_CmdLine.connectAddress = a[0].substr(0, kCmdConnectAddressUnits - 1);
       g_CmdLine.addressGiven = true;
       // The same variable is set to 1 by -netlisten, so the later of the two options on the
       // command line wins.
       sNetModeRequested.store(2);
     }},
    {u"-netport", 1, [](Args a) { g_CmdLine.netPort = Host_ParseDecimalW(a[0]), g_CmdLine.portGiven = true; }},
    {u"-netmax", 1, [](Args a) { g_Settings.Network.MaxClientCount = g_CmdLine.netMax = Host_ParseDecimalW(a[0]); }},
    {u"-netloaddelay", 1, [](Args a) { g_CmdLine.netLoadDelay = Host_ParseDecimalW(a[0]); }},
    {u"-netpcldelay", 1, [](Args a) { g_CmdLine.netPclDelay = Host_ParseDecimalW(a[0]); }},
    {u"-nettcp", 0, [](Args) { g_CmdLine.useTcp = true; }},
    {u"-reguri", 0, [](Args) { g_CmdLine.registerUri = true; }},
    {u"-menunodescale", 1,
     [](Args a) { ParseFloat(a[0], &g_CmdLine.menuNodeScale), g_CmdLine.menuPlacementGiven = true; }},
    {u"-menunodex", 1, [](Args a) { ParseFloat(a[0], &g_CmdLine.menuNodeX), g_CmdLine.menuPlacementGiven = true; }},
    {u"-menunodey", 1, [](Args a) { ParseFloat(a[0], &g_CmdLine.menuNodeY), g_CmdLine.menuPlacementGiven = true; }},
    {u"-uiscale", 1, [](Args a) { ParseFloat(a[0], &g_CmdLine.outputScale); }},
    {u"-logging", 0, [](Args) { g_CmdLine.loggingToFile = g_CmdLine.loggingEnabled = true; }},
    {u"-conout", 0,
     [](Args)
     {
       // The sink is set at once, but logging is switched on only at the end of
       // Host_ParseCommandLine, through the flag.
       Log_SetConsoleSink(Log_StdoutConsoleSink);
       g_CmdLine.loggingEnabled = true;
     }},
    {u"-mountarc", 1, [](Args a) { Host_MountArchiveOrLog(a[0]); }},
    {u"-singleinst", 0, [](Args) { g_CmdLine.singleInstance = true; }}, // acted on in Host_ParseCommandLine
    {u"-steam_connect", 1, [](Args a) { g_CmdLine.steamSession = ParseUnsigned64(a[0]), g_CmdLine.steamJoin = true; }},
    {u"-steam_haspw", 0, [](Args) { g_CmdLine.steamHasPassword = true; }},
    {u"-steam_netmode", 1, [](Args a) { g_CmdLine.steamNetMode = Host_ParseDecimalW(a[0]); }},
    {u"-steam_debug", 0, [](Args) { g_CmdLine.steamDebug = true; }},
    {u"-buildvmcrt", 0, [](Args) { g_CmdLine.rebuildScriptRuntime = true; }},
    {u"-hrir", 1, [](Args a) { LoadHrir(a[0]); }},
    {u"-checkvmcrt", 0, [](Args) { g_CmdLine.checkScriptRuntime = true; }},
    {u"-nomenubg", 0, [](Args) { g_CmdLine.noMenuBackground = true; }},
};

// The test is on the prefix alone: a new option named "-steam_..." can be reached from a launch
// string without further change here.
bool AllowedOnChannel(std::u16string_view name, ECmdChannel channel)
{
  return channel == ECmdChannel::Full || name.starts_with(u"-steam_");
}

// Applies the option at args[i]; returns the index of the next element to test.
size_t ApplyOption(size_t i, ECmdChannel channel)
{
  for (const SOption& option : kOptions)
  {
    // Names must match exactly, including case. An element that matches no option is skipped
    // without a message.
    if (s_args[i] != option.name)
      continue;
    // Only the name is skipped, so its arguments are tested as options next. From a launch string,
    // "-netport 5" steps to "5", which matches nothing.
    if (!AllowedOnChannel(option.name, channel))
      return i + 1;
    // The last argument would be at i + argCount, which must be inside the vector. With 5
    // elements, a one-argument option at index 4 gives 4 + 1 >= 5 and is dropped, while at index 3
    // it is applied.
    if (i + option.argCount >= s_args.size())
    {
      if (option.name == u"-setcfgprop")
        Log_Printf(1, "setcfgprop requires 2 arguments.\n");
      else if (option.name == u"-setcfgpropcat")
        Log_Printf(1, "setcfgprop requires 3 arguments.\n");
      return i + 1;
    }
    // Arguments are taken as they stand, even when they look like options: "-cfgpath -fullspeed"
    // sets the path to "-fullspeed".
    option.apply(Args(s_args).subspan(i + 1, option.argCount));
    return i + 1 + option.argCount;
  }
  return i + 1;
}

} // namespace

// Splits at separators, except inside an argument that begins with a quote. A quote further in is
// an ordinary character, so `-a="b c"` becomes `-a="b` and `c"`. There is no escape character, and
// an unclosed quote runs to the end of the text.
void Host_TokenizeCommandLine(const char16_t* text)
{
  s_args.clear();
  if (text == nullptr)
    return;
  const char16_t* p = text;
  while (true)
  {
    while (*p != 0 && IsSeparator(*p))
      ++p;
    if (*p == 0)
      return;
    std::u16string arg;
    bool quoted = *p == u'"';
    if (quoted)
      ++p;
    while (*p != 0 && (quoted ? *p != u'"' : !IsSeparator(*p)))
    {
      // Units over the limit are still consumed, so the tail of a long argument does not turn into
      // a new one.
      if (arg.size() < kCmdMaxArgUnits)
        arg.push_back(*p);
      ++p;
    }
    // At the end of the text `p` must stay on the terminating zero, or the outer loop would read
    // past it.
    if (*p != 0)
      ++p; // the closing quote or the separator
    // An empty pair of quotes is kept as an empty argument, which lets element 0 be blank while
    // options follow.
    s_args.push_back(std::move(arg));
  }
}

void Host_SetArgumentVector(std::vector<std::u16string> args)
{
  for (std::u16string& arg : args)
  {
    if (arg.size() > kCmdMaxArgUnits)
      arg.resize(kCmdMaxArgUnits);
  }
  s_args = std::move(args);
}

// Returns the live vector, not a copy: the next tokenize, set or reset changes what the caller
// sees.
const std::vector<std::u16string>& Host_GetArgumentVector()
{
  return s_args;
}

// Only the values cleared at the top start afresh. The others keep what an earlier parse set, so a
// later launch string adds to the first command line. With fewer than two elements no option is
// read and the result is true.
bool Host_ParseCommandLine(ECmdChannel channel)
{
  g_CmdLine.playMovie = false;
  g_CmdLine.exitAfterPlayback = false;
  g_CmdLine.useTcp = false;
  g_CmdLine.steamSession = 0;
  g_CmdLine.steamJoin = false;
  g_CmdLine.steamHasPassword = false;
  g_CmdLine.steamNetMode = 0;
  bool goOn = true;
  for (size_t i = 1; i < s_args.size() && goOn;)
  {
    // Noted before ApplyOption moves `i` on. A "-singleinst" that was taken as another option's
    // argument is never seen here.
    bool singleInstance = s_args[i] == u"-singleinst";
    i = ApplyOption(i, channel);
    // A second instance stops here: the options after it are not applied.
    if (singleInstance && channel == ECmdChannel::Full)
      goOn = SingleInstance_Claim(s_args[0]);
  }
  // Done after the loop, so it also applies when a second instance stops early.
  if (g_CmdLine.loggingEnabled)
    Log_SetEnabled(true, g_CmdLine.loggingToFile);
  return goOn;
}

void Host_ResetCommandLine()
{
  g_CmdLine = SCommandLineValues{};
  // The requested network mode lives outside the g_CmdLine record and needs its own reset.
  sNetModeRequested.store(0);
  s_args.clear();
}
