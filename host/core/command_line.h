// The command line: the tokenizer that makes the argument vector (element 0 is the content path),
// the option table and the values it sets, which the rest of the host reads.
#pragma once

#include "host/config/config.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Longest argument kept, in UTF-16 units; the rest of a longer one is dropped.
inline constexpr size_t kCmdMaxArgUnits = 4095;
/// Connect address capacity in units, terminator included: a longer address is cut to 127.
inline constexpr size_t kCmdConnectAddressUnits = 128;

/// Values the options set. Written only by Host_ParseCommandLine (main thread, before other
/// threads exist); read anywhere afterwards.
struct SCommandLineValues
{
  // Reset at each parse.
  bool playMovie = false;
  bool exitAfterPlayback = false;
  bool useTcp = false;
  uint64_t steamSession = 0;
  bool steamJoin = false;
  bool steamHasPassword = false;
  int32_t steamNetMode = 0;
  // Kept across parses.
  bool fullSpeed = false;
  uint32_t forcedWidth = 0;
  uint32_t forcedHeight = 0;
  int32_t windowX = 0;
  int32_t windowY = 0;
  bool windowPosGiven = false;
  SConfigCommandLine config; ///< -cfgpath, -cfgpathabs and the -setcfgprop overrides
  bool borderless = false;
  bool alwaysOnTop = false;
  uint8_t forceCompat = 0;
  bool forceGpuSync = false;
  uint8_t noCalibDelay = 0;
  bool localData = false;
  bool devMode = false;
  bool noDeviceChange = false;
  bool fullDeviceRefresh = false;
  bool backgroundInput = false;
  uint32_t audioCaptureIndex = 0;
  uint32_t physicalDriveIndex = 0;
  std::u16string connectAddress; ///< at most kCmdConnectAddressUnits - 1 units
  bool addressGiven = false;
  uint32_t netPort = 0;
  bool portGiven = false;
  int32_t netMax = -1; ///< -1: not given
  double netLoadDelay = 200;
  double netPclDelay = 0;
  bool registerUri = false;
  float menuNodeScale = 1.25f;
  float menuNodeX = 0;
  float menuNodeY = 0;
  bool menuPlacementGiven = false;
  float outputScale = 1.0f;
  bool loggingToFile = false;
  bool loggingEnabled = false;
  bool steamDebug = false;
  bool rebuildScriptRuntime = false;
  bool checkScriptRuntime = false;
  std::shared_ptr<std::vector<uint8_t>> hrirData; ///< -hrir file, null when none
  bool noMenuBackground = false;
  bool singleInstance = false;
};

extern SCommandLineValues g_CmdLine;
/// Requested netplay mode (0 none, 1 host, 2 client); other threads read it.
extern std::atomic<int32_t> g_RequestedNetMode;

/// Which options a parse accepts: the whole table, or only the "-steam_*" options (a launch string
/// that came from outside).
enum class ECmdChannel
{
  Full,
  SteamLaunch,
};

/// Replaces the argument vector with the arguments of `text` (null or empty: no arguments).
void Host_TokenizeCommandLine(const char16_t* text);
/// Replaces the argument vector with `args` as the system gave them (each cut to 4095 units).
void Host_SetArgumentVector(std::vector<std::u16string> args);
const std::vector<std::u16string>& Host_GetArgumentVector();

/// Reads the options of the argument vector. False: this process handed its content to a running
/// instance (or found one and had none to hand) and must stop without a message.
bool Host_ParseCommandLine(ECmdChannel channel = ECmdChannel::Full);

/// Puts every value back to its state at process start (tests; a new start-up in one process).
void Host_ResetCommandLine();
