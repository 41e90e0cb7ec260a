// The input exchange of state-sync netplay: per-slot input queues, prediction, late inputs that
// roll the machine back, catch-up, stalls, and the frame ring that also serves the host's rewind.
//
// One `CNetInputSync` holds everything that used to be process-wide, so a test runs several
// peers in one process. The thread that runs the machine calls PreFrame and PostFrame around
// each machine frame; the network pass pushes received inputs and takes the outgoing ones.
#pragma once

#include "base/lock_rank.h"
#include "host/netplay/net_frame_ring.h"
#include "host/netplay/net_protocol.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/// Inputs more than this many frames ahead of the machine are dropped on receipt.
inline constexpr uint64_t kNetInputMaxAhead = 256;
/// A slot's queue never holds more entries than this.
inline constexpr size_t kNetInputQueueMax = 512;

struct SNetInputEntry
{
  uint64_t frame = 0;
  uint64_t syncGeneration = 0;
  uint8_t predicted = 0;
  SMachineInput input{};
};

struct SNetOutgoingInput
{
  SMachineInput input{};
  int32_t slot = 0;
  uint64_t frame = 0;
};

/// One player slot as the session knows it.
struct SNetSyncSlot
{
  bool exists = false;
  bool inUse = false;
  int32_t remap = 0;         ///< 1-16: machine player remap - 1
  bool contentMatch = false; ///< the slot runs the same content
};

/// What the session and settings say, copied in before each frame (under the session lock).
struct SNetSyncView
{
  bool running = false;         ///< both mode integers equal and not 0
  bool stateSync = false;       ///< the session is of kind 2
  bool rollbackAllowed = false; ///< Net_RewindAllowed
  bool isClient = false;
  int32_t ownSlot = -1;
  int32_t inputDelay = 1;
  uint32_t playerMask = 0;
  bool maskReceived = false;
  SNetSyncSlot slots[uint32_t(kNetSyncSlots)];
  bool hostWaitsForClients = false; ///< after a state upload
  bool readingImage = false;        ///< a state image is being received
  bool imageWaiting = false;        ///< a received image waits to be applied
  int32_t rewindCount = 0;
  int32_t rewindSkip = 0;
  bool rewinding = false;     ///< the host's rewind key
  bool frontEndExists = true; ///< stalls only count with a front end
};

/// What the exchange asks of the program. Every member may be null.
struct SNetSyncEnv
{
  void* context = nullptr;
  double (*now)(void* context) = nullptr; ///< ms, monotonic
  const char16_t* (*text)(void* context, const char16_t* key) = nullptr;
  void (*notify)(void* context, const char16_t* text) = nullptr;
  void (*stopAudio)(void* context) = nullptr;
  /// A stalled client gives up: requested mode 0 (the reconnect follows through ReconnectTime).
  void (*leave)(void* context) = nullptr;
  /// After the inputs were handed to the machine: the scripts' frame-begin event.
  void (*frameBegin)(void* context, CZorvaneMachineBase* machine) = nullptr;
  /// After a frame that ran on assembled inputs: its sync hash is recorded.
  void (*frameDone)(void* context, CZorvaneMachineBase* machine) = nullptr;
};

class CNetInputSync
{
public:
  explicit CNetInputSync(const SNetSyncEnv& env = {});
  /// Before the first frame (the program's record is made before its environment).
  void SetEnv(const SNetSyncEnv& env) { m_env = env; }

  /// Copied in before each PreFrame.
  void SetView(const SNetSyncView& view) { m_view = view; }
  const SNetSyncView& View() const { return m_view; }
  /// The runner's input records of this step (the host's devices, movies and scripts).
  void SetRunnerInputs(const SMachineInput* records, uint32_t count);

  // The frame hooks, on the thread that runs the machine.
  bool PreFrame(CZorvaneMachineBase* machine);
  bool PostFrame(CZorvaneMachineBase* machine);

  // The network pass.
  /// A received input (the receiver's current sync generation); slots 16 and above are dropped.
  void PushRemoteInput(const SNetPlayerInput& input);
  /// Takes the local inputs waiting to be sent.
  void TakeOutgoing(std::vector<SNetOutgoingInput>& out);
  uint64_t SyncGeneration() const { return m_syncGeneration.load(); }
  /// A new generation empties the queues and the valid ring entries.
  void SetSyncGeneration(uint64_t generation);
  /// Empties every queue and the ring's valid entries (a state load, a new generation).
  void ClearInputQueues();
  /// A state was loaded: the stall timing starts afresh (taken by the next stall check).
  void ResetStallTimes() { m_stallReset.store(true); }

  bool CatchingUp() const { return m_catchUpEnd.load() != 0; }
  /// 0, or when a client that gave up asks for client mode again (ms).
  double ReconnectTime() const { return m_reconnectTime.load(); }
  void ClearReconnectTime() { m_reconnectTime.store(0.0); }
  /// The frame the next PreFrame rolls back to; 0 also when none is set (HasRewindTarget).
  uint64_t RewindTarget() const { return HasRewindTarget() ? m_rewindToFrame.load() - 1 : 0; }
  bool HasRewindTarget() const { return m_rewindToFrame.load() != 0; }
  CNetFrameRing& Ring() { return m_ring; }

  // The steps of PreFrame, public for tests.
  uint32_t GatherFrameInput(CZorvaneMachineBase* machine, uint32_t playerCount);
  bool IsFrameInputReady(CZorvaneMachineBase* machine);
  void MergeRemoteInput(uint64_t currentFrame, const std::vector<SNetPlayerInput>& inputs);
  /// A copy of slot `slot`'s queue (tests).
  std::vector<SNetInputEntry> Queue(uint32_t slot);
  const SMachineInput* Staging() const { return m_staging; }

private:
  struct SQueue
  {
    std::vector<SNetInputEntry> entries;
    uint64_t lastFrame = 0;
    uint64_t lastGeneration = 0;
    bool anyReceived = false;
  };
  struct SRemoteInput
  {
    SNetPlayerInput input;
    uint64_t syncGeneration = 0;
  };

  bool RollbackOn() const;
  int64_t Delay() const;
  int64_t Window() const;
  uint32_t MachinePlayer(uint32_t slot) const;
  void MergeReceived(SQueue& q, const SNetPlayerInput& input, uint64_t generation, bool rollbackActive);
  bool LateInputDiffers(uint32_t slot, const SNetPlayerInput& input);
  void AssembleSlots(uint64_t frame, uint32_t& playerCount);
  void AppendLocal(uint64_t stamp, uint32_t playerCount, bool& remembered);
  void Predict(SQueue& q, uint64_t frame);
  bool Stall(uint64_t frame);
  void BackFill(uint64_t frame);
  void MergeFromRemoteList(uint64_t frame);
  void RollBackIfAsked(CZorvaneMachineBase* machine, uint64_t& frame);
  void SizeRing();
  void SaveOrRewind(CZorvaneMachineBase* machine, uint64_t frame);
  std::u16string Text(const char16_t* key) const;
  double Now() const;

  SNetSyncEnv m_env;
  SNetSyncView m_view;
  CNetFrameRing m_ring;
  // Queues: taken after the session lock.
  CRankedMutex m_queueLock{ELockRank::NetplayInputQueue};
  SQueue m_queues[uint32_t(kNetSyncSlots)];
  // The two remote lists, swapped under their lock; the outgoing list under its own.
  CRankedMutex m_remoteLock{ELockRank::InputExchange};
  std::vector<SRemoteInput> m_remoteIn;
  std::vector<SRemoteInput> m_remoteInHand;
  CRankedMutex m_outgoingLock{ELockRank::InputExchange};
  std::vector<SNetOutgoingInput> m_outgoing;

  SMachineInput m_runnerInputs[kMachineInputMaxRecords]{};
  uint32_t m_runnerCount = 0;
  SMachineInput m_staging[kMachineInputMaxRecords]{};
  std::atomic<uint64_t> m_syncGeneration{0};
  std::atomic<uint64_t> m_rewindToFrame{0}; ///< target frame + 1; 0 = none
  std::atomic<uint64_t> m_catchUpEnd{0};
  bool m_savedThisFrame = false;
  bool m_inputReady = false;
  bool m_inputAssembled = false;
  double m_stallStart = 0.0;
  double m_lastWarning = -1e18;
  std::atomic<bool> m_stallReset{false};
  int32_t m_warningCount = 0;
  std::atomic<double> m_reconnectTime{0.0};
  bool m_queueFullLogged = false;
  static constexpr uint64_t kNoFrame = ~0ull;
  uint64_t m_firstFrame = kNoFrame; ///< the first frame gathered since the queues were emptied
};
