// The process-wide records the start-up fills and every layer of the host reads: the host record,
// the command-line values, the netplay mode and the version section. They sit here, in the lowest
// library that reads them, so that no library has to include the start-up's headers; host/core
// writes them.
#pragma once

#include "host/config/config.h"
#include "host/text/text_system.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SPlatWindow;

/// Process-wide state of the start-up and shut-down sequence. Main thread only: no other thread
/// reads it, so no lock guards it.
struct SHostState
{
  SPlatWindow* mainWindow = nullptr;
  bool quit = false;
  bool steamMode = false; ///< the Steam extension's table exists
  bool machineInitialised = false;
  std::unique_ptr<CZorvaneTextSystem> textSystem;
  std::u16string contentPath;
  std::u16string discPath;
  uint64_t contentIds[2] = {0, 0};
  int32_t holidayIndex = 0;
  char versionText[16] = {};
  bool protectAvailable = false;
  bool randomAvailable = false;
};

extern SHostState g_Host;
/// Netplay modes, 0 none, 1 host, 2 client: the one asked for (by the command line, menus, the
/// session's teardown) and the one the frame step has settled on. Any thread reads them.
extern std::atomic<int32_t> sNetModeRequested;
extern std::atomic<int32_t> sNetModeActive;
/// Netplay runs and is settled: a mode other than none, asked for and reached. The libraries
/// below netplay read it here.
inline bool Host_IsNetplaySettledActive()
{
  const int32_t active = sNetModeActive.load();
  return active != 0 && sNetModeRequested.load() == active;
}

/// The version section of the program: marker, version text, a field the host does not read.
struct SZorvVersionSection
{
  char marker[32];
  char version[16];
  char reserved[16];
};
static_assert(sizeof(SZorvVersionSection) == 64);
extern const SZorvVersionSection g_ZorvVersionSection;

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
