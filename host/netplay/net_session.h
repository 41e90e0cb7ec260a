// The one netplay session: a host listening for clients, or a client with one connection to its
// host. The main thread makes it, runs one network pass per frame through `Update` and destroys
// it; no call waits for the network. Everything the session needs of the rest of the program comes
// through `SNetSessionEnv`, so tests drive it with a fake network record and a manual clock.
#pragma once

#include "base/lock_rank.h"
#include "host/netplay/net_desync.h"
#include "host/netplay/net_input_sync.h"
#include "host/netplay/net_protocol.h"
#include "host/netplay/net_reader.h"
#include "host/netplay/net_script_data.h"
#include "plugin_api/plugin_record.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SNetScriptRecord;

/// How long the peers' send backlog must keep a new answer before the host logs it and tells
/// the peers (types 14 and 15).
inline constexpr double kNetBacklogSettleMs = 500.0;

/// The settings a session takes at Start.
struct SNetSessionConfig
{
  int32_t sessionKind = 2; ///< NetDevice: 1 link bytes, 2 state sync, 3 script sockets
  std::u16string name = u"ZorPlayer";
  float red = 1.0f, green = 1.0f, blue = 1.0f;
  int32_t remap = 0;
  int32_t inputDelay = 1;    ///< 0-100
  bool rollback = true;
  int32_t maxClientCount = 4; ///< player slots including the host's, 1-128
  uint16_t port = 44666;
  std::string hostText = "localhost";
  std::u16string password; ///< never logged, never shown, never sent (only its digest)
  bool steamMode = false;
  double loadDelayMs = 200.0; ///< "-netloaddelay": a received image waits this long when the host sent 0
  uint32_t uploadDelayMs = 0; ///< "-netpcldelay": the delay sent with uploads outside state sync
};

/// What the session asks of the program. Every member may be null.
struct SNetSessionEnv
{
  void* context = nullptr;
  double (*now)(void* context) = nullptr;                           ///< ms, monotonic
  void (*notify)(void* context, const char16_t* text) = nullptr;    ///< a notification, markup allowed
  const char16_t* (*text)(void* context, const char16_t* key) = nullptr; ///< a STR_ key's text
  uint64_t (*contentId)(void* context) = nullptr;                    ///< own content id, 0 without content
  /// Content runs. Asked under the session's locks, so it must take no lock ranked before them
  /// (the machine lock): the program answers from what it noted outside them.
  bool (*contentRunning)(void* context) = nullptr;
  /// A client's disconnect box (reason 2: the host runs another kind of netplay).
  void (*showDisconnect)(void* context, const char16_t* text) = nullptr;
  /// The file names (no folders) of the running cartridge and disc, empty when none.
  void (*contentNames)(void* context, std::string& cart, std::string& disc) = nullptr;
  /// Loads the content the host named (file names from outside) from the ROM folder; `shown` gets
  /// the path or name to report. False when nothing loaded.
  bool (*loadHostContent)(void* context, const std::string& cart, const std::string& disc,
                          std::u16string& shown) = nullptr;
  /// The input exchange of state sync: received inputs go in, local ones come out each pass.
  CNetInputSync* inputSync = nullptr;
  /// Desync detection: a client reports its hashes, the host compares them.
  CNetDesync* desync = nullptr;
  /// A script data block arrived (script sockets): the scripts' event. `sender` is the sending
  /// peer's player index (0 without one). The block is valid during the call only.
  void (*scriptData)(void* context, uint16_t channel, const uint8_t* block, uint32_t size, int32_t sender) = nullptr;
  /// Steam mode (config.steamMode): before a client's connect (true: the extension was told a Steam
  /// session, and the connect goes out without a host text); before each receive on a peer's
  /// socket; and each relay packet's payload (valid during the call only).
  bool (*steamPrepareJoin)(void* context) = nullptr;
  void (*steamPumpSocket)(void* context, ZorvSocketHandle socket) = nullptr;
  void (*steamMessage)(void* context, ZorvSocketHandle socket, const uint8_t* payload, uint32_t length) = nullptr;
  /// The machine's settings snapshot: its size (0: none), making it for the peers, and applying
  /// the host's (false: refused, the connection ends).
  uint32_t (*snapshotSize)(void* context) = nullptr;
  bool (*makeSnapshot)(void* context, std::vector<uint8_t>& out) = nullptr;
  bool (*applySnapshot)(void* context, const uint8_t* data, size_t size) = nullptr;
  /// Script sockets: every network pass (the scripts' update event).
  void (*netUpdate)(void* context) = nullptr;
  /// The machine's largest state in bytes (a received image may be 88 bytes more: its header).
  size_t (*maxStateSize)(void* context) = nullptr;
  /// Builds the running machine's save-state image; its size, 0 when there is none.
  size_t (*captureState)(void* context, std::vector<uint8_t>& image) = nullptr;
  /// Applies a state image from the host (its header and sizes are checked there). Called with no
  /// netplay lock held; it calls back OnStateLoaded.
  bool (*applyState)(void* context, const uint8_t* image, size_t size) = nullptr;
  /// The runner's pause flag.
  void (*setPaused)(void* context, bool paused) = nullptr;
  /// Stops the runner's audio output during a long state transfer; the machine's next audio
  /// starts it again.
  void (*stopAudio)(void* context) = nullptr;
  /// The script VM's record this side answers from (null: the installed one).
  const SNetScriptRecord* scripts = nullptr;
  /// A client whose host runs other scripts: offers the host's list for adoption (no netplay
  /// lock held), then closes the running content.
  void (*offerHostScripts)(void* context, const std::vector<std::u16string>& names) = nullptr;
  void (*powerOff)(void* context) = nullptr;
};

struct SNetPeer
{
  SNetJoinRecord join{};
  int32_t playerIndex = -1;
  bool joined = false;
  bool dropped = false;
  bool hasData = false;
  bool removed = false; ///< disconnected during a pass; erased at the sweep's end
  bool kickRequested = false; ///< a script removed it; done when the script's event returns
  bool waitingForLoad = false; ///< the host waits for this peer to confirm a state load
  bool readingImage = false;   ///< a client: the host's state image is arriving
  double imageStartedAt = 0.0; ///< when the image under way was announced
  ZorvSocketHandle socket = nullptr;
  double connectedAt = 0.0;
  double chatTimes[4] = {-1e9, -1e9, -1e9, -1e9};
  CNetPacketReader reader;
  std::map<uint16_t, SNetScriptSendState> scriptSend;
  std::map<uint16_t, SNetScriptReceiveState> scriptReceive;
};

class CZorvaneNetSession
{
public:
  CZorvaneNetSession(const SNetSessionConfig& config, const SNetSessionEnv& env);
  ~CZorvaneNetSession();
  CZorvaneNetSession(const CZorvaneNetSession&) = delete;
  CZorvaneNetSession& operator=(const CZorvaneNetSession&) = delete;

  /// Mode 1 host, 2 client; opens the socket through one network pass. See Started and Failed.
  void Start(int32_t mode, const SZorvanePluginRecord* network);
  void Update();
  void RemovePeer(size_t index);
  void CloseAllSockets();

  bool Started() const { return m_started; }
  bool Failed() const { return m_failed; }
  bool IsHost() const { return m_listening != nullptr; }
  int32_t SessionKind() const { return m_config.sessionKind; }
  int32_t OwnPlayerIndex() const { return m_ownPlayerIndex; }
  bool HostInfoReceived() const { return m_hostInfoReceived; }
  const SNetHostInfo& HostInfo() const { return m_hostInfo; }
  /// The content names the host sent last (a client's view).
  const SNetHostLoad& HostLoad() const { return m_hostLoad; }
  /// The host's script names from its last host-load packet (a client's view).
  const std::vector<std::u16string>& HostScripts() const { return m_hostScripts; }
  uint32_t PlayerMask() const { return m_playerMask.load(); }
  size_t PeerCount();
  bool HasPeers();
  /// Player slot records as this side knows them.
  std::vector<SNetPlayerSlot> SlotRecords();
  /// What the input exchange needs of the session for the next frame (the own slot, the delay,
  /// the player mask, each slot's remap and whether it runs the same content).
  void FillSyncView(SNetSyncView& view);
  /// Script sockets: sends a block on `channel` to the peer of `playerIndex` (-1: every peer; a
  /// client's host is 0). Returns `size`, or 0 when refused (not script sockets, or a size
  /// outside Net_ScriptDataSizeOk, logged once). Only changed words travel unless `force`.
  uint32_t SendScriptData(uint16_t channel, int32_t playerIndex, const uint8_t* data, uint32_t size, bool force);
  // Queries and actions of the scripts' netplay services (net_script_queries.cpp).
  /// The content id of player `index`: the own content's for the own index; for another, its
  /// slot's when the slot is in use and (below 32) the player is present; 0 otherwise.
  uint64_t PlayerContentId(int32_t index);
  /// index < 0: whether the last backlog check found some peer behind; otherwise whether the peer
  /// of player `index` (a client's host is 0) has sends queued.
  bool IsPeerBehind(int32_t index);
  /// Removes every peer with a socket whose player index is `index` (every one for index < 0);
  /// the number removed. A script runs it inside its event, under the VM's locks, which rank
  /// after the locks a removal takes: the removal is done when the event returns.
  int32_t RemovePlayers(int32_t index);
  /// Player `index`'s name in its colour markup as UTF-8 with a terminating zero, cut at a
  /// character boundary to fit; the bytes written before the zero. 0 when size is below 64 or no
  /// player has that index.
  uint32_t FormatPlayerName(char* buffer, uint32_t size, int32_t index);
  /// Sends one local input to every peer.
  void SendPlayerInput(int32_t slot, uint64_t frame, const SMachineInput& input);

  // State transfer.
  /// A host sends its state image to every joined client and pauses until they have it; false
  /// when it sent nothing (no joined client, not a host), and then nothing will resume it.
  bool SendStateToPeers(const uint8_t* image, size_t size);
  /// After a state image was applied or content started (after ResetSyncState): a host starts a
  /// new sync generation; every side restarts its stall timing.
  void OnStateLoaded();
  void ResetSyncState();
  /// A state image transfer's progress in percent, -1 when none is under way.
  int32_t TransferPercent();
  bool WaitingForClients() const { return m_waitingForClients; }
  /// The transfer itself holds the runner: a host from its capture until its clients have the
  /// state, a client told to wait from the host's begin record until it applied the image. The
  /// rule that netplay never pauses must not release it then.
  bool HoldsRunnerForTransfer();
  /// A client holds a received image not yet applied.
  bool ImageHeld();

  // Texts, chat and moderation.
  void SendHostText(const std::u16string& text, ZorvSocketHandle socket = nullptr);
  void SendChat(const std::u16string& text);
  bool FormatStatusText(std::u16string& out);
  std::u16string FormatClientLine(size_t index);
  void ListClientNames(std::vector<std::u16string>& list);
  /// The players' plain names as UTF-8, the own first, then each joined peer's; at most `limit`.
  void ListPlayerNames(std::vector<std::string>& names, size_t limit);
  /// Steam mode only: sends `data` to the peer on `socket` as one relay packet under the peer
  /// lock. False outside Steam mode, without a socket or for 65,536 bytes or more.
  bool SendSteamRelay(ZorvSocketHandle socket, const void* data, uint32_t length);
  void KickClient(const std::u16string& line, bool ban);
  /// Called after content was loaded or closed: peers hear of the change.
  void AnnounceContent();

  /// The hosting session's master-server listing, every frame while it is advertised: the
  /// no-reply notice, and an announce every 4 s from the listening socket.
  void UpdateMasterListing();
  /// Sends a datagram from the listening socket, else the first peer's; false when there is none.
  bool SendFromSessionSocket(const SNetAddress& to, const void* data, uint32_t size);

  /// A name in the coloured-name markup.
  static std::u16string ColouredName(float red, float green, float blue, std::u16string_view name);

private:
  void NetworkPass();
  void UpdateConnections();
  void OpenPendingMode();
  void Sweep(bool& readAny);
  void EraseRemoved();
  void Disconnect(size_t index, int32_t reason);
  void Dispatch(size_t index);
  void HostDispatch(size_t index);
  void ClientDispatch(size_t index);
  void HandleJoin(size_t index, bool repeated);
  void HandleChat(size_t index);
  void HandleHostInfo(size_t index);
  void HandleText(size_t index);
  void PassSteamRelay(SNetPeer& peer);
  void AcceptConnections();
  void UpdateBacklog();
  void OnPeerJoined(SNetPeer& peer);
  void SendHostInfo(ZorvSocketHandle socket, int32_t slot);
  void SendHostLoad(ZorvSocketHandle socket);
  /// The scripts half of a host-load packet: the host's list kept, the differences logged, and
  /// another scripts hash ends the connection (net_host_scripts.cpp).
  void CheckHostScripts(size_t index, const SNetHostLoad& load);
  /// The adoption offer a hash mismatch left, made with no netplay lock held.
  void OfferHostScriptsStep();
  const SNetScriptRecord& Scripts() const;
  /// The machine's settings snapshot (type 3), when the machine makes one.
  void SendMachineData(ZorvSocketHandle socket);
  void TakeMachineData(size_t index);
  void LoadHostContent();
  void SendJoin(ZorvSocketHandle socket);
  void SendPlayerMask();
  void SendPlayerTable();
  void SendTo(ZorvSocketHandle socket, const std::vector<uint8_t>& packet);
  void SendOutgoingInputs();
  void SendSyncReport();
  void SendSyncGeneration(ZorvSocketHandle socket);
  // State transfer steps.
  void UploadStep();
  void ReleaseClients();
  void PauseStep();
  void ApplyStep();
  void TransferAudioStep();
  void HandleStateBegin(SNetPeer& peer);
  void HandleStateImage(size_t index);
  void StateImageTooBig(size_t index);
  void RequestResume(bool pauseWanted);
  /// False (logged) when a script data packet does not agree with itself.
  bool TakeScriptData(SNetPeer& peer);
  /// Removes the peers scripts asked to remove (RemovePlayers), after their event returned.
  void ApplyScriptKicks();
  void SendToAll(const std::vector<uint8_t>& packet, const SNetPeer* except = nullptr);
  std::u16string PeerName(const SNetPeer& peer) const;
  std::u16string Text(const char16_t* key) const;
  void Notify(const std::u16string& text) const;
  double Now() const;
  uint64_t OwnContentId() const;
  bool ContentRunning() const;

  SNetSessionConfig m_config;
  SNetSessionEnv m_env;
  const SZorvanePluginRecord* m_net = nullptr;
  int32_t m_pendingMode = 0;
  // Peers, the packet reads and every send; the pass holds it throughout.
  CRankedRecursiveMutex m_peerLock{ELockRank::NetplayPeers};
  std::vector<std::unique_ptr<SNetPeer>> m_peers;
  ZorvSocketHandle m_listening = nullptr;
  bool m_inPass = false;
  int32_t m_ownPlayerIndex = -1;
  int32_t m_slotCount = 0;
  int32_t m_maxPeers = 0;
  std::vector<int32_t> m_slotOwner;
  std::vector<SNetPlayerSlot> m_slots;
  std::atomic<uint32_t> m_playerMask{0};
  bool m_maskReceived = false;
  SNetHostInfo m_hostInfo{};
  bool m_hostInfoReceived = false;
  bool m_loadRequest = false;
  SNetHostLoad m_hostLoad;
  bool m_hostLoadPending = false;
  std::vector<std::u16string> m_hostScripts; ///< the host's script list (a client's view)
  bool m_offerHostScripts = false;
  bool m_peerBehind = false;
  bool m_backlogChanging = false;    ///< the peers' backlog differs from m_peerBehind
  double m_backlogChangeSince = 0.0; ///< since when it differs
  bool m_disconnectPending = false;
  int32_t m_disconnectReason = 0;
  bool m_started = false;
  bool m_failed = false;
  bool m_scriptSizeLogged = false;
  // State transfer.
  bool m_uploadRequest = false;
  bool m_waitingForClients = false;
  CRankedMutex m_resumeLock{ELockRank::NetplayResume};
  bool m_pauseWanted = false;
  bool m_resumePending = false;
  CRankedMutex m_imageLock{ELockRank::NetplayStateImage};
  std::vector<uint8_t> m_image; ///< empty: none held
  double m_receiptTime = 0.0;
  std::atomic<uint32_t> m_applyDelay{0};
  bool m_waitForHost = false;
  bool m_hostStateApplied = false; ///< a client has loaded a state from its host
  bool m_transferAudioStopped = false; ///< the audio was stopped for the transfer under way
  double m_nextAnnounceMs = 0.0;
};

/// Removes netplay markup from text that came from another instance: control characters become
/// spaces and every "***(" markup opener is neutralised. With `keepColour`, colour commands stay
/// (texts from the host).
void Net_NeutraliseText(std::u16string& text, bool keepColour);

/// The process-wide ban list and the record of refused passwords, consulted at every accept and
/// join. Bans last for the program's life; three wrong passwords from one name within 60 s refuse
/// that name for 60 s.
void NetBans_Add(std::string_view peerName);
bool NetBans_IsBanned(std::string_view peerName);
void NetBans_NoteBadPassword(std::string_view peerName, double nowMs);
bool NetBans_IsLockedOut(std::string_view peerName, double nowMs);
/// Forgets every ban and refusal (tests and program exit).
void NetBans_Clear();
