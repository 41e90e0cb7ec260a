// Netplay's side of the Steam extension: what the user does goes out as presence every frame, a
// hosted session is published as a lobby, sessions Steam offers are joined through the
// extension's record, and a dropped Steam connection ends the session and, for a host, re-hosts
// once the connection is back. Main thread, except the host service entries the extension may
// call from its own threads (HostApi_*: they hand their work to the next frame's Steam step).
#pragma once

#include "plugin_api/extension_api.h"

#include <string>
#include <vector>

/// What the Steam routines ask of the front end and the running content. Every member may be null
/// (no front end: no prompt, no dialog, no notices).
struct SSteamSessionHooks
{
  bool (*frontEndExists)() = nullptr;
  bool (*menuOpen)() = nullptr;
  void (*openMenu)() = nullptr;
  bool (*dialogOpen)() = nullptr;
  bool (*textPromptOpen)() = nullptr;
  /// Opens the join password prompt (STR_NET_PASSWORDPROMPT, at most 127 characters), which
  /// completes with Net_OnJoinPasswordEntered.
  void (*openPasswordPrompt)() = nullptr;
  /// The dialog STR_NET_SVDROPPED with an acknowledge button.
  void (*showDroppedDialog)() = nullptr;
  /// Posts the localised text of a STR_ key.
  void (*notify)(const char16_t* key) = nullptr;
  bool (*contentLoaded)() = nullptr;
  /// The scripts' presence text while it has not run out at `nowMs`.
  bool (*presenceText)(std::string& out, double nowMs) = nullptr;
  /// STR_NET_SERVERDESC, localised.
  const char16_t* (*serverDescription)() = nullptr;
  double (*now)() = nullptr; ///< ms; null: the platform clock
};

/// Installs `hooks` (start-up; tests).
void Net_SetSteamHooks(const SSteamSessionHooks& hooks);
/// Posts the localised text of `key` when a front end exists.
void Net_NotifyJoin(const char16_t* key);
/// Opens the join password prompt (the menu first when it is closed) when a front end exists and
/// no text prompt is open; false when none opened.
bool Net_OpenJoinPasswordPrompt();

/// The name of a Steam session record: UTF-8 up to the first NUL, never past its 388 bytes.
std::string Steam_ReadRecordName(const SZorvSteamBrowseServerInfo& record);

/// The lobby search's records now: a buffer of kSteamLobbyListCapacity records is offered and
/// the count the extension answers is clamped to it. `out` is empty without the entry.
void Steam_ReadLobbyList(const SSteamApi& steam, std::vector<SZorvSteamBrowseServerInfo>& out);
/// The name shown for a Steam session: its text up to the NUL, broken UTF-8 cut at the first bad
/// sequence, control characters and netplay markup neutralised.
std::u16string Steam_DisplayName(const SZorvSteamBrowseServerInfo& record);

/// The own player name: in Steam mode the Steam display name when the extension gives one (cut
/// to 31 UTF-16 units, never inside a pair), else the setting NetName. Main thread.
std::u16string Net_GetLocalPlayerName();

/// Joins the session `record` describes (copied): refused with STR_NET_ALREADYINSESS while a
/// session runs; a password asks first when a prompt can open. Nothing outside Steam mode.
void Net_JoinSteamSession(const SZorvSteamBrowseServerInfo* record);
/// Start-up with "-steam_connect": tells the extension the session it launched the program for
/// ("Launch Session", the "-steam_haspw" flag, the "-steam_netmode" code) and joins it when the
/// extension takes it. Nothing without a table.
void Net_JoinSteamLaunchSession(const SSteamApi* steam);
/// The Steam connection dropped: the session ends; a host re-hosts once it is back (the first
/// check 1000 ms after the drop), a client is left at the menu with STR_NET_SVDROPPED.
void Net_OnSteamDisconnected();
/// Hosts again when a re-host is pending and no mode is requested; clears the pending re-host.
void Net_RehostAfterSteamReconnect();
/// A manual host or join: no re-host follows an earlier drop.
void Net_ClearSteamRehost();

/// Presence (nothing unless RichPresence is 1) and the lobby of a hosted session, every frame.
void Net_UpdateSteamPresence(const SSteamApi& steam);
void Net_UpdateSteamLobby(const SSteamApi& steam);

/// The frame step's Steam part: the entries the extension called since the last frame, the
/// reconnection check, presence, lobby and the extension's own frame.
void Net_SteamFrameStep(const SSteamApi& steam);

/// Host service entries 46, 50, 51 and 52 (any thread). Entry 46 sends the extension's message
/// to a peer as one relay packet of the current session: nothing outside Steam mode, without a
/// socket or session, or for 65,536 bytes or more.
void HostApi_SendNetMessage(ZorvSocketHandle peer, const void* data, uint32_t length);
void HostApi_JoinNetSession(const void* session);
void HostApi_OnNetDisconnected();
void HostApi_OnNetReconnected();

/// Gives a session's `env` the Steam hooks (prepare join with the join target, pump, relay
/// payloads) of the table `steam`, which must outlive the session.
struct SNetSessionEnv;
void Net_AddSteamSessionHooks(SNetSessionEnv& env, const SSteamApi* steam);
