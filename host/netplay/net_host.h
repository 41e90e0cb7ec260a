// Netplay's place in the program: the one session behind the session lock, the mode settling the
// frame step runs, the network plug-in's record, and the queries the rest of the host asks.
#pragma once

#include "host/netplay/net_modes.h"
#include "host/netplay/net_session.h"

#include <string>

/// The network plug-in's record, opening the plug-in when it is not open; null when it cannot be.
const SZorvanePluginRecord* Net_GetNetworkApi();

/// The session settings from the configuration and the command line, clamped where used: Port
/// 1-65535 (else 44666, with a warning), MaxClientCount 1-128, the input delay 0-100.
SNetSessionConfig Net_ReadSessionConfig();

/// Mode settling, the session's Update and the datagram socket's poll, once per frame.
void Net_FrameStep();
/// Ends all netplay at once (program exit, plug-in restart).
void Net_Shutdown();

/// True when netplay is active, pausing is not allowed (NetNoPause or Steam) and peers are
/// connected, unless a state transfer holds the runner.
bool Net_PreventsPause();
/// Rollback and rewind allowed: state sync only; the host's setting, or the host's flag once a
/// client has its host information.
bool Net_RewindAllowed();
/// The chat prompt's text (null: cancelled).
void Net_OnChatPromptDone(const char16_t* text);
/// The status overlay's text; false when there is nothing to show.
bool Net_FormatOverlayStatus(std::u16string& out);

/// Installs the hooks through which the frame step, the content loader and the host service
/// table reach netplay. Main thread, at start-up.
void Net_Install();

/// Runs `fn` with the session under the session lock (not at all without a session).
template<typename Fn> void Net_WithSession(Fn&& fn);

/// The session pointer and its lock (for Net_WithSession).
CRankedRecursiveMutex& Net_SessionLock();
CZorvaneNetSession* Net_SessionUnlocked();

template<typename Fn> void Net_WithSession(Fn&& fn)
{
  std::lock_guard lock(Net_SessionLock());
  if (CZorvaneNetSession* s = Net_SessionUnlocked())
    fn(*s);
}
