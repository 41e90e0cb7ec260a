// Capture and restore of running content around changes that tear the machine down.
//
// Deliberate deviation: a state that did not fit its buffer is not kept (content_capture.h); the
// content still comes back, in its reset state.
#include "host/content/content_capture.h"
#include "host/content/content_load.h"

#include "host/content/content_mount.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/host_state.h"
#include "host/run/netplay_hooks.h"

#include <string>
#include <vector>

namespace
{
std::u16string s_pendingCart;
std::u16string s_pendingDisc;
std::vector<uint8_t> s_pendingState;

void DropPending()
{
  s_pendingCart.clear();
  s_pendingDisc.clear();
  s_pendingState = {};
}

} // namespace

void Host_CapturePendingContent(bool captureState)
{
  DropPending();
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr || !Host_HasContent())
    return;
  if (captureState)
  {
    s_pendingCart = g_Host.contentPath;
    s_pendingDisc = g_Host.discPath;
    Host_CaptureMachineState(*runner, Host_GetMachineApi(), s_pendingState);
  }
  Game_PowerOff();
}

void Host_DropPendingState()
{
  s_pendingState = {};
}

void Host_ApplyPendingContent()
{
  if (!s_pendingCart.empty() || !s_pendingDisc.empty())
  {
    const bool cartIsDisc = s_pendingCart.empty() || s_pendingCart == s_pendingDisc;
    const char16_t* cart = cartIsDisc ? nullptr : s_pendingCart.c_str();
    const char16_t* disc = s_pendingDisc.empty() ? nullptr : s_pendingDisc.c_str();
    CZorvaneEmuRunner* runner = Host_GetRunner();
    if (Host_LoadContent(cart, disc) && !s_pendingState.empty() && runner != nullptr)
    {
      Host_RestoreMachineState(*runner, s_pendingState);
      Run_ResetFrameRing();
    }
  }
  DropPending();
}
