// The scripts' three hook lists, shared by every machine of the plug-in: memory hooks (run once
// per reset or state load to patch memory), DSP hooks (run when the DSP program is in place) and
// video hooks (run after every scan-out).
//
// Script threads append under the hook lock while holding the VM lock; a hook run copies its
// list under the hook lock and calls the scripts after releasing it, so the two locks are never
// taken in the other order, and a hook that adds hooks does not disturb the pass it runs in.
#pragma once

#include <cstdint>
#include <vector>

enum class EKIScriptHookList : uint32_t
{
  Memory = 0,
  Dsp = 1,
  Video = 2,
};

/// One hook: the script function (a VM address) and the argument it is called with.
struct SKIScriptHook
{
  uint32_t function;
  uint32_t argument;
};

void KIScriptHooks_Add(EKIScriptHookList list, uint32_t function, uint32_t argument);
/// Whether the list has had a hook added since it was last cleared.
bool KIScriptHooks_Any(EKIScriptHookList list);
/// The list as it stands, in the order the hooks were added.
std::vector<SKIScriptHook> KIScriptHooks_Copy(EKIScriptHookList list);
/// Empties all three lists (the host unloads its scripts, or the plug-in shuts down).
void KIScriptHooks_Clear();
