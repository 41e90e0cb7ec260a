// Script events: handlers registered per module, fired by the host at fixed points of its work.
// An event that nobody ever registered for costs one atomic load.
//
// Deliberate choices:
// - A dispatch walks a snapshot of the matching handlers taken when it starts: a handler added
//   meanwhile is not called, one removed before its turn is skipped.
// - The event being dispatched is put back to its previous value at the end (not to 0), so that
//   after a nested dispatch the outer handler still runs under its own event's rules.
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <mutex>

namespace
{

struct SPending
{
  uint32_t base;
  uint32_t id;
  uint32_t function;
};

bool StillRegistered(CZorvaneVM* vm, const SPending& h)
{
  const SVMModule* m = VM_FindModule(vm, h.base);
  if (m == nullptr)
    return false;
  for (const SVMEventHandler& e : m->handlers)
    if (e.id == h.id && e.function == h.function)
      return true;
  return false;
}

} // namespace

uint32_t VM_RegisterEvent(CZorvaneVM* vm, uint32_t event, uint32_t moduleBase, uint32_t function, uint64_t filter)
{
  std::lock_guard lock(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, moduleBase);
  if (m == nullptr)
    return 0xFFFFFFFFu;
  const uint32_t id = m->nextHandlerId++;
  m->handlers.push_back(SVMEventHandler{id, event, function, filter});
  vm->eventMask.fetch_or(uint64_t(1) << (event & 63));
  return id;
}

uint32_t VM_DispatchEvent(CZorvaneVM* vm, uint32_t event, void* hostObject, int32_t value, uint64_t filter)
{
  if ((vm->eventMask.load(std::memory_order_acquire) & (uint64_t(1) << (event & 63))) == 0)
    return 0;
  std::lock_guard run(vm->runLock);
  std::lock_guard lock(vm->eventLock);
  const uint32_t outer = vm->currentEvent;
  vm->currentEvent = event;
  std::vector<SPending> pending;
  for (const auto& [base, m] : vm->modules)
    for (const SVMEventHandler& h : m->handlers)
      if (h.event == event && (h.filter == 0 || h.filter == filter))
        pending.push_back(SPending{base, h.id, h.function});
  uint32_t sum = 0;
  for (const SPending& h : pending)
  {
    if (!StillRegistered(vm, h))
      continue;
    const uint32_t args[2] = {h.id, static_cast<uint32_t>(value)};
    sum += VM_CallFunction(vm, h.function, args, sizeof(args), hostObject);
  }
  vm->currentEvent = outer;
  return sum;
}

int32_t VMHost_OnEvent(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b, uint32_t event, bool filterFromP)
{
  uint64_t filter = 0;
  if (filterFromP)
  {
    const auto cell = p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)) : std::nullopt;
    if (!cell)
      return -1;
    filter = *cell;
  }
  return static_cast<int32_t>(
      VM_RegisterEvent(VMHost_Vm(s), event, static_cast<uint32_t>(a), static_cast<uint32_t>(b), filter));
}

int32_t VMHost_RemoveEventHandler(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  if (b < 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  std::lock_guard lock(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, static_cast<uint32_t>(a));
  if (m == nullptr)
    return 0;
  for (auto it = m->handlers.begin(); it != m->handlers.end(); ++it)
  {
    if (it->id != static_cast<uint32_t>(b))
      continue;
    m->handlers.erase(it);
    if (m->handlers.empty())
      m->nextHandlerId = 0;
    break;
  }
  return 0;
}
