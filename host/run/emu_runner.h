// The emulation runner: owns the machine object, runs its frames (with run-ahead) on a producer
// thread or on the main thread, and queues finished frames for the main thread.
//
// Deliberate deviations from the Windows design:
//   - Every runner flag the frame step, menu or scripts write (paused, pause after frame, start
//     paused, main-thread mode, frames per step, run-forward frames) is atomic, and RunFrame takes
//     the recursive machine lock in main-thread mode too, so the lock order is machine -> device
//     on every thread that runs frames.
//   - The producer never spins: without a machine, content, room in the queue or while paused it
//     waits on its wake event (set by every change that may let a frame start); between frames it
//     sleeps until the minimum interval has passed.
//   - Frame entries leave the queue by move; their lists are never copied.
//   - Run-ahead runs only while the machine takes its states back. Before the first run-ahead
//     frame of a content (and after every refusal) the runner saves the machine's state and
//     restores it at once; while that fails, or a run-ahead save does not fit the buffer, or the
//     restore after the hidden frames fails, it runs plain frames and logs the refusal once per
//     content. Without this the machine would run the hidden frames for good and move N + 1
//     frames per shown frame.
//   - Run-forward frames are clamped to 0..kEmuRunForwardMax.
#pragma once

#include "base/lock_rank.h"
#include "platform/event.h"
#include "plugin_api/handles.h"
#include "plugin_api/machine_api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

/// A script function to call when the frame is shown.
struct SEmuScriptFrameCallback
{
  uint32_t function = 0;     ///< Script function address in the VM.
  uint32_t argument = 0;     ///< Handed to the function.
  uint64_t vmGeneration = 0; ///< Script VM generation at registration.
  int32_t id = 0;
  uint8_t kind = 0; ///< 0 after the picture is drawn, 1 inside the UI pass.
};

/// The most script callbacks one frame carries.
inline constexpr size_t kEmuMaxScriptFrameCallbacks = 1024;

/// One finished frame. Moved, never shared: a move leaves the source empty.
struct SEmuFrameOutput
{
  const uint8_t* picture = nullptr;       ///< RGBA8 in pixelStore: the entry's own copy.
  const uint8_t* secondPicture = nullptr; ///< Right view of a stereo pair (in pixelStore), or null.
  uint32_t width = 0;
  uint32_t height = 0;
  const int16_t* audioSamples = nullptr; ///< The frame's audio (in audioStore) when no audio sink is installed.
  uint32_t audioCount = 0;
  uint64_t frameNumber = 0; ///< The machine's frame number before the frame ran.
  uint32_t audioRate = 0;
  uint8_t aspectValue = 0;                     ///< The machine's format byte (video slot 7).
  uint8_t imageInputFlag = 0;                  ///< Scissor-to-target flag of the draw batches (video slot 100).
  std::vector<SMachineDrawBatch> drawBatches;  ///< Copied from the machine's frame callback.
  std::vector<SMachineImageInput> imageInputs; ///< Texels are borrowed like the picture.
  std::vector<SEmuScriptFrameCallback> scriptCallbacks;
  /// The pictures and audio are copied out of the machine's buffers: the machine reuses those
  /// for its next frames while this entry waits in the queue or is shown.
  std::vector<uint8_t> pixelStore;
  std::vector<int16_t> audioStore;

  SEmuFrameOutput() = default;
  SEmuFrameOutput(SEmuFrameOutput&& other) noexcept { *this = std::move(other); }
  SEmuFrameOutput& operator=(SEmuFrameOutput&& other) noexcept;
  SEmuFrameOutput(const SEmuFrameOutput&) = delete;
  SEmuFrameOutput& operator=(const SEmuFrameOutput&) = delete;
  /// Back to the zeroed entry; the lists keep their storage for reuse.
  void Clear();
};

/// Most hidden frames run ahead of the shown one.
inline constexpr int32_t kEmuRunForwardMax = 8;

/// Input callback: fills up to kMachineInputMaxRecords records, returns the count.
using EmuInputFn = uint32_t (*)(SMachineInput* inputs, CZorvaneMachineBase* machine, uint64_t context);
/// Netplay's frame hooks; false from the pre-frame hook ends the step, from the post-frame hook
/// runs the pass again without counting it.
using EmuFrameHookFn = bool (*)(CZorvaneMachineBase* machine, uint64_t context);
/// Called after content loaded, under the machine lock.
using EmuLoadCallbackFn = void (*)(CZorvaneMachineBase* machine, uint64_t context);

/// The BIOS images handed over at content start. The host owns the bytes and keeps them alive
/// until it hands over others (or none).
struct SEmuBiosImages
{
  const uint8_t* bootRom = nullptr;
  uint32_t bootRomSize = 0;
  const uint8_t* cdBios = nullptr;
  uint32_t cdBiosSize = 0;
  bool cdBiosFlag = false; ///< a cartridge boots through the CD BIOS
};

/// Where the shown frame's audio goes when installed (the async audio context).
struct SEmuAudioSink
{
  void (*submit)(void* context, const int16_t* samples, uint32_t count, uint32_t rate) = nullptr;
  void* context = nullptr;
};

class CZorvaneEmuRunner
{
public:
  /// Creates a machine through `api` (may be null: no machine) and starts the producer.
  CZorvaneEmuRunner(const SMachineApi* api, uint32_t queueCapacity, double minimumIntervalMs);
  ~CZorvaneEmuRunner();
  CZorvaneEmuRunner(const CZorvaneEmuRunner&) = delete;
  CZorvaneEmuRunner& operator=(const CZorvaneEmuRunner&) = delete;

  /// Stops the producer, destroys the machine and drops queued frames. Main thread.
  void Stop();
  /// Replaces the machine with a new one without content. Main thread.
  void CreateMachine();
  /// Loads content into a new machine; on success resets it, calls `onLoaded` and applies start
  /// paused. Returns the machine's answer. Main thread.
  bool LoadContent(const uint8_t* cart, uint64_t cartSize, std::shared_ptr<CZorvaneCDImageBase> disc,
                   const char16_t* path, EmuLoadCallbackFn onLoaded = nullptr);
  /// Loads a state laid out as the machine's data, a uint32 length, the host section.
  bool LoadState(SMachineStateBuffer* buffer);
  /// Saves the machine's state with the host section behind it (capture and run-ahead layout).
  /// The buffer's position afterwards is the size needed; above capacity means it did not fit.
  void SaveState(SMachineStateBuffer* buffer, bool transient);
  /// Runs one step (frames per step machine frames, each with run-ahead) and queues the shown
  /// frame. Takes the machine lock; returns at once while paused.
  void RunFrame();

  /// Drops the oldest queued frame. Main thread.
  void PopFrame();
  /// Moves the oldest queued frame into `out` and drops it from the queue; false when empty.
  bool TakeFrame(SEmuFrameOutput& out);
  /// Moves the oldest queued frame into `out` but keeps its (now empty) place in the queue until
  /// PopFrame: the frame being shown still counts toward the queue, so the producer runs at most
  /// one frame ahead of the screen. False when the queue is empty. Main thread.
  bool MoveOutOldestFrame(SEmuFrameOutput& out);
  /// Machine context only (the runner's step, under the machine lock): adds a script callback to
  /// the frame being produced. A record with a key >= 0 replaces the one with the same key and
  /// function. False, and nothing added, when the frame holds kEmuMaxScriptFrameCallbacks.
  bool AddScriptFrameCallback(const SEmuScriptFrameCallback& record);
  /// Waits up to `timeoutMs` for a frame to be queued; true when one was signalled.
  bool WaitForFrame(double timeoutMs) { return m_frameEvent.Wait(timeoutMs); }
  uint32_t GetQueuedCount();

  void SetPaused(bool paused);
  bool IsPaused() const { return m_paused.load(); }
  /// True while a run-ahead frame that will not be shown runs.
  bool IsHiddenFrame() const { return m_hiddenFrame.load(); }
  void SetPauseAfterFrame(bool value) { m_pauseAfterFrame.store(value); }
  void SetStartPaused(bool value) { m_startPaused.store(value); }
  void SetMainThreadMode(bool mainThread);
  bool IsMainThreadMode() const { return m_mainThreadMode.load(); }
  void SetMinimumInterval(double ms);
  void SetFramesPerStep(uint32_t frames) { m_framesPerStep.store(frames); }
  uint32_t GetFramesPerStep() const { return m_framesPerStep.load(); }
  /// Clamped to 0..kEmuRunForwardMax.
  void SetRunForwardFrames(int32_t frames);
  int32_t GetRunForwardFrames() const { return m_runForward.load(); }
  /// Applies the RunAhead setting: where frames run and the minimum interval.
  void ApplyRunAheadSetting(int32_t runAhead);
  /// Hands the machine its settings (machine slot 15): at once when no frame holds the machine
  /// lock, else before the next frame starts, so the caller never waits for a running frame.
  void ApplyMachineSettings();

  void SetInputCallback(EmuInputFn fn);
  void SetFrameHooks(EmuFrameHookFn pre, EmuFrameHookFn post);
  void SetContextWord(uint64_t context);
  void SetAudioSink(const SEmuAudioSink& sink);
  /// Replaces the BIOS images (under the machine lock).
  void SetBiosImages(const SEmuBiosImages& images);
  SEmuBiosImages GetBiosImages();

  /// The recursive machine lock; hold it for anything that touches the machine.
  CRankedRecursiveMutex& MachineLock() { return m_machineLock; }
  /// The machine interface the runner was made with (may be null).
  const SMachineApi* GetMachineApi() const { return m_api; }
  /// The machine, or null. Use under the machine lock.
  CZorvaneMachineBase* GetMachine() { return m_machine; }
  /// True when a machine exists and has content loaded. Kept by the runner whenever the machine
  /// changes, so it is read without waiting for a frame that runs.
  bool HasContent() const { return m_hasContent.load(); }
  /// The thread that runs the machine: the producer, or the thread that made the runner in
  /// main-thread mode or when there is no producer.
  ZorvThreadHandle GetEmuThread() const;
  /// The inputs handed to the machine by the last step.
  uint32_t GetInputCount() const { return m_inputCount; }
  /// True while the producer thread runs.
  bool HasProducer() const { return m_producer.joinable(); }

private:
  void ProducerLoop();
  bool CanStartFrame(double now, double* waitMs);
  void RunStepLocked();
  void RunMachineFrame();
  void RunAheadFrame(int32_t forward);
  void EnsureRunAheadBuffer();
  bool StateRoundTrips();
  void RefuseRunAhead(const char* why);
  void NoteContent();
  void QueueWorkingEntry();
  void DestroyMachine();
  /// What scripts on this thread left held of the machine lock goes back (the script VM's record).
  void ReleaseScriptHolds(const char* when);
  void Wake() { m_wakeEvent.Set(); }

  static void OnMachineFrame(CZorvaneMachineBase* machine, const uint8_t* pixels, uint32_t width, uint32_t height,
                             uint8_t formatByte, const SMachineDrawBatchRange* batches,
                             const SMachineImageInputRange* inputs, bool scissorToTarget);
  static void OnMachineStereoFrame(CZorvaneMachineBase* machine, const uint8_t* left, const uint8_t* right,
                                   uint32_t width, uint32_t height);
  static int32_t GetFrameKind(CZorvaneMachineBase* machine);
  bool FrameHidden() const;
  static void OnMachineAudio(CZorvaneMachineBase* machine, const int16_t* samples, uint32_t count);

  const SMachineApi* m_api;
  CZorvaneMachineBase* m_machine = nullptr;
  CRankedRecursiveMutex m_machineLock{ELockRank::Machine};
  std::thread m_producer;
  std::atomic<bool> m_stopRequest{false};
  CPlatEvent m_wakeEvent;
  CPlatEvent m_producerStarted;
  double m_lastFrameStart = -1.0e300;
  std::shared_ptr<CZorvaneCDImageBase> m_content;

  CRankedMutex m_queueLock{ELockRank::FrameQueue};
  std::vector<SEmuFrameOutput> m_queue;
  uint32_t m_queueCapacity;
  uint32_t m_queuedCount = 0;
  CPlatEvent m_frameEvent;
  SEmuFrameOutput m_working;

  EmuInputFn m_inputCallback = nullptr;
  EmuFrameHookFn m_preFrameHook = nullptr;
  EmuFrameHookFn m_postFrameHook = nullptr;
  uint64_t m_contextWord = 0;
  SEmuAudioSink m_audioSink;
  SEmuBiosImages m_biosImages;
  std::array<SMachineInput, kMachineInputMaxRecords> m_inputs{};
  uint32_t m_inputCount = 0;

  std::atomic<double> m_minimumInterval;
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_pauseAfterFrame{false};
  std::atomic<bool> m_startPaused{false};
  std::atomic<bool> m_mainThreadMode{false};
  std::atomic<uint32_t> m_framesPerStep{1};
  std::atomic<int32_t> m_runForward{0};
  std::atomic<bool> m_hiddenFrame{false};
  std::atomic<bool> m_hasContent{false};
  std::atomic<bool> m_settingsPending{false};
  ZorvThreadHandle m_creatorThread = nullptr;
  std::atomic<ZorvThreadHandle> m_producerThread{nullptr};

  std::vector<uint8_t> m_runAheadStore;
  SMachineStateBuffer m_runAheadBuffer{};
  /// Set once a state saved and restored at once came back; cleared by a refusal and for every
  /// new machine. Run-ahead runs only while it is set.
  bool m_runAheadConfirmed = false;
  bool m_runAheadRefusalLogged = false;
};

/// Resets an input record to its rest state (no buttons, centred axes, scale 1).
void EmuRunner_ResetInput(SMachineInput& input);
/// The machine's state followed by a u32 length and the host's section (the write-host-state
/// callback). Past the buffer's capacity nothing is written and the position only counts.
void EmuRunner_SaveMachineState(CZorvaneMachineBase* machine, SMachineStateBuffer* buffer, bool transient);
/// The reverse: false, machine unchanged, when the machine refuses the state.
bool EmuRunner_LoadMachineState(CZorvaneMachineBase* machine, SMachineStateBuffer* buffer);
