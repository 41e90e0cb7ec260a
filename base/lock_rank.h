#pragma once
// The one lock order of the program. Every lock shared between threads is a ranked mutex with
// a rank from ELockRank; a thread may only block on a lock whose rank is above the rank of every
// lock it already holds. Builds with ZORV_LOCK_RANK_CHECK (Debug, or the CMake option) abort
// with a message naming both locks when that rule is broken.
//
// Exemptions: re-entering a recursive lock the thread already holds, and try_lock (a try never
// waits, so it cannot close a cycle; it is how a second lock taken against the order must be
// taken). A lock taken by try_lock still counts as held for the locks that follow.
//
// Adding a lock: give it a rank here with a comment saying who takes it and under what, and a
// name in kLockRankNames; ranks are spaced so that a new lock fits between two old ones.

#include <cstdint>
#include <mutex>
#include <type_traits>

enum class ELockRank : uint16_t
{
  /// Runner's machine lock (recursive): the runner around each frame, on the producer and, in
  /// main-thread mode, on the main thread; the main thread around menu input, content loading,
  /// state capture and every runner setting. Taken before the device lock on every thread. A
  /// script service never takes it while holding a script VM lock (script calls made from a frame
  /// already hold it, so the VM locks always come second).
  Machine = 100,
  /// Device lock (recursive): every input plug-in call and a display-owning video plug-in's
  /// message pump, from the main thread and from the runner's input callback (inside a frame).
  Device = 200,
  /// Netplay session lock: creating, detaching and destroying the session, its frame hooks
  /// (run inside a frame) and the desync notice.
  NetplaySession = 300,
  /// Netplay peer lock (recursive): the peer list, the packet reads and every send to peers; the
  /// main thread's network pass holds it throughout, after the session lock.
  NetplayPeers = 350,
  /// Netplay input queues: the per-slot queues of the input exchange, taken after the session and
  /// peer locks; the frame-ring lock may be taken inside it.
  NetplayInputQueue = 360,
  /// Netplay sync-hash ring: recorded after each frame, read by the network pass.
  NetplaySyncHash = 365,
  /// Netplay desync records and flag: the host's comparisons and the overlay's notice.
  NetplayDesync = 370,
  /// Script VM run lock (recursive): calling script code, VM memory and its heap, module loading.
  /// A script service that needs the machine or device lock steps out of it first
  /// (VM_WaitOutsideLocks).
  ScriptVmRun = 407,
  /// Script VM event lock (recursive): module handler and resource lists; taken inside the run
  /// lock by event dispatch and by the registration services.
  ScriptVmEvent = 417,
  /// Script VM settings lock (recursive): the script settings and their hash, inside the run lock.
  ScriptVmSettings = 427,
  /// Rewind ring (state-ring) lock: the input callback's ring entry and the ring's reset.
  RewindRing = 600,
  /// Input exchange lists: input records passed between the main thread and the runner.
  InputExchange = 700,
  /// Frame-queue lock: the runner pushes a finished frame (under the machine lock); the main
  /// thread reads the count and pops. Never held while the machine lock is requested.
  FrameQueue = 800,
  /// Host audio mixer-thread lock (recursive): starting and stopping the mixer thread. Its holder
  /// waits for the thread to end, and the thread takes the audio and mix locks, so it ranks
  /// before both and is never taken under them.
  AudioMixerThread = 850,
  /// Host audio command lock (recursive): the pending command queue only; the mix takes the queue
  /// and releases it before the audio lock.
  AudioCommands = 870,
  /// Host audio lock (recursive): the active sources and their state, the listener, the
  /// impulse-response sets and the mixer's working blocks; taken by the mix, the handle API and
  /// the spatial services (also from the machine's emulation thread).
  AudioSourceList = 900,
  /// Host audio mix lock (recursive): the mixer thread's FIFO, requested size and rate, and the
  /// taps (which run under it). The mixer thread never holds it while it mixes.
  MixerBuffers = 1000,
  /// Local-stream ring: the host mix offered as a capture device. The mixer's tap appends to it
  /// under the mix lock; the capture reader takes frames out. Nothing is taken inside it (the tap
  /// is added and removed without holding it).
  LocalStream = 1011,
  /// FFT lock (recursive): the FFT plans and helper caches, taken inside the audio lock by the
  /// spatial step, never the reverse.
  AudioFft = 1020,
  /// Touch events: the window's event lists, swapped by the main loop.
  TouchEvents = 1100,
  /// KI machine lock (recursive): the KI machine plug-in's input records and words (SetInput,
  /// on the thread that runs the machine) and, with the disk, its disk requests. Nothing but
  /// files and the log is taken inside it.
  KIMachine = 1150,
  /// KI disk sectors: copies into a KI machine's disk buffer, and its stereo-view clones' reads
  /// of it, while clones exist. Nothing is taken inside it.
  KIDiskSectors = 1155,
  /// KI DSP hook list: script services change the machine's DSP hook list under it (holding the
  /// script VM locks); the sound DSP's escape copies one entry under it. It is never held across
  /// a script call, and nothing but the log is taken inside it.
  KIDspHooks = 1160,
  /// KI script hook lists: script services append hooks under it (holding the script VM locks);
  /// a hook run copies a list under it and calls the scripts after releasing it.
  KIScriptHooks = 1170,
  /// Movie recording lock: the pending input bytes and the open movie file; the thread that runs
  /// the machine appends a frame under it (inside the machine lock), the main thread writes the
  /// pending bytes under it. Only the file's own lock and the log are taken inside it.
  MovieRecording = 1193,
  /// Per-file lock: every operation on one open file; a file inside an archive then takes the
  /// archive's lock.
  File = 1200,
  /// Archive mount list: the mounted archives and their name map; held only for a lookup or the
  /// final step of a mount or unmount, never while an archive is read.
  ArchiveList = 1250,
  /// Per-archive lock: serialises every read of one mounted archive.
  Archive = 1300,
  /// Job pool queue: pushing and popping jobs and finishing them; no job runs under it.
  JobPool = 1400,
  /// Single-instance hand-off queue: the receiver thread pushes a received content path, the
  /// main thread pops it; nothing else is taken inside it.
  SingleInstanceQueue = 1450,
  /// Frame-step requests: the queued content path and pause request that other threads leave for
  /// the next frame step; nothing else is taken inside it.
  FrameRequests = 1455,
  /// Resampler lock: one sinc converter stream's state (libsamplerate, float buffers, output
  /// FIFO), around each conversion and its reset; nothing but the log is taken inside it.
  Resampler = 1460,
  /// Front end's held-input lock: the held-input mask and hint records, written by the host's input
  /// step and read by the frame; nothing but the log is taken inside it.
  FrontEndHeld = 1462,
  /// Menu job lock: the menu worker's job list and busy flag; nothing but the log is taken inside.
  MenuJobs = 1464,
  /// File browser request lock: one file browser's state and request fields; nothing is taken
  /// inside it.
  FileBrowserRequest = 1465,
  /// Disassembler ring: the position in the MIPS disassembler's ring of names; nothing is taken
  /// inside it.
  DisassemblerRing = 1470,
  /// Netplay ban list and refused-password record: process-wide, taken inside the peer lock when
  /// a connection or a join is checked; nothing is taken inside it.
  NetplayBans = 1471,
  /// Front-end notice sink: lower libraries' notices reach the current front end under it, and the
  /// host takes it to replace or remove the front end; the notify lock is taken inside it.
  FrontEndNoticeSink = 1472,
  /// Master list lock: the server list, the listing's ids and the hole-punch record, written by
  /// the network plug-in's receive thread and read on the main thread; nothing but the log is
  /// taken inside it (datagrams are sent after it is released).
  MasterList = 1473,
  /// Netplay pause requests (pause wanted, resume pending), set by the network pass and read by
  /// the session's frame step; nothing is taken inside it.
  NetplayResume = 1474,
  /// Netplay received state image: stored by the network pass, taken out by the session's frame
  /// step (which applies it after releasing this lock); nothing is taken inside it.
  NetplayStateImage = 1475,
  /// Script touch-control names: the copy of the names scripts gave their touch controls that the
  /// overlay reads while drawing (services write it holding the script VM locks); nothing is
  /// taken inside it.
  ScriptTouchNames = 1478,
  /// Effect-value store: the named values scripts set (main thread, holding the script VM locks)
  /// and screen effects read (video plug-in drawing); nothing but the log is taken inside it.
  EffectValues = 1481,
  /// Front end's notification lock: the notification lists and times, posted from any thread
  /// (formatting and logging happen outside it) and read by the panels on the main thread.
  FrontEndNotify = 1482,
  /// Log lock: the innermost lock; anything may log while holding any other lock.
  Log = 1500,
};

/// Each rank's name for the check's messages; a rank missing here is reported by its number.
struct SLockRankName
{
  ELockRank rank;
  const char* name;
};
inline constexpr SLockRankName kLockRankNames[] = {
    {ELockRank::Machine, "machine"},
    {ELockRank::Device, "device"},
    {ELockRank::NetplaySession, "netplay session"},
    {ELockRank::NetplayPeers, "netplay peers"},
    {ELockRank::NetplayInputQueue, "netplay input queues"},
    {ELockRank::NetplaySyncHash, "netplay sync hashes"},
    {ELockRank::NetplayDesync, "netplay desync records"},
    {ELockRank::ScriptVmRun, "script VM run"},
    {ELockRank::ScriptVmEvent, "script VM event"},
    {ELockRank::ScriptVmSettings, "script VM settings"},
    {ELockRank::RewindRing, "rewind ring"},
    {ELockRank::InputExchange, "input exchange"},
    {ELockRank::FrameQueue, "frame queue"},
    {ELockRank::AudioMixerThread, "audio mixer thread"},
    {ELockRank::AudioCommands, "audio commands"},
    {ELockRank::AudioSourceList, "audio source list"},
    {ELockRank::MixerBuffers, "mixer buffers"},
    {ELockRank::LocalStream, "local stream"},
    {ELockRank::AudioFft, "audio FFT"},
    {ELockRank::TouchEvents, "touch events"},
    {ELockRank::KIMachine, "KI machine"},
    {ELockRank::KIDiskSectors, "KI disk sectors"},
    {ELockRank::KIDspHooks, "KI DSP hooks"},
    {ELockRank::KIScriptHooks, "KI script hooks"},
    {ELockRank::MovieRecording, "movie recording"},
    {ELockRank::File, "file"},
    {ELockRank::ArchiveList, "archive list"},
    {ELockRank::Archive, "archive"},
    {ELockRank::JobPool, "job pool"},
    {ELockRank::SingleInstanceQueue, "single-instance queue"},
    {ELockRank::FrameRequests, "frame-step requests"},
    {ELockRank::Resampler, "resampler"},
    {ELockRank::FrontEndHeld, "front-end held input"},
    {ELockRank::MenuJobs, "menu jobs"},
    {ELockRank::FileBrowserRequest, "file browser request"},
    {ELockRank::DisassemblerRing, "disassembler ring"},
    {ELockRank::NetplayBans, "netplay bans"},
    {ELockRank::FrontEndNoticeSink, "front-end notice sink"},
    {ELockRank::MasterList, "master list"},
    {ELockRank::NetplayResume, "netplay pause requests"},
    {ELockRank::NetplayStateImage, "netplay received state image"},
    {ELockRank::ScriptTouchNames, "script touch-control names"},
    {ELockRank::EffectValues, "effect values"},
    {ELockRank::FrontEndNotify, "front-end notifications"},
    {ELockRank::Log, "log"},
};

/// The rank's name from kLockRankNames, or "unnamed".
const char* LockRank_Name(ELockRank rank);

#if defined(ZORV_LOCK_RANK_CHECK)
inline constexpr bool kLockRankCheck = true;
#else
inline constexpr bool kLockRankCheck = false;
#endif

/// The check itself, always compiled into base/ so that any build may use checked locks. Held
/// locks are tracked per thread. Before a blocking lock: aborts unless rank is above every held
/// lock or (recursive) the thread already holds this mutex.
void LockRank_CheckAcquire(const void* mutex, ELockRank rank, bool recursive);
/// Records that the calling thread now holds mutex at rank.
void LockRank_NoteAcquired(const void* mutex, ELockRank rank);
/// Records that the calling thread released one hold of mutex.
void LockRank_NoteReleased(const void* mutex);

/// A mutex with a rank, usable with std::lock_guard / std::unique_lock / std::scoped_lock;
/// wait on it with std::condition_variable_any (which relocks through lock(), so the check
/// also covers the wake-up).
/// TMutex is std::mutex or std::recursive_mutex; kCheck chooses whether the order is checked
/// (the aliases below follow the build's setting; tests name the checked form directly).
template<typename TMutex, bool kCheck> class CRankedMutexT
{
public:
  explicit CRankedMutexT(ELockRank rank) : m_rank(rank) {}
  CRankedMutexT(const CRankedMutexT&) = delete;
  CRankedMutexT& operator=(const CRankedMutexT&) = delete;

  void lock()
  {
    if constexpr (kCheck)
      LockRank_CheckAcquire(this, m_rank, kRecursive);
    m_mutex.lock();
    if constexpr (kCheck)
      LockRank_NoteAcquired(this, m_rank);
  }
  bool try_lock()
  {
    if (!m_mutex.try_lock())
      return false;
    if constexpr (kCheck)
      LockRank_NoteAcquired(this, m_rank);
    return true;
  }
  void unlock()
  {
    if constexpr (kCheck)
      LockRank_NoteReleased(this);
    m_mutex.unlock();
  }

  ELockRank rank() const { return m_rank; }

private:
  static constexpr bool kRecursive = std::is_same_v<TMutex, std::recursive_mutex>;

  TMutex m_mutex;
  ELockRank m_rank;
};

using CRankedMutex = CRankedMutexT<std::mutex, kLockRankCheck>;
using CRankedRecursiveMutex = CRankedMutexT<std::recursive_mutex, kLockRankCheck>;
