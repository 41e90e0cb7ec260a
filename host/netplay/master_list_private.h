// What the master client's files share about the list server.
#pragma once

#include "host/netplay/master_client.h"

/// The hooks in force (defaults unless a test installed its own).
const SMasterClientHooks& ZorMaster_Hooks();
/// Forgets readiness, the join id, the count and the received entries (a new login).
void ZorMaster_ResetListServer();
/// The resolved list-server address; false while not ready.
bool ZorMaster_ListAddress(SNetAddress* out);
/// Stops waiting for the listing's acknowledgement (a stopped login).
void ZorMaster_EndListingWait();
