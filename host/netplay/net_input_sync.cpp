// Frame terms: F is the machine's frame number when a hook runs; d is the input delay, one less
// with rollback (the frame ring covers one frame of it); w = max(d, valid ring entries up to 16).
//
// Deliberate choices beyond the plain exchange:
// - Kind-0 inputs are compared by their button and second words, the two the compact and full
//   packets both carry, so a late second word still rolls back.
// - A peer predicts only as far as a correction can still reach: a slot waits when its
//   last input (or, before its first, the exchange's first frame) lies 15 or more frames back,
//   also while the ring is still filling and whatever the delay, so a late input never names a
//   frame the ring has already overwritten.
// - Every late differing input refreshes its slot's later predictions, not only the earliest.
// - The ring is sized before a session's first frame, not after it (see PreFrame).
// - A frame's inputs go to its ring entry whenever its state was saved, the very first one
//   included, and frame 0 can be a rollback target.
// - Every saved entry keeps the inputs its frame ran on (the runner's, or netplay's once
//   gathered), and the host's rewind runs each frame it steps back to on them again.
// - Queues are bounded: far-ahead inputs and inputs older than the ring are dropped, and a queue
//   holds at most kNetInputQueueMax entries.
#include "host/netplay/net_input_sync.h"

#include "base/log.h"
#include "base/utf.h"

#include <algorithm>
#include <mutex>

namespace
{
bool InputsDiffer(const SMachineInput& a, const SMachineInput& b)
{
  if (a.controllerType != b.controllerType)
    return true;
  if (a.controllerType == 0)
    return a.buttons != b.buttons || a.systemButtons != b.systemButtons;
  if (a.flags != b.flags || a.buttons != b.buttons || a.systemButtons != b.systemButtons || a.scale != b.scale)
    return true;
  return (a.flags & kMachineInputAxesValid) != 0 && !std::equal(a.axes, a.axes + 4, b.axes);
}

// Two slots feeding one machine player: buttons OR, each axis the larger magnitude.
void MergeInto(SMachineInput& into, const SMachineInput& from)
{
  into.buttons |= from.buttons;
  into.systemButtons |= from.systemButtons;
  into.flags |= from.flags;
  for (int k = 0; k < 4; ++k)
    if (std::abs(int64_t(from.axes[k])) > std::abs(int64_t(into.axes[k])))
      into.axes[k] = from.axes[k];
  into.scale = std::max(into.scale, from.scale);
}

std::vector<SNetInputEntry>::iterator FindFrame(std::vector<SNetInputEntry>& entries, uint64_t frame)
{
  auto it = std::lower_bound(entries.begin(), entries.end(), frame,
                             [](const SNetInputEntry& e, uint64_t f) { return e.frame < f; });
  return it != entries.end() && it->frame == frame ? it : entries.end();
}

// Keeps the queue in frame order whatever order the entries come in.
void InsertOrdered(std::vector<SNetInputEntry>& entries, const SNetInputEntry& entry)
{
  auto it = std::upper_bound(entries.begin(), entries.end(), entry.frame,
                             [](uint64_t f, const SNetInputEntry& e) { return f < e.frame; });
  entries.insert(it, entry);
}
} // namespace

CNetInputSync::CNetInputSync(const SNetSyncEnv& env) : m_env(env)
{
  for (SMachineInput& record : m_staging)
    record = Net_NeutralInput();
}

void CNetInputSync::SetRunnerInputs(const SMachineInput* records, uint32_t count)
{
  m_runnerCount = std::min(count, kMachineInputMaxRecords);
  std::copy(records, records + m_runnerCount, m_runnerInputs);
}

bool CNetInputSync::RollbackOn() const
{
  return m_view.rollbackAllowed && m_ring.Capacity() != 0;
}

int64_t CNetInputSync::Delay() const
{
  const int64_t delay = std::clamp(m_view.inputDelay, 0, 100);
  return RollbackOn() && delay != 0 ? delay - 1 : delay;
}

int64_t CNetInputSync::Window() const
{
  const int64_t held = m_view.rollbackAllowed ? std::min<int64_t>(m_ring.Valid(), 16) : 0;
  return std::max(Delay(), held);
}

uint32_t CNetInputSync::MachinePlayer(uint32_t slot) const
{
  const SNetSyncSlot& s = m_view.slots[slot];
  return s.exists && s.inUse && s.remap >= 1 && s.remap <= 16 ? uint32_t(s.remap - 1) : slot;
}

double CNetInputSync::Now() const
{
  return m_env.now != nullptr ? m_env.now(m_env.context) : 0.0;
}

std::u16string CNetInputSync::Text(const char16_t* key) const
{
  const char16_t* text = m_env.text != nullptr ? m_env.text(m_env.context, key) : nullptr;
  return text != nullptr ? std::u16string(text) : std::u16string(key);
}

// ---- The network pass ----

void CNetInputSync::PushRemoteInput(const SNetPlayerInput& input)
{
  if (input.slot >= uint32_t(kNetSyncSlots))
    return;
  std::lock_guard lock(m_remoteLock);
  if (m_remoteIn.size() < kNetInputQueueMax * uint32_t(kNetSyncSlots))
    m_remoteIn.push_back(SRemoteInput{input, m_syncGeneration.load()});
}

void CNetInputSync::TakeOutgoing(std::vector<SNetOutgoingInput>& out)
{
  std::lock_guard lock(m_outgoingLock);
  out.swap(m_outgoing);
  m_outgoing.clear();
}

void CNetInputSync::SetSyncGeneration(uint64_t generation)
{
  m_syncGeneration.store(generation);
  ClearInputQueues();
}

void CNetInputSync::ClearInputQueues()
{
  m_ring.ClearValid();
  std::lock_guard lock(m_queueLock);
  for (SQueue& q : m_queues)
    q = SQueue{};
  m_firstFrame = kNoFrame;
}

std::vector<SNetInputEntry> CNetInputSync::Queue(uint32_t slot)
{
  std::lock_guard lock(m_queueLock);
  return slot < uint32_t(kNetSyncSlots) ? m_queues[slot].entries : std::vector<SNetInputEntry>{};
}

// ---- Merging received inputs ----

void CNetInputSync::MergeReceived(SQueue& q, const SNetPlayerInput& input, uint64_t generation, bool rollbackActive)
{
  SNetInputEntry entry{input.frame, generation, 0, input.input};
  auto found = rollbackActive ? FindFrame(q.entries, input.frame) : q.entries.end();
  if (found != q.entries.end())
    *found = entry;
  else if (q.entries.size() < kNetInputQueueMax)
    InsertOrdered(q.entries, entry);
  else if (!m_queueFullLogged)
  {
    m_queueFullLogged = true;
    Log_Printf(1, "Input queue of slot %u full; input for frame %llu dropped.\n", input.slot,
               static_cast<unsigned long long>(input.frame));
  }
  q.lastFrame = input.frame;
  q.lastGeneration = generation;
  q.anyReceived = true;
}

bool CNetInputSync::LateInputDiffers(uint32_t slot, const SNetPlayerInput& input)
{
  const int32_t index = m_ring.Find(input.frame);
  if (index < 0)
  {
    Log_Printf(1, "Rewind - frame not found (%lld)\n", static_cast<long long>(input.frame));
    return false;
  }
  const SFrameRingInputs used = m_ring.Inputs(uint32_t(index));
  const uint32_t player = MachinePlayer(slot);
  return player >= used.playerCount || InputsDiffer(used.inputs[player], input.input);
}

void CNetInputSync::MergeRemoteInput(uint64_t currentFrame, const std::vector<SNetPlayerInput>& inputs)
{
  const uint64_t generation = m_syncGeneration.load();
  const bool rollbackActive = m_view.stateSync && RollbackOn() && m_ring.Valid() != 0;
  const uint64_t oldest = currentFrame > m_ring.Capacity() ? currentFrame - m_ring.Capacity() : 0;
  uint64_t earliest = 0;
  bool differs = false;
  std::lock_guard lock(m_queueLock);
  for (const SNetPlayerInput& input : inputs)
  {
    if (input.slot >= uint32_t(kNetSyncSlots) || input.frame > currentFrame + kNetInputMaxAhead || input.frame < oldest)
      continue;
    SQueue& q = m_queues[input.slot];
    MergeReceived(q, input, generation, rollbackActive);
    if (!rollbackActive || input.frame >= currentFrame || !LateInputDiffers(input.slot, input))
      continue;
    for (SNetInputEntry& later : q.entries)
      if (later.frame > input.frame && later.predicted)
        later.input = input.input;
    if (!differs || input.frame < earliest)
      earliest = input.frame;
    differs = true;
  }
  if (!differs)
    return;
  // Held as frame + 1, so frame 0 can be a target too.
  const uint64_t held = m_rewindToFrame.load();
  if (held == 0 || earliest + 1 < held)
    m_rewindToFrame.store(earliest + 1);
}

// ---- Readiness and prediction ----

void CNetInputSync::Predict(SQueue& q, uint64_t frame)
{
  // The newest real input at or before the frame; else the newest predicted one; else neutral.
  const SNetInputEntry* real = nullptr;
  const SNetInputEntry* guessed = nullptr;
  for (const SNetInputEntry& e : q.entries)
  {
    if (e.frame > frame)
      break;
    (e.predicted ? guessed : real) = &e;
  }
  const SMachineInput record = real ? real->input : guessed ? guessed->input : Net_NeutralInput();
  InsertOrdered(q.entries, SNetInputEntry{frame, m_syncGeneration.load(), 1, record});
}

bool CNetInputSync::IsFrameInputReady(CZorvaneMachineBase* machine)
{
  if (!m_view.stateSync || m_view.ownSlot == -1 || CatchingUp())
    return true;
  if (m_view.hostWaitsForClients)
    return false;
  const uint64_t frame = machine->GetFrameNumber();
  const uint64_t generation = m_syncGeneration.load();
  const int64_t d = Delay();
  const int64_t reach = std::min<int64_t>(m_ring.Capacity(), 16) - 1;
  std::lock_guard lock(m_queueLock);
  const int32_t own = m_view.ownSlot;
  if (own >= 0 && own < int32_t(uint32_t(kNetSyncSlots)) && int64_t(m_queues[own].entries.size()) < d)
    return true;
  for (uint32_t i = 0; i < uint32_t(kNetSyncSlots); ++i)
  {
    if (int32_t(i) == own || !m_view.maskReceived || (m_view.playerMask & (1u << i)) == 0 ||
        !m_view.slots[i].contentMatch)
      continue;
    SQueue& q = m_queues[i];
    if (FindFrame(q.entries, frame) != q.entries.end())
      continue;
    if (!RollbackOn())
      return false;
    const bool known = q.anyReceived && q.lastGeneration == generation;
    // Before a slot's first input every frame since the exchange began may need correcting.
    const uint64_t first = std::min(m_firstFrame, frame);
    const int64_t behind = known ? (q.lastFrame < frame ? int64_t(frame - q.lastFrame) : 0) : int64_t(frame - first) + 1;
    if (behind >= reach)
      return false;
    Predict(q, frame);
  }
  return true;
}

// ---- Gathering ----

void CNetInputSync::AppendLocal(uint64_t stamp, uint32_t playerCount, bool& remembered)
{
  const int32_t own = m_view.ownSlot;
  if (own < 0 || own >= int32_t(uint32_t(kNetSyncSlots)) || !m_view.slots[own].contentMatch || CatchingUp() ||
      playerCount == 0)
    return;
  SQueue& q = m_queues[own];
  if (!q.entries.empty() && q.entries.back().frame == stamp)
    return;
  // While the delay fills, and while the host waits for clients, the local player is neutral.
  if (int64_t(q.entries.size()) < Delay() || m_view.hostWaitsForClients)
    m_staging[0] = Net_NeutralInput();
  // The local player runs the record its peers will read, not the fuller one the runner gave.
  m_staging[0] = Net_InputAsSent(m_staging[0]);
  q.entries.push_back(SNetInputEntry{stamp, m_syncGeneration.load(), 0, m_staging[0]});
  remembered = true;
}

void CNetInputSync::AssembleSlots(uint64_t frame, uint32_t& playerCount)
{
  const uint64_t keep = RollbackOn() ? uint64_t(Window() + 4) : 0;
  bool received[kMachineInputMaxRecords] = {};
  SMachineInput own = m_staging[0];
  for (uint32_t i = 0; i < uint32_t(kNetSyncSlots); ++i)
  {
    const uint32_t b = MachinePlayer(i);
    SQueue& q = m_queues[i];
    auto entry = m_view.slots[i].contentMatch ? FindFrame(q.entries, frame) : q.entries.end();
    if (entry == q.entries.end())
    {
      if (!received[b])
        m_staging[b] = Net_NeutralInput();
      continue;
    }
    const SMachineInput record = entry->input;
    if (!received[b])
      m_staging[b] = record;
    else if (m_staging[b].controllerType == record.controllerType)
      MergeInto(m_staging[b], record);
    received[b] = true;
    auto keepFrom = std::find_if(q.entries.begin(), q.entries.end(),
                                 [&](const SNetInputEntry& e) { return e.frame + keep > frame; });
    q.entries.erase(q.entries.begin(), keepFrom);
    playerCount = std::max(playerCount, b + 1);
  }
  (void)own;
}

uint32_t CNetInputSync::GatherFrameInput(CZorvaneMachineBase* machine, uint32_t playerCount)
{
  if (!m_view.stateSync)
    return playerCount;
  if (m_view.imageWaiting)
  {
    m_inputReady = false;
    return 0;
  }
  const uint64_t frame = machine->GetFrameNumber();
  if (m_firstFrame == kNoFrame)
    m_firstFrame = frame;
  const uint64_t stamp = frame + uint64_t(Delay());
  const uint64_t generation = m_syncGeneration.load();
  {
    std::lock_guard lock(m_queueLock);
    for (SQueue& q : m_queues)
    {
      auto current = std::find_if(q.entries.begin(), q.entries.end(),
                                  [&](const SNetInputEntry& e) { return e.syncGeneration == generation; });
      q.entries.erase(q.entries.begin(), current);
    }
  }
  m_inputReady = IsFrameInputReady(machine);
  const int32_t own = m_view.ownSlot;
  if (!m_inputReady && own >= 0 && own < int32_t(uint32_t(kNetSyncSlots)))
  {
    std::lock_guard lock(m_queueLock);
    if (int64_t(m_queues[own].entries.size()) >= Delay())
      return 0;
  }
  if (CatchingUp())
  {
    const int32_t index = m_ring.Find(frame);
    const SFrameRingInputs used = index >= 0 ? m_ring.Inputs(uint32_t(index)) : SFrameRingInputs{};
    if (used.playerCount == 0)
      Log_Printf(1, "Missing catchup frame: %lld\n", static_cast<long long>(frame));
    else
    {
      std::copy(used.inputs, used.inputs + used.playerCount, m_staging);
      playerCount = used.playerCount;
    }
  }
  bool remembered = false;
  SNetOutgoingInput local{};
  {
    std::lock_guard lock(m_queueLock);
    AppendLocal(stamp, playerCount, remembered);
    local = SNetOutgoingInput{m_staging[0], own, stamp};
    AssembleSlots(frame, playerCount);
  }
  m_inputAssembled = true;
  if (remembered)
  {
    std::lock_guard lock(m_outgoingLock);
    m_outgoing.push_back(local);
  }
  if (CatchingUp())
    if (const int32_t index = m_ring.Find(frame); index >= 0)
      m_ring.SetInputs(uint32_t(index), m_staging, playerCount);
  return std::max(playerCount, 1u);
}

// ---- Stalls ----

void CNetInputSync::BackFill(uint64_t frame)
{
  const uint64_t generation = m_syncGeneration.load();
  std::lock_guard lock(m_queueLock);
  for (uint32_t slot = 0; slot < uint32_t(kNetSyncSlots); ++slot)
  {
    std::vector<SNetInputEntry>& entries = m_queues[slot].entries;
    while (!entries.empty() && entries.front().syncGeneration == generation && entries.front().frame > frame &&
           entries.front().frame <= frame + 16)
    {
      SNetInputEntry copy = entries.front();
      copy.frame -= 1;
      entries.insert(entries.begin(), copy);
      Log_Printf(0, "Insert frame (%i): %lld\n", int(slot), static_cast<long long>(copy.frame));
    }
  }
}

bool CNetInputSync::Stall(uint64_t frame)
{
  const double now = Now();
  if (m_stallReset.exchange(false))
    m_stallStart = m_lastWarning = 0.0;
  if (m_stallStart == 0.0)
    m_stallStart = now;
  bool warn = false;
  if (now - m_stallStart >= 33.3 && m_view.frontEndExists)
  {
    m_stallStart = 0.0;
    if (now - m_lastWarning >= 3000.0)
    {
      m_lastWarning = now;
      m_warningCount++;
      warn = true;
    }
  }
  if (!warn)
    return false;
  if (m_env.stopAudio != nullptr)
    m_env.stopAudio(m_env.context);
  if (m_warningCount >= 4 && m_view.isClient)
  {
    m_stallStart = 0.0;
    m_warningCount = 0;
    if (m_env.leave != nullptr)
      m_env.leave(m_env.context);
    const std::u16string text = u"***(color=[1.0,1.0,0.0])*" + Text(u"STR_NET_CONNTIMEOUT") + u" " +
                                Text(u"STR_NET_CONNRECONNECT") + u"***(color=default)*";
    if (m_env.notify != nullptr)
      m_env.notify(m_env.context, text.c_str());
    m_reconnectTime.store(now + 200.0);
    return false;
  }
  Log_Printf(1, "%s (%lld)\n", Utf_ToUtf8(Text(u"STR_NET_CONNWARN")).c_str(), static_cast<long long>(frame));
  BackFill(frame);
  return false;
}

// ---- The hooks ----

void CNetInputSync::MergeFromRemoteList(uint64_t frame)
{
  {
    std::lock_guard lock(m_remoteLock);
    m_remoteInHand.swap(m_remoteIn);
  }
  if (m_remoteInHand.empty())
    return;
  std::vector<SNetPlayerInput> inputs;
  inputs.reserve(m_remoteInHand.size());
  const uint64_t generation = m_syncGeneration.load();
  for (const SRemoteInput& r : m_remoteInHand)
    if (r.syncGeneration == generation)
      inputs.push_back(r.input);
  m_remoteInHand.clear();
  MergeRemoteInput(frame, inputs);
}

void CNetInputSync::RollBackIfAsked(CZorvaneMachineBase* machine, uint64_t& frame)
{
  const uint64_t target = m_rewindToFrame.exchange(0) - 1;
  const int32_t index = m_ring.Find(target);
  if (index < 0)
  {
    Log_Printf(1, "sNetRewindToFrame invalid: %lld\n", static_cast<long long>(target));
    return;
  }
  m_catchUpEnd.store(frame - 1 < target ? 0 : frame - 1);
  m_ring.SetWriteIndex(uint32_t(index));
  m_ring.Load(uint32_t(index), machine);
  frame = machine->GetFrameNumber();
}

void CNetInputSync::SaveOrRewind(CZorvaneMachineBase* machine, uint64_t frame)
{
  if (m_ring.Capacity() == 0)
    return;
  if (!m_view.rewinding || CatchingUp())
  {
    const int32_t skip = m_view.rewindSkip;
    if (skip <= 0 || (RollbackOn() && m_view.running) || frame % uint64_t(skip) == 0)
    {
      m_ring.SaveAtWriteIndex(machine, frame);
      m_ring.SetInputs(m_ring.WriteIndex(), m_runnerInputs, m_runnerCount);
      m_savedThisFrame = true;
    }
    return;
  }
  // The frame stepped back to runs again on the inputs it had, so it shows what it showed.
  const int32_t index = m_ring.StepBack(machine);
  if (index < 0)
    return;
  const SFrameRingInputs used = m_ring.Inputs(uint32_t(index));
  machine->SetInput(used.inputs, used.playerCount);
}

void CNetInputSync::SizeRing()
{
  const uint32_t wanted = uint32_t(
      std::max<int32_t>(std::max(m_view.rewindCount, 0), m_view.rollbackAllowed && m_view.running ? 16 : 0));
  if (wanted != m_ring.Capacity())
    m_ring.Resize(wanted);
}

bool CNetInputSync::PreFrame(CZorvaneMachineBase* machine)
{
  // Sized before the first frame too: the delay depends on the ring, and a delay that changed
  // after the first frame would leave a frame that no peer stamps, predicted differently by each.
  SizeRing();
  uint64_t frame = machine->GetFrameNumber();
  if (!CatchingUp() && m_view.running)
    MergeFromRemoteList(frame);
  if (m_ring.Capacity() != 0 && !CatchingUp() && HasRewindTarget())
    RollBackIfAsked(machine, frame);
  SaveOrRewind(machine, frame);
  if (m_view.running && m_view.stateSync)
  {
    std::copy(m_runnerInputs, m_runnerInputs + m_runnerCount, m_staging);
    const uint32_t count = GatherFrameInput(machine, m_runnerCount);
    if (m_view.rollbackAllowed && m_savedThisFrame)
      m_ring.SetInputs(m_ring.WriteIndex(), m_staging, count);
    machine->SetInput(m_staging, count);
    if (m_inputReady)
      m_inputReady = false;
    else if (!m_view.readingImage)
      return Stall(frame);
    m_stallStart = 0.0;
    m_warningCount = 0;
  }
  if (m_env.frameBegin != nullptr)
    m_env.frameBegin(m_env.context, machine);
  return true;
}

bool CNetInputSync::PostFrame(CZorvaneMachineBase* machine)
{
  if (m_inputAssembled)
  {
    m_inputAssembled = false;
    if (m_env.frameDone != nullptr)
      m_env.frameDone(m_env.context, machine);
  }
  SizeRing();
  if (m_savedThisFrame)
  {
    m_savedThisFrame = false;
    m_ring.Advance();
  }
  const uint64_t end = m_catchUpEnd.load();
  if (end == 0)
    return true;
  const uint64_t ran = machine->GetFrameNumber() - 1;
  if (ran < end)
    return false;
  m_catchUpEnd.store(0);
  if (ran == end)
  {
    machine->SetInput(m_runnerInputs, m_runnerCount);
    return false;
  }
  return true;
}
