// The fake Steam extension Zorvane_Other_Steam_Multi (tests' SteamPlugins/ folder, kFakeSteamFolder
// under the tests' binary folder).
//
// How a test drives it:
//   - Point the process's loader at that folder; the host binds it as an extension plug-in (type
//     0x10); slots 0-2, 97 and 98 are filled.
//   - Ask slot 97 for kFakeSteamControlName; it returns a `SFakeSteamControl` table. Slot 97 answers
//     "Steam_GetSteamAPI" with its table unless SetOfferTable(false) is in force.
//   - SteamApi_Init answers what SetInitResult set (default true) and records its arguments.
//   - SteamApi_GetLaunchCommandLine writes the text SetLaunchCommandLine set (answering false while
//     it is empty). With `terminated` false it fills the whole buffer without a NUL, the way a
//     careless extension might.
//   - The other entries do nothing and answer false, 0 or nothing.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kFakeSteamFolder[] = "SteamPlugins/";
inline constexpr char kFakeSteamControlName[] = "FakeSteam_GetControl";

struct SFakeSteamControl
{
  void (*SetOfferTable)(bool offer);
  void (*SetInitResult)(bool ok);
  void (*SetLaunchCommandLine)(const std::string& text, bool terminated);
  uint32_t (*GetInitCalls)();
  /// Arguments of the last SteamApi_Init.
  std::string (*GetInitEdition)();
  bool (*GetInitDebug)();
};
