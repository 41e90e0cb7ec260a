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
//   - Every entry call is recorded as one line (GetCalls): the entry number, then its arguments,
//     e.g. "2 kind=3 content=a.zip status=- code=3 flags=3" (texts that are null show "-").
//   - Tick answers the scripted answers in turn (SetTickAnswers), then false; the lobby list is
//     what SetLobbyList gave (GetLobbyList writes at most `capacity` records), and IsLobbyListDone
//     answers its `done` flag. GetPlayerName gives SetPlayerName's text (false while empty).
//   - The record's socket slots (72-95) are the network plug-in's stream library over loopback.
//     PrepareJoin reads a port from the target record's free bytes (kFakeSteamPortOffset, u16
//     little-endian, past the name's NUL); the next Connect without a host text goes to
//     127.0.0.1 on that port.
//   - OnNetMessage keeps each payload (GetMessages). CallHost runs host entry 46 (a message to
//     `socket`), 50 (a join of `record`), 51 or 52 on a thread of the plug-in's own and waits
//     for it.
//   - The other entries do nothing and answer false, 0 or nothing.
#pragma once

#include "plugin_api/extension_api.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kFakeSteamFolder[] = "SteamPlugins/";
inline constexpr char kFakeSteamControlName[] = "FakeSteam_GetControl";
inline constexpr size_t kFakeSteamPortOffset = 384;

struct SFakeSteamControl
{
  void (*SetOfferTable)(bool offer);
  void (*SetInitResult)(bool ok);
  void (*SetLaunchCommandLine)(const std::string& text, bool terminated);
  uint32_t (*GetInitCalls)();
  /// Arguments of the last SteamApi_Init.
  std::string (*GetInitEdition)();
  bool (*GetInitDebug)();
  std::vector<std::string> (*GetCalls)();
  void (*ClearCalls)();
  void (*SetTickAnswers)(const std::vector<bool>& answers);
  void (*SetLobbyList)(const std::vector<SZorvSteamBrowseServerInfo>& records, bool done);
  void (*SetPlayerName)(const std::string& name);
  std::vector<std::vector<uint8_t>> (*GetMessages)();
  /// `entry` 46, 50, 51 or 52; false for any other.
  bool (*CallHost)(int entry, ZorvSocketHandle socket, const std::vector<uint8_t>& data,
                   const SZorvSteamBrowseServerInfo* record);
  /// The socket the last Connect returned (null before any).
  ZorvSocketHandle (*GetLastConnected)();
};
