// The clone worker. Both sides wait on their event without a time limit: every change of the
// busy flag and the stop request is followed by a signal, so an idle clone uses no processor.
#include "machine_ki/board/ki_stereo_clone.h"

#include <cstring>

namespace
{
int32_t AlwaysShown(CZorvaneMachineBase*)
{
  return kMachineFrameShown;
}
} // namespace

std::unique_ptr<CKIMachine> CKIMachine::CreateStereoCloneMachine()
{
  if (!m_contentLoaded || m_parent)
    return nullptr;
  // The clones read the parent's disk buffer directly, so it must be complete first.
  m_diskStore.WaitAllResident();
  std::unique_ptr<IKICpu> cpu = m_cpu->MakeSibling();
  if (!cpu)
    return nullptr;
  // A clone runs no script hooks and keeps no files: that host-side work is the parent's. Its
  // script breakpoints still call the scripts, which steer the clone's eye through them.
  SKIMachineHooks hooks = m_hooks;
  hooks.callScript1 = nullptr;
  hooks.callScript2 = nullptr;
  hooks.getUserDataDir = nullptr;
  auto clone = std::make_unique<CKIMachine>(std::move(cpu), m_settings, hooks);
  clone->m_parent = this;
  clone->m_breakpointScript = m_hooks.callScript2;
  clone->m_stereoFrameCounter = m_stereoFrameCounter;
  clone->m_imageId = m_imageId;
  clone->m_soundRomId = m_soundRomId;
  clone->m_variant = m_variant;
  clone->m_disk = m_disk;
  clone->m_randCycles = m_randCycles.load();
  clone->m_contentLoaded = true;
  clone->m_pfnFrameKind = AlwaysShown;
  clone->Reset();
  clone->InstallIOHandlers();
  clone->CopyCachesFrom(*this);
  std::memcpy(clone->m_memory.get(), m_memory.get(), kKIMemoryBytes);
  return clone;
}

void CKIMachine::CopyCachesFrom(CKIMachine& parent)
{
  m_cpu->CopyCodeFrom(*parent.m_cpu);
}

void CKIMachine::DestroyStereoClones()
{
  // The records first: each stops and joins its worker, which uses its machine.
  for (auto& record : m_stereoClones)
    record.reset();
  for (auto& machine : m_cloneMachines)
    machine.reset();
  m_hasClones.store(false, std::memory_order_release);
}

bool CKIMachine::StartStereoClones()
{
  if (m_stereoState.empty())
    m_stereoState.resize(kKIMaxStateBytes);
  SMachineStateBuffer writer{m_stereoState.data(), static_cast<uint32_t>(m_stereoState.size()), 0, 0};
  SaveState(&writer, true);
  const bool fits = writer.position <= m_stereoState.size();
  if (fits && !m_stereoClones[0])
  {
    m_hasClones.store(true, std::memory_order_release);
    for (int eye = 0; eye < 2; ++eye)
    {
      m_cloneMachines[eye] = CreateStereoCloneMachine();
      if (!m_cloneMachines[eye])
        break;
      m_stereoClones[eye] = std::make_unique<CKIStereoClone>(m_cloneMachines[eye].get());
    }
    if (!m_stereoClones[1])
      DestroyStereoClones();
    else
      m_breakpointsChanged = false; // the clones start with the current map
  }
  if (!fits || !m_stereoClones[0])
  {
    if (!m_stereoFallbackLogged)
      Log(1, fits ? "KI machine: stereo view has no clone machines; showing one picture\n"
                  : "KI machine: the state does not fit the stereo-view buffer; showing one picture\n");
    m_stereoFallbackLogged = true;
    return false;
  }
  if (m_breakpointsChanged)
  {
    m_breakpointsChanged = false;
    for (auto& machine : m_cloneMachines)
      machine->CopyCachesFrom(*this);
  }
  m_stereoInputs.assign(m_inputs, m_inputs + m_inputCount);
  const std::span<const uint8_t> state(m_stereoState.data(), writer.position);
  for (int eye = 0; eye < 2; ++eye)
    m_stereoClones[eye]->StartFrame(state, eye, m_stereoInputs);
  return true;
}

CKIStereoClone::CKIStereoClone(CKIMachine* clone) : m_clone(clone), m_thread([this] { Worker(); })
{
}

CKIStereoClone::~CKIStereoClone()
{
  m_stop.store(true, std::memory_order_release);
  m_go.Set();
  m_thread.join();
}

void CKIStereoClone::StartFrame(std::span<const uint8_t> state, int eye, std::span<const SMachineInput> inputs)
{
  m_state = state;
  m_eye = eye;
  m_inputs = inputs;
  m_busy.store(true, std::memory_order_release);
  m_go.Set();
}

const uint8_t* CKIStereoClone::WaitFrame()
{
  while (m_busy.load(std::memory_order_acquire))
    m_done.Wait();
  if (m_refused)
    return nullptr;
  return m_clone->TakeStereoPicture();
}

void CKIStereoClone::Worker()
{
  while (!m_stop.load(std::memory_order_acquire))
  {
    m_go.Wait();
    if (m_stop.load(std::memory_order_acquire) || !m_busy.load(std::memory_order_acquire))
      continue;
    RunOneFrame();
    m_busy.store(false, std::memory_order_release);
    m_done.Set();
  }
}

void CKIStereoClone::RunOneFrame()
{
  // The parent's state is only read here: the buffer is the parent's, reused next frame.
  SMachineStateBuffer reader{const_cast<uint8_t*>(m_state.data()), static_cast<uint32_t>(m_state.size()), 0, 0};
  m_refused = !m_clone->LoadState(&reader);
  if (m_refused)
    return;
  m_clone->SetStereoEye(m_eye);
  m_clone->SetInput(m_inputs.data(), static_cast<uint32_t>(m_inputs.size()));
  m_clone->RunMachineFrame();
}
