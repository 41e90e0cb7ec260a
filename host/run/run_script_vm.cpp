// The script VM as the frame step sees it.
#include "host/run/run_script_vm.h"

namespace
{
// Starts with null entries, so before anything is installed events return 0 and the flag query
// fails.
SRunScriptVm s_record;
}

void Run_SetScriptVm(const SRunScriptVm* record)
{
  // Null resets the record to its defaults, removing the previous VM's pointers along with its
  // functions.
  s_record = record != nullptr ? *record : SRunScriptVm{};
}

uint32_t Run_DispatchScriptEvent(uint32_t event, void* hostObject, int32_t value)
{
  return s_record.dispatch != nullptr ? s_record.dispatch(s_record.vm, event, hostObject, value) : 0;
}

bool Run_GetScriptFlags(uint64_t& flags)
{
  flags = 0;
  if (s_record.vm == nullptr || s_record.declaredFlags == nullptr)
    return false;
  flags = s_record.declaredFlags(s_record.vm);
  return true;
}

const SRunScriptVm& Run_GetScriptVm()
{
  return s_record;
}
