// Everything netplay keeps for the whole process, in one record: the session behind its lock and
// the input exchange with its frame ring (also the host's rewind ring). The program has one; a
// test makes as many as it has peers.
#pragma once

#include "host/netplay/net_input_sync.h"
#include "host/netplay/net_session.h"

#include <memory>

/// The block a script data event hands to the scripts, valid while the event runs.
struct SNetScriptDataEvent
{
  uint16_t channel = 0;
  const uint8_t* block = nullptr;
  uint32_t size = 0;
  int32_t sender = -1; ///< -1 outside the event
};

struct SNetContext
{
  /// Guards the session pointer; the frame hooks hold it while they read the session.
  CRankedRecursiveMutex sessionLock{ELockRank::NetplaySession};
  std::unique_ptr<CZorvaneNetSession> session;
  CNetInputSync inputSync;
  CNetDesync desync;
  SNetScriptDataEvent scriptDataEvent; ///< main thread only
};

/// The program's record.
SNetContext& Net_GetContext();

/// The runner's frame hooks (the context word is unused): inputs from the exchange, rollback and
/// catch-up, the rewind ring and the scripts' frame-begin event.
bool Net_PreFrameHook(CZorvaneMachineBase* machine, uint64_t context);
bool Net_PostFrameHook(CZorvaneMachineBase* machine, uint64_t context);
/// The overlay's desync lines, read under the desync lock; false while there are none.
bool Host_GetDesyncNoticeText(std::u16string& out);
/// The script data event under way (script services read it during the event); false outside it.
bool Net_GetScriptDataEvent(SNetScriptDataEvent& out);
/// The frame ring and the queues forget everything (new content, a restored state, shut-down).
void Net_ResetFrameRing();
