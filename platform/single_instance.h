// One running instance per user: a lock file and a Unix socket in the user's runtime folder
// (Plat_GetRuntimeFolder, mode 0700). The first instance holds the lock and receives messages on
// the socket; a later one finds the lock taken and sends its message instead.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>

/// The first instance's receiving side; opaque.
struct SPlatInstanceServer;

/// Receives one whole message (at most the claim's maxMessage bytes) from a peer of the same user.
/// Called on the receiver thread; `data` is valid during the call.
using PlatInstanceReceiveFn = void (*)(const uint8_t* data, size_t size, void* user);

enum EPlatInstanceClaim : uint32_t
{
  PlatInstance_First = 0, ///< this process holds the lock and receives
  PlatInstance_Other = 1, ///< another process holds it
  PlatInstance_Error = 2, ///< no runtime folder or the lock could not be made (reason logged)
};

/// Tries to become the first instance named `name` ([A-Za-z0-9._-]+). On PlatInstance_First the
/// returned server receives messages from peers whose user id equals ours, each bounded to
/// `maxMessage` bytes (larger ones and slow senders are dropped). Null otherwise.
ZORV_PLAT_API SPlatInstanceServer* Plat_ClaimInstance(const char* name, size_t maxMessage, PlatInstanceReceiveFn fn,
                                                      void* user, EPlatInstanceClaim* result);

/// Sends one message to the first instance named `name`; waits up to `timeoutMs` for it to listen.
/// True when the whole message was written.
ZORV_PLAT_API bool Plat_SendToInstance(const char* name, const void* data, size_t size, double timeoutMs);

/// Stops receiving, removes the socket and releases the lock. Null is ignored.
ZORV_PLAT_API void Plat_ReleaseInstance(SPlatInstanceServer* server);
