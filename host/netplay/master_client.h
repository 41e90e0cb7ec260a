// The master-server client: the login state machine (two web requests through the network
// plug-in) and the list-server side (list fetch, announces' acknowledgements, relay notices).
//
// Deliberate deviations from the Windows design:
//   - The login address is the ZorMasterLogin setting (its default is chosen at build time;
//     empty means no master service). It must be https://; plain http:// is taken only for loopback hosts
//     (127.0.0.0/8, ::1), since the credential is a bearer token. Any other address ends in
//     NoMaster.
//   - A list-server address from the service must be printable host[:port]; anything else ends
//     in NoMaster. Only datagrams from the resolved list-server address are handled, and a host
//     sends at most one hole punch per address per second.
#pragma once

#include "host/netplay/master_login.h"
#include "plugin_api/records.h"

#include <cstdint>
#include <string>
#include <string_view>

struct SZorvanePluginRecord;

enum EZorMasterState
{
  kZorMaster_Idle,
  kZorMaster_Starting,
  kZorMaster_AwaitKey,
  kZorMaster_BuildCredential,
  kZorMaster_AwaitAuth,
  kZorMaster_NeedAccount,
  kZorMaster_NoMaster,
  kZorMaster_NotAuthorised,
  kZorMaster_Banned,
  kZorMaster_Deprecated,
  kZorMaster_Connected,
};

inline constexpr uint16_t kMasterListPort = 33668;
inline constexpr int kMasterListSlots = 256;
inline constexpr size_t kMasterListAddressMax = 127;
/// The netplay version text a listing carries; only sessions of the same text are offered.
inline constexpr char kMasterNetplayVersion[] = "1.01";

enum : uint16_t
{
  kMasterMsg_Announce = 0,
  kMasterMsg_ListRequest = 1,
  kMasterMsg_JoinLookup = 2,
  kMasterMsg_Relay = 3,
};

enum : uint16_t
{
  kMasterReply_Ack = 1,
  kMasterReply_Count = 2,
  kMasterReply_Entry = 3,
  kMasterReply_RelayNotice = 4,
};

/// One listed session as the list server sends it.
struct SMasterServerEntry
{
  char name[64];
  uint64_t machineHash;
  uint32_t playerCount;
  uint16_t flags;
  uint16_t serverId;
  char version[16];
  uint16_t index;
  uint16_t addressLength;
  uint8_t address[32];
  uint8_t unused[4];
};
static_assert(sizeof(SMasterServerEntry) == 136);

/// What the client needs from the host; the defaults load the network plug-in and read the
/// machine plug-in's hash. Tests install their own.
struct SMasterClientHooks
{
  const SZorvanePluginRecord* (*network)();
  uint64_t (*machineHash)();
  double (*nowMs)();
  /// Sends a datagram from the hosting session's socket (listening, else the first peer's);
  /// false when there is none. Called on the thread that pumps the sockets (the main thread).
  bool (*sendFromSession)(const SNetAddress* to, const void* data, uint32_t size);
};
void ZorMaster_SetHooks(const SMasterClientHooks& hooks);
void ZorMaster_ResetHooks();

/// True for https:// addresses and http:// ones whose host is loopback.
bool ZorMaster_IsAllowedLoginUrl(std::string_view url);

/// Starts a login: stops any running one, forgets the list server's readiness and the list's
/// received entries, state Starting.
void ZorMaster_Begin();
/// Waits for the credential job, closes the open request; state Idle. The list server and the
/// list stay.
void Master_Stop();
/// The end state an authorisation reply (at most 2,048 bytes) gives; "ZOR_MASTER:" connects to
/// the list server it names.
EZorMasterState ZorMaster_ReadAuthReply(const void* data, uint32_t size);
/// One step of the login.
void ZorMaster_Poll();
EZorMasterState ZorMaster_GetState();
bool ZorMaster_InProgress();

/// Splits "host[:port]" (the last colon decides the port; 33668 without one), resolves it and
/// starts receiving from it. False when the text is not printable or does not resolve.
bool ZorMaster_ConnectListServer(std::string_view address);
/// The network plug-in's receive callback for list-server replies.
void ZorMaster_OnDatagram(ZorvSocketHandle socket, const SNetAddress* from, const void* data, uint32_t size);
/// One step of the list fetch at `nowMs`; true once the whole list is present.
bool Master_RequestServerList(double nowMs);
/// Sends a 16-byte-payload request (list request or join lookup) to the list server. False when
/// the list server is not ready, the hashes are not ready or no socket can be had.
bool Master_SendDatagram(uint16_t kind, uint64_t first, uint64_t second);
bool ZorMaster_IsListServerReady();
/// Lets list-server replies arrive: the main loop calls it once per frame.
void ZorMaster_PumpDatagramSocket();
/// Closes the shared datagram socket list requests leave from (netplay shut-down).
void ZorMaster_CloseDatagramSocket();
/// A copy of the list: the count (0 while unknown), and the received entries below it.
int ZorMaster_CopyList(SMasterServerEntry* entries, bool* received);
/// Entry `index` (below 256) when it has arrived, whether or not the count is known (a join
/// lookup's answer is entry 0).
bool ZorMaster_CopyEntry(int index, SMasterServerEntry* out);
/// Forgets that entry `index` (below 256) arrived, so a new answer for it is waited for.
void ZorMaster_ForgetEntry(int index);
/// The own server id and join id the last acknowledgement gave.
void ZorMaster_GetListing(uint16_t* serverId, uint64_t* joinId);

/// The host action calls it when it asks for host mode after a good login with AdvertiseServer
/// on: the listing waits for its acknowledgement from now on.
void Master_BeginListing();
/// True once per listing, when more than 10 s passed since Master_BeginListing without an
/// acknowledgement (the caller tells the user). Clears the wait either way once it is over.
bool ZorMaster_TakeNoReplyNotice();
/// The list entry a client is joining (its address data goes into the relay request); null when
/// no list join is under way.
void ZorMaster_SetJoinEntry(const SMasterServerEntry* entry);
/// The connect-address callback of a list join: asks the list server, from the new socket, to
/// tell the host this client's address.
void Master_SendRelay(ZorvSocketHandle socket);
