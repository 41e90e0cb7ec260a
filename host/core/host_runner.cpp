// The program's emulation runner.
#include "host/core/host_runner.h"

#include "host/core/plugin_choice.h"

#include <mutex>

namespace
{
// Owns the single emulation runner, which the functions here hand out, replace and stop before
// destruction.
std::unique_ptr<CZorvaneEmuRunner> s_runner;
} // namespace

CZorvaneEmuRunner* Host_GetRunner()
{
  return s_runner.get();
}

void Host_CreateRunner()
{
  // The old runner is stopped and gone before the new one is constructed; assignment alone would
  // build the new one first.
  Host_DestroyRunner();
  s_runner = std::make_unique<CZorvaneEmuRunner>(Host_GetMachineApi(), 2u, 8.0);
}

void Host_DestroyRunner()
{
  if (s_runner)
    s_runner->Stop();
  s_runner.reset();
}

bool Host_HasContent()
{
  CZorvaneEmuRunner* runner = s_runner.get();
  if (runner == nullptr)
    return false;
  std::lock_guard lock(runner->MachineLock());
  CZorvaneMachineBase* machine = runner->GetMachine();
  return machine != nullptr && machine->IsContentLoaded();
}
