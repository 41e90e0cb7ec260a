// The clone worker. Both sides wait on their event without a time limit: every change of the
// busy flag and the stop request is followed by a signal, so an idle clone uses no processor.
#include "machine_ki/board/ki_stereo_clone.h"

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
