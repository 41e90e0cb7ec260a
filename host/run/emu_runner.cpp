// The emulation runner: machine object, producer thread, frame queue and run-ahead.
#include "host/run/emu_runner.h"

#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/run/run_script_vm.h"
#include "host/run/netplay_hooks.h"
#include "base/log.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
/// The longest the producer waits for a wake before looking again; a safety net, not a poll.
constexpr double kProducerIdleWaitMs = 250.0;

// The machine's callbacks are static, so m_host is their way back to the runner. CreateMachine
// sets it; a null result makes the callback do nothing.
CZorvaneEmuRunner* RunnerOf(CZorvaneMachineBase* machine)
{
  return machine != nullptr ? static_cast<CZorvaneEmuRunner*>(machine->m_host) : nullptr;
}

/// Writes a uint32 at `offset` when it fits the buffer's capacity.
void PutWord(SMachineStateBuffer* buffer, uint32_t offset, uint32_t value)
{
  // Testing the offset first keeps the subtraction from wrapping. With a capacity of 100, offset
  // 96 still fits and 97 is dropped.
  if (buffer->data != nullptr && offset <= buffer->capacity && buffer->capacity - offset >= 4)
    std::memcpy(buffer->data + offset, &value, 4);
}
// Copies one view, or two back to back, into the entry's own store. At 320x240 a view takes 307200
// bytes, so the right view of a pair starts at byte 307200. A missing, empty or oversized picture
// leaves null pointers and a zero size, while the audio rate is still filled in.
void FillPicture(SEmuFrameOutput& entry, CZorvaneMachineBase* machine, const uint8_t* picture,
                 const uint8_t* secondPicture, uint32_t width, uint32_t height)
{
  entry.picture = entry.secondPicture = nullptr;
  entry.width = entry.height = 0;
  entry.audioRate = machine->GetAudioSampleRate();
  const uint64_t bytes = uint64_t(width) * height * 4;
  if (picture == nullptr || bytes == 0 || bytes > kHostFrameBufferMaxBytes)
    return;
  const size_t views = secondPicture != nullptr ? 2 : 1;
  entry.pixelStore.resize(size_t(bytes) * views);
  std::memcpy(entry.pixelStore.data(), picture, size_t(bytes));
  if (secondPicture != nullptr)
    std::memcpy(entry.pixelStore.data() + bytes, secondPicture, size_t(bytes));
  // Taken only after the resize, which may move the storage.
  entry.picture = entry.pixelStore.data();
  entry.secondPicture = secondPicture != nullptr ? entry.pixelStore.data() + bytes : nullptr;
  entry.width = width;
  entry.height = height;
}
} // namespace

// Swapping the vectors keeps their heap blocks in place, so the copied picture and audio pointers
// still point into the store that now belongs to this entry. The source receives this entry's old
// storage, which Clear empties of list items but leaves allocated for the next frame.
SEmuFrameOutput& SEmuFrameOutput::operator=(SEmuFrameOutput&& other) noexcept
{
  if (this == &other)
    return *this;
  picture = other.picture;
  secondPicture = other.secondPicture;
  width = other.width;
  height = other.height;
  audioSamples = other.audioSamples;
  audioCount = other.audioCount;
  frameNumber = other.frameNumber;
  audioRate = other.audioRate;
  aspectValue = other.aspectValue;
  imageInputFlag = other.imageInputFlag;
  drawBatches.swap(other.drawBatches);
  imageInputs.swap(other.imageInputs);
  scriptCallbacks.swap(other.scriptCallbacks);
  pixelStore.swap(other.pixelStore);
  audioStore.swap(other.audioStore);
  other.Clear();
  return *this;
}

// pixelStore and audioStore keep both size and bytes; with the pointers null and the counts zero,
// nothing refers to the old contents.
void SEmuFrameOutput::Clear()
{
  picture = nullptr;
  secondPicture = nullptr;
  width = height = 0;
  audioSamples = nullptr;
  audioCount = 0;
  frameNumber = 0;
  audioRate = 0;
  aspectValue = imageInputFlag = 0;
  drawBatches.clear();
  imageInputs.clear();
  scriptCallbacks.clear();
}

void EmuRunner_ResetInput(SMachineInput& input)
{
  input = SMachineInput{};
  input.scale = 1.0f;
}

CZorvaneEmuRunner::CZorvaneEmuRunner(const SMachineApi* api, uint32_t queueCapacity, double minimumIntervalMs)
    : m_api(api), m_queueCapacity(std::max<uint32_t>(queueCapacity, 1)), m_minimumInterval(minimumIntervalMs)
{
  for (SMachineInput& input : m_inputs)
    EmuRunner_ResetInput(input);
  m_creatorThread = Plat_CurrentThread();
  CreateMachine();
  // The queue gets its full size before the producer starts and is not resized later;
  // m_queuedCount alone says how many slots are in use.
  m_queue.resize(m_queueCapacity);
  m_producer = std::thread([this] { ProducerLoop(); });
  // Host service 73 names the producer from the start: wait until it has said who it is.
  m_producerStarted.Wait();
}

CZorvaneEmuRunner::~CZorvaneEmuRunner()
{
  Stop();
}

void CZorvaneEmuRunner::Stop()
{
  // Must come before the join: a machine lock still held by this thread's scripts would block the
  // producer in ProducerLoop, and the join would wait for ever.
  ReleaseScriptHolds("runner's stop");
  if (m_producer.joinable())
  {
    m_stopRequest.store(true);
    Wake();
    m_producer.join();
    // From here GetEmuThread answers with the creator thread.
    m_producerThread.store(nullptr);
  }
  std::lock_guard machineLock(m_machineLock);
  DestroyMachine();
  std::lock_guard queueLock(m_queueLock);
  for (SEmuFrameOutput& entry : m_queue)
    entry.Clear();
  m_queuedCount = 0;
}

void CZorvaneEmuRunner::ReleaseScriptHolds(const char* when)
{
  const SRunScriptVm& scripts = Run_GetScriptVm();
  if (scripts.releaseScriptHolds != nullptr)
    scripts.releaseScriptHolds(scripts.vm, when);
}

// Callers hold the machine lock. The machine is destroyed before the runner drops its reference to
// the disc image, so the image outlives the machine that was given it. Calling this with no
// machine is harmless, which lets CreateMachine and Stop call it unconditionally.
void CZorvaneEmuRunner::DestroyMachine()
{
  if (m_machine != nullptr && m_api != nullptr && m_api->MachineApi_DestroyMachine != nullptr)
    m_api->MachineApi_DestroyMachine(m_machine);
  m_machine = nullptr;
  m_content.reset();
  m_hasContent.store(false);
}

// Refreshes the atomic copy behind HasContent. It asks the machine itself, so it runs under the
// machine lock, after a load and at the end of each step.
void CZorvaneEmuRunner::NoteContent()
{
  m_hasContent.store(m_machine != nullptr && m_machine->IsContentLoaded());
}

void CZorvaneEmuRunner::CreateMachine()
{
  std::lock_guard lock(m_machineLock);
  DestroyMachine();
  {
    std::lock_guard queueLock(m_queueLock);
    m_queuedCount = 0; // queued entries go; their storage stays for reuse
  }
  // Every machine (and so every content) proves again that it takes its states back.
  m_runAheadConfirmed = false;
  m_runAheadRefusalLogged = false;
  if (m_api == nullptr || m_api->MachineApi_CreateMachine == nullptr)
    return;
  m_machine = m_api->MachineApi_CreateMachine();
  if (m_machine == nullptr)
    return;
  // Touch-overlay elements a script hid belong to the machine it ran with.
  if (g_FrontEnd)
    g_FrontEnd->m_overlayHidden = 0;
  // The callbacks find the runner through this pointer, so it is set along with them, before the
  // machine is given content or runs a frame.
  m_machine->m_host = this;
  m_machine->m_pfnFrameOut = OnMachineFrame;
  m_machine->m_pfnAudioOut = OnMachineAudio;
  m_machine->m_pfnFrameKind = GetFrameKind;
  m_machine->m_pfnStereoFrameOut = OnMachineStereoFrame;
}

bool CZorvaneEmuRunner::LoadContent(const uint8_t* cart, uint64_t cartSize, std::shared_ptr<CZorvaneCDImageBase> disc,
                                    const char16_t* path, EmuLoadCallbackFn onLoaded)
{
  // Held across the whole load; CreateMachine takes it again, which the recursive lock allows. The
  // producer therefore can't start a frame between the new machine and its loaded content.
  std::lock_guard lock(m_machineLock);
  CreateMachine();
  if (m_machine == nullptr)
    return false;
  // Assigned after CreateMachine, whose DestroyMachine call resets m_content.
  m_content = std::move(disc);
  const bool loaded = m_machine->LoadContent(cart, cartSize, m_content, path);
  if (loaded)
  {
    // Reset runs first, so whatever onLoaded changes in the machine is not undone by it.
    m_machine->Reset();
    if (onLoaded != nullptr)
      onLoaded(m_machine, m_contextWord);
    // The start-paused request serves one successful load: exchange clears it as it is read.
    // Without a request this also ends an earlier pause. A failed load leaves both flags as they
    // were.
    m_paused.store(m_startPaused.exchange(false));
  }
  NoteContent();
  Wake();
  return loaded;
}

void CZorvaneEmuRunner::SaveState(SMachineStateBuffer* buffer, bool transient)
{
  std::lock_guard lock(m_machineLock);
  if (m_machine == nullptr)
    return;
  EmuRunner_SaveMachineState(m_machine, buffer, transient);
}

bool CZorvaneEmuRunner::LoadState(SMachineStateBuffer* buffer)
{
  std::lock_guard lock(m_machineLock);
  return EmuRunner_LoadMachineState(m_machine, buffer);
}

// With 1000 bytes of machine data from position 0, the length word sits at 1000 and the host
// section starts at 1004. If the host writes 50 bytes, the word becomes 50 and the position ends
// at 1054.
void EmuRunner_SaveMachineState(CZorvaneMachineBase* machine, SMachineStateBuffer* buffer, bool transient)
{
  machine->SaveState(buffer, transient);
  // The length word is reserved even when it does not fit, so an overflowing state only counts.
  const uint32_t lengthAt = buffer->position;
  // The zero stands when there is no write callback, and RestoreHostSection reads it as an empty
  // section. Otherwise it is overwritten once the section's size is known.
  PutWord(buffer, lengthAt, 0);
  buffer->position = lengthAt + 4;
  if (machine->m_pfnWriteHostState != nullptr)
  {
    machine->m_pfnWriteHostState(machine, buffer, transient ? 1 : 0);
    PutWord(buffer, lengthAt, buffer->position - (lengthAt + 4));
  }
}

namespace
{
// Expects the position just behind the machine's data, where LoadState leaves it. A buffer that
// ends before the length word counts as having no host section.
void RestoreHostSection(CZorvaneMachineBase* machine, SMachineStateBuffer* buffer)
{
  uint32_t length = 0;
  if (buffer->position <= buffer->capacity && buffer->capacity - buffer->position >= 4)
    std::memcpy(&length, buffer->data + buffer->position, 4);
  buffer->position += 4;
  if (length == 0)
    return;
  // A section longer than what remains is cut to the valid bytes, so its reader never runs past.
  const uint32_t remaining = buffer->position <= buffer->capacity ? buffer->capacity - buffer->position : 0;
  // A stored length of 100 with 60 bytes left gives the reader 60.
  length = std::min(length, remaining);
  if (machine->m_pfnReadHostState != nullptr)
  {
    // The callback gets its own view starting at position 0 and can't move the outer position,
    // which then advances by the section's length however much was read.
    SMachineStateBuffer section{buffer->data + buffer->position, length, 0, 0};
    machine->m_pfnReadHostState(machine, &section);
  }
  buffer->position += length;
}
} // namespace

bool EmuRunner_LoadMachineState(CZorvaneMachineBase* machine, SMachineStateBuffer* buffer)
{
  if (machine == nullptr || buffer == nullptr || buffer->data == nullptr)
    return false;
  if (!machine->LoadState(buffer))
    return false;
  RestoreHostSection(machine, buffer);
  return true;
}

// Called under the machine lock. When it refuses, waitMs says how long to sleep: the idle wait for
// conditions that a Wake ends, or just the time left until the interval is over.
bool CZorvaneEmuRunner::CanStartFrame(double now, double* waitMs)
{
  *waitMs = kProducerIdleWaitMs;
  if (m_machine == nullptr || m_paused.load() || m_mainThreadMode.load() || !m_machine->IsContentLoaded())
    return false;
  if (GetQueuedCount() >= m_queueCapacity)
    return false;
  // Measured from the start of the last frame, not its end: with an 8 ms interval, a frame that
  // took 5 ms leaves a wait of 3 ms. The initial value lies so far in the past that the first
  // frame is due at once.
  const double due = m_lastFrameStart + m_minimumInterval.load();
  if (now < due)
  {
    *waitMs = due - now;
    return false;
  }
  return true;
}

void CZorvaneEmuRunner::ProducerLoop()
{
  // Stored before the started event is set, so the constructor returns with the handle already
  // readable.
  m_producerThread.store(Plat_CurrentThread());
  m_producerStarted.Set();
  Plat_SetThreadName("zorv-runner");
  Plat_RaiseThreadPriority();
  while (!m_stopRequest.load())
  {
    double waitMs = 0.0;
    {
      // Scoped so that the lock is released before the wait; otherwise loading, saving and
      // settings calls would block while the producer sleeps.
      std::lock_guard lock(m_machineLock);
      const double now = Host_GetTimeMS();
      if (CanStartFrame(now, &waitMs))
      {
        m_lastFrameStart = now;
        RunStepLocked();
        continue;
      }
    }
    m_wakeEvent.Wait(waitMs);
  }
}

void CZorvaneEmuRunner::RunFrame()
{
  std::lock_guard lock(m_machineLock);
  if (m_machine == nullptr || m_paused.load())
    return;
  RunStepLocked();
}

// One step yields at most one queue entry, however many machine frames it runs. Both callers,
// ProducerLoop and RunFrame, hold the machine lock and have checked that a machine exists.
void CZorvaneEmuRunner::RunStepLocked()
{
  // The flag is cleared before the settings are applied, so a request arriving meanwhile is kept
  // for the next step.
  if (m_settingsPending.exchange(false))
    m_machine->ApplySettings();
  const uint32_t count = m_inputCallback != nullptr ? m_inputCallback(m_inputs.data(), m_machine, m_contextWord) : 0;
  // Caps the callback's count at the size of m_inputs, so SetInput is not told of records beyond
  // the array.
  m_inputCount = std::min(count, kMachineInputMaxRecords);
  m_machine->SetInput(m_inputs.data(), m_inputCount);

  // Done before the hooks and the machine run, because the callbacks and AddScriptFrameCallback
  // fill this entry during the step.
  m_working.Clear();
  m_working.frameNumber = m_machine->GetFrameNumber();
  m_machine->BeginFrame();
  const uint32_t framesPerStep = m_framesPerStep.load();
  uint32_t ran = 0;
  // Only a pass accepted by the post-frame hook counts. With one frame per step and a hook that
  // answers false twice and then true, three frames run and one entry is queued.
  for (uint32_t pass = 0; pass < framesPerStep;)
  {
    const int32_t forward = m_runForward.load(std::memory_order_seq_cst);
    if (m_preFrameHook != nullptr && !m_preFrameHook(m_machine, m_contextWord))
      break;
    if (forward == 0)
      RunMachineFrame();
    else
      RunAheadFrame(forward);
    ran++;
    if (m_postFrameHook != nullptr && !m_postFrameHook(m_machine, m_contextWord))
      continue;
    pass++;
  }
  if (m_pauseAfterFrame.exchange(false))
    m_paused.store(true);
  m_machine->EndFrame();
  NoteContent();
  // Nothing is queued when the pre-frame hook refused the first pass or frames per step is 0.
  if (ran > 0)
    QueueWorkingEntry();
  ReleaseScriptHolds("frame end");
}

void CZorvaneEmuRunner::RunMachineFrame()
{
  m_machine->RunFrame();
}

// The store only grows. Without a size function it may stay empty; the capacity is then 0, and
// since a save counts at least the 4-byte length word, the state is found not to fit and run-ahead
// is refused.
void CZorvaneEmuRunner::EnsureRunAheadBuffer()
{
  const uint32_t wanted =
      m_api != nullptr && m_api->MachineApi_GetMaxStateSize != nullptr ? m_api->MachineApi_GetMaxStateSize() : 0;
  if (m_runAheadStore.size() < wanted)
    m_runAheadStore.assign(wanted, 0);
  m_runAheadBuffer = SMachineStateBuffer{m_runAheadStore.data(), uint32_t(m_runAheadStore.size()), 0, 0};
}

void CZorvaneEmuRunner::RefuseRunAhead(const char* why)
{
  m_runAheadConfirmed = false;
  if (!m_runAheadRefusalLogged)
    Log_Printf(1, "Run-ahead is off: %s; frames run one at a time until the machine takes its state back.\n",
               why);
  m_runAheadRefusalLogged = true;
}

// True leaves the buffer proven for this machine. In both failure cases RunAheadFrame falls back
// to a plain frame and tries again on its next call, since m_runAheadConfirmed stays false.
bool CZorvaneEmuRunner::StateRoundTrips()
{
  // Saving the state and restoring it at once leaves the machine as it was when both work.
  m_runAheadBuffer.position = 0;
  SaveState(&m_runAheadBuffer, true);
  const uint32_t saved = m_runAheadBuffer.position;
  if (saved > m_runAheadBuffer.capacity)
  {
    RefuseRunAhead("the machine's state does not fit the run-ahead buffer");
    return false;
  }
  // The reader's capacity is the number of bytes saved, so a restore is bounded by this state and
  // not by stale bytes further on in the store.
  SMachineStateBuffer reader{m_runAheadBuffer.data, saved, 0, 0};
  if (!m_machine->LoadState(&reader))
  {
    RefuseRunAhead("the machine refused to restore its state");
    return false;
  }
  RestoreHostSection(m_machine, &reader);
  return true;
}

// With forward at 2, three frames run: the true one hidden, one more hidden, then the shown one.
// Restoring the state saved after the true frame leaves the machine just one frame further on.
void CZorvaneEmuRunner::RunAheadFrame(int32_t forward)
{
  EnsureRunAheadBuffer();
  if (!m_runAheadConfirmed)
  {
    if (!StateRoundTrips())
    {
      RunMachineFrame();
      return;
    }
    m_runAheadConfirmed = true;
  }
  m_hiddenFrame.store(true);
  Host_SetHiddenFrame(true);
  m_machine->RunFrame(); // the true frame, whose state stays
  m_runAheadBuffer.position = 0;
  SaveState(&m_runAheadBuffer, true);
  const uint32_t saved = m_runAheadBuffer.position;
  if (saved > m_runAheadBuffer.capacity)
  {
    // Nothing could be restored: the true frame stands, and this pass shows no new picture.
    m_hiddenFrame.store(false);
    Host_SetHiddenFrame(false);
    RefuseRunAhead("the machine's state does not fit the run-ahead buffer");
    return;
  }
  // Starts at 1 because the last of the forward frames is the shown one, run after the flags are
  // cleared. With forward at 1 this loop does nothing.
  for (int32_t i = 1; i < forward; i++)
    m_machine->RunFrame();
  // Both flags go down before the shown frame, or the runner's callbacks would drop its picture
  // and sound.
  m_hiddenFrame.store(false);
  Host_SetHiddenFrame(false);
  m_machine->RunFrame(); // the shown frame
  SMachineStateBuffer reader{m_runAheadBuffer.data, saved, 0, 0};
  if (m_machine->LoadState(&reader))
    RestoreHostSection(m_machine, &reader);
  else
    RefuseRunAhead("the machine refused to restore its state");
}

// A negative id is appended without a search. Replacement is tried before the limit is checked, so
// a record already in a full list can still be updated.
bool CZorvaneEmuRunner::AddScriptFrameCallback(const SEmuScriptFrameCallback& record)
{
  std::vector<SEmuScriptFrameCallback>& list = m_working.scriptCallbacks;
  if (record.id >= 0)
  {
    for (SEmuScriptFrameCallback& existing : list)
    {
      if (existing.id == record.id && existing.function == record.function)
      {
        existing = record;
        return true;
      }
    }
  }
  if (list.size() >= kEmuMaxScriptFrameCallbacks)
    return false;
  list.push_back(record);
  return true;
}

void CZorvaneEmuRunner::QueueWorkingEntry()
{
  std::lock_guard lock(m_queueLock);
  if (m_queuedCount >= m_queueCapacity)
    return; // a full queue drops the newest frame; the next step clears it
  // The move swaps storage: m_working receives the slot's old buffers, so pixel and audio memory
  // circulates and is not allocated anew for each frame.
  m_queue[m_queuedCount++] = std::move(m_working);
  m_frameEvent.Set();
}

uint32_t CZorvaneEmuRunner::GetQueuedCount()
{
  std::lock_guard lock(m_queueLock);
  return m_queuedCount;
}

void CZorvaneEmuRunner::PopFrame()
{
  {
    std::lock_guard lock(m_queueLock);
    if (m_queuedCount == 0)
      return;
    // Shifting by move hands the emptied storage of the first slot towards the back, where later
    // frames reuse it.
    for (uint32_t i = 1; i < m_queuedCount; i++)
      m_queue[i - 1] = std::move(m_queue[i]);
    m_queue[--m_queuedCount].Clear();
  }
  // The freed slot may be what the producer waits for. The wake comes after the queue lock is
  // released.
  Wake();
}

bool CZorvaneEmuRunner::TakeFrame(SEmuFrameOutput& out)
{
  if (!MoveOutOldestFrame(out))
    return false;
  PopFrame();
  return true;
}

bool CZorvaneEmuRunner::MoveOutOldestFrame(SEmuFrameOutput& out)
{
  std::lock_guard lock(m_queueLock);
  if (m_queuedCount == 0)
    return false;
  // The count stays as it is. With a capacity of 1 the producer can't start another frame until
  // PopFrame; with 2 it can have one waiting behind the frame shown.
  out = std::move(m_queue[0]);
  return true;
}

void CZorvaneEmuRunner::SetPaused(bool paused)
{
  m_paused.store(paused);
  Wake();
}

void CZorvaneEmuRunner::SetMainThreadMode(bool mainThread)
{
  // A producer step already running still finishes; CanStartFrame sees the flag before the next
  // one.
  m_mainThreadMode.store(mainThread);
  Wake();
}

void CZorvaneEmuRunner::SetMinimumInterval(double ms)
{
  m_minimumInterval.store(ms);
  Wake();
}

void CZorvaneEmuRunner::SetRunForwardFrames(int32_t frames)
{
  m_runForward.store(std::clamp(frames, 0, kEmuRunForwardMax), std::memory_order_seq_cst);
}

// 0 selects the main thread with 8 ms, 1 the producer with 14 ms, 2 the producer with 8 ms and 3
// the producer with 1 ms. Any other value keeps the current interval and selects the producer.
void CZorvaneEmuRunner::ApplyRunAheadSetting(int32_t runAhead)
{
  std::lock_guard lock(m_machineLock);
  static constexpr double kIntervals[] = {8.0, 14.0, 8.0, 1.0};
  if (runAhead >= 0 && runAhead <= 3)
    m_minimumInterval.store(kIntervals[runAhead]);
  SetMainThreadMode(runAhead == 0);
}

void CZorvaneEmuRunner::ApplyMachineSettings()
{
  std::unique_lock lock(m_machineLock, std::try_to_lock);
  if (!lock.owns_lock())
  {
    m_settingsPending.store(true);
    return;
  }
  m_settingsPending.store(false);
  if (m_machine != nullptr)
    m_machine->ApplySettings();
}

void CZorvaneEmuRunner::SetBiosImages(const SEmuBiosImages& images)
{
  std::lock_guard lock(m_machineLock);
  // Copies the pointers and sizes, not the image bytes.
  m_biosImages = images;
}

SEmuBiosImages CZorvaneEmuRunner::GetBiosImages()
{
  std::lock_guard lock(m_machineLock);
  return m_biosImages;
}

void CZorvaneEmuRunner::SetInputCallback(EmuInputFn fn)
{
  std::lock_guard lock(m_machineLock);
  m_inputCallback = fn;
}

ZorvThreadHandle CZorvaneEmuRunner::GetEmuThread() const
{
  ZorvThreadHandle producer = m_producerThread.load();
  // The creator thread is the answer if either condition holds; the producer's handle is returned
  // only while it exists and main-thread mode is off.
  return producer == nullptr || m_mainThreadMode.load() ? m_creatorThread : producer;
}

void CZorvaneEmuRunner::SetFrameHooks(EmuFrameHookFn pre, EmuFrameHookFn post)
{
  std::lock_guard lock(m_machineLock);
  m_preFrameHook = pre;
  m_postFrameHook = post;
}

void CZorvaneEmuRunner::SetContextWord(uint64_t context)
{
  std::lock_guard lock(m_machineLock);
  m_contextWord = context;
}

void CZorvaneEmuRunner::SetAudioSink(const SEmuAudioSink& sink)
{
  // A step holds this lock from start to end, so the submit function and its context change
  // together and not in the middle of a frame.
  std::lock_guard lock(m_machineLock);
  m_audioSink = sink;
}

void CZorvaneEmuRunner::OnMachineFrame(CZorvaneMachineBase* machine, const uint8_t* pixels, uint32_t width,
                                       uint32_t height, uint8_t formatByte, const SMachineDrawBatchRange* batches,
                                       const SMachineImageInputRange* inputs, bool scissorToTarget)
{
  CZorvaneEmuRunner* runner = RunnerOf(machine);
  // A hidden frame leaves the working entry untouched, so its picture can't replace one already
  // captured in this step.
  if (runner == nullptr || runner->FrameHidden())
    return;
  SEmuFrameOutput& entry = runner->m_working;
  FillPicture(entry, machine, pixels, nullptr, width, height);
  entry.aspectValue = formatByte;
  entry.imageInputFlag = scissorToTarget ? 1 : 0;
  // The ranges live only during this call: copy them into the entry's reused storage.
  entry.drawBatches.clear();
  if (batches != nullptr && batches->first != nullptr && batches->last >= batches->first)
    entry.drawBatches.assign(batches->first, batches->last);
  entry.imageInputs.clear();
  if (inputs != nullptr && inputs->first != nullptr && inputs->last >= inputs->first)
    entry.imageInputs.assign(inputs->first, inputs->last);
}

void CZorvaneEmuRunner::OnMachineStereoFrame(CZorvaneMachineBase* machine, const uint8_t* left, const uint8_t* right,
                                             uint32_t width, uint32_t height)
{
  CZorvaneEmuRunner* runner = RunnerOf(machine);
  if (runner == nullptr || runner->FrameHidden())
    return;
  SEmuFrameOutput& entry = runner->m_working;
  FillPicture(entry, machine, left, right, width, height);
  entry.aspectValue = 0;
  entry.imageInputFlag = 0;
  // A stereo pair carries no draw batches or image inputs; clearing them drops those left by an
  // earlier mono picture in the same step.
  entry.drawBatches.clear();
  entry.imageInputs.clear();
}

bool CZorvaneEmuRunner::FrameHidden() const
{
  // Run-ahead's hidden frames, and netplay's catch-up frames re-run after a rollback: the player
  // saw (and heard) those frames already.
  return m_hiddenFrame.load() || (g_RunNetplayHooks.catchingUp != nullptr && g_RunNetplayHooks.catchingUp());
}

// Lets the machine ask whether its current frame will be shown, by the same test that makes the
// picture and audio callbacks drop their data.
int32_t CZorvaneEmuRunner::GetFrameKind(CZorvaneMachineBase* machine)
{
  CZorvaneEmuRunner* runner = RunnerOf(machine);
  return runner != nullptr && runner->FrameHidden() ? kMachineFrameHidden : kMachineFrameShown;
}

void CZorvaneEmuRunner::OnMachineAudio(CZorvaneMachineBase* machine, const int16_t* samples, uint32_t count)
{
  CZorvaneEmuRunner* runner = RunnerOf(machine);
  if (runner == nullptr || runner->FrameHidden())
    return;
  // An installed sink receives the samples directly, and the queued entry then carries none.
  if (runner->m_audioSink.submit != nullptr)
  {
    runner->m_audioSink.submit(runner->m_audioSink.context, samples, count, machine->GetAudioSampleRate());
    return;
  }
  SEmuFrameOutput& entry = runner->m_working;
  if (samples == nullptr || count == 0)
  {
    entry.audioSamples = nullptr;
    entry.audioCount = 0;
    return;
  }
  // Replaces the audio of an earlier callback in this step. The pointer is taken after the copy,
  // since assign may move the storage.
  entry.audioStore.assign(samples, samples + count);
  entry.audioSamples = entry.audioStore.data();
  entry.audioCount = count;
}
