// Stereo-view frames: the frame RunFrame runs when scripts have switched stereo view on, and the
// frame loop of a machine that renders one eye. The eye's picture is taken when the guest has
// flipped its display pages twice after the scripts asked for a capture, so the picture is one
// the game finished drawing for that eye.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_stereo_clone.h"

namespace
{
/// A frame without the scripts' capture gives up after this many frame ends.
constexpr uint32_t kMaxStereoFrameEnds = 3;
/// A capture request older than this many frames is stale.
constexpr uint64_t kMaxCaptureAge = 3;
} // namespace

void CKIMachine::RunStereoViewFrame()
{
  const bool visible = !m_pfnFrameKind || m_pfnFrameKind(this) == kMachineFrameShown;
  if (visible)
    m_flags &= ~(kKIFlagNoPicture | kKIFlagOwnFrame);
  // The clones start from the state before this frame and render it for their eye while the
  // machine runs the frame itself.
  const bool clones = visible && StartStereoClones();
  const uint32_t before = m_flags & kKIStereoFrameFlags;
  // The machine's own frame runs the game and its sound on the normal path; the eye pictures
  // are the clones' to render.
  m_flags =
      (m_flags & ~(kKIFlagStereoView | kKIFlagCaptureLeft | kKIFlagCaptureRight)) | kKIFlagNoPicture | kKIFlagOwnFrame;
  RunMachineFrame();
  MixAudioOutput();
  m_flags = (m_flags & ~kKIStereoFrameFlags) | before;
  if (!visible)
    return;
  const uint8_t* left = clones ? m_stereoClones[0]->WaitFrame() : nullptr;
  const uint8_t* right = clones ? m_stereoClones[1]->WaitFrame() : nullptr;
  if (left && right && m_pfnStereoFrameOut)
    m_pfnStereoFrameOut(this, left, right, kKIFrameWidth, kKIFrameHeight);
  else if (m_pfnFrameOut) // without two eye pictures the host gets the machine's own picture
    m_pfnFrameOut(this, m_frameBuffer, kKIFrameWidth, kKIFrameHeight, 0, nullptr, nullptr, false);
}

bool CKIMachine::RunStereoFrameLoop()
{
  // A flip seen in an earlier frame is no flip of this one: the capture must see two here.
  m_flags &= ~(kKIFlagCaptureRequest | kKIFlagNoScanout | kKIFlagCaptureLeft | kKIFlagCaptureRight | kKIFlagStereoStop |
               kKIFlagPageParity | kKIFlagPageFlipInCapture);
  m_flags |= kKIFlagNoScanout; // vertical blank leaves the picture to the capture
  uint32_t flips = 0;
  uint32_t parity = 0;
  for (uint32_t n = 0; n < (1u << 20); ++n)
  {
    if (!FrameEndPending())
    {
      m_lastAppliedRate = 0.0;
      ApplyTimingSettings();
    }
    m_scheduler.RunNextEvent();
    if (m_frameEndCounter >= 1 && ((m_flags & kKIFlagStereoStop) || m_frameNumber > m_stereoMarker + kMaxCaptureAge))
      break;
    if ((m_flags & kKIFlagPageParity) != parity)
    {
      parity = m_flags & kKIFlagPageParity;
      ++flips;
    }
    if ((m_flags & kKIFlagPageFlipInCapture) && flips >= 2)
    {
      m_flags &= ~(kKIFlagCaptureRequest | kKIFlagNoScanout);
      ScanoutFrame();
      m_flags &= ~(kKIFlagNoScanout | kKIFlagCaptureLeft | kKIFlagCaptureRight);
      return true;
    }
    if (m_frameEndCounter > kMaxStereoFrameEnds)
      break;
  }
  m_flags &= ~kKIFlagNoScanout;
  m_flags |= kKIFlagNoPicture;
  ScanoutFrame();
  return false;
}

void CKIMachine::SetStereoEye(int eye)
{
  if (eye)
    m_flags |= kKIFlagRightEye;
  else
    m_flags &= ~kKIFlagRightEye;
}

const uint8_t* CKIMachine::TakeStereoPicture()
{
  if (m_flags & kKIFlagNoPicture)
  {
    m_flags &= ~kKIFlagNoPicture;
    return nullptr;
  }
  return m_frameBuffer;
}
