// The host-service table of the script VM and the rules many services share.
#pragma once

#include "host/script_host/vm_object.h"

/// Fills the processor's 340-entry service table once per process (numbers without a service
/// return 0).
void VMHost_InstallServiceTable();
/// The processor's call-out check: runs an armed native call-out instead of a service.
bool VMHost_CalloutHook(SVMCpuState* state);

/// The VM object of a service's processor state.
inline CZorvaneVM* VMHost_Vm(SVMCpuState* s)
{
  return s->vm;
}

/// Main-thread rule: true when the calling thread is the main thread and no emulation-time event
/// or machine callback is running.
bool VMHost_OnMainThread(const CZorvaneVM* vm);

/// Event services (47-51, 172, 173, 187, 188, 209, 210, 213, 237).
int32_t VMHost_OnEvent(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b, uint32_t event, bool filterFromP);
int32_t VMHost_RemoveEventHandler(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
