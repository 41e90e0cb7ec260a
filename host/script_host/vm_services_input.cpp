// What scripts ask the input plug-in directly: the bindings active now (168, with those of the
// touched script touch elements), the device count (243), the binding of a virtual key (169) and
// a binding's display name (171). Every call goes through the device lock, which
// serialises it with the input polling of the frame's thread. That lock ranks before the VM's
// locks, so when another thread holds it the service steps out of its VM locks while it waits.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_loader.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr size_t kBindingNameUnits = 4096;

std::atomic<VMTouchElementTouchedFn> s_touchElementTouched{nullptr};

// The input plug-in, with `lock` holding the device lock. VM memory may have moved (or been
// reset) while the call waited, so callers keep VM addresses, not views, across it.
const SZorvanePluginRecord* InputPlugin(SVMCpuState* s, std::unique_lock<CRankedRecursiveMutex>& lock)
{
  lock = std::unique_lock(Host_GetDeviceLock(), std::try_to_lock);
  if (!lock.owns_lock())
    VM_WaitOutsideLocks(VMHost_Vm(s), [&] { lock = std::unique_lock(Host_GetDeviceLock()); });
  return Plugin_GetRecord(kPluginTypeInput);
}

int32_t DeviceCount(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  std::unique_lock<CRankedRecursiveMutex> lock;
  const SZorvanePluginRecord* input = InputPlugin(s, lock);
  return input != nullptr && input->InputPlugin_GetDeviceCount != nullptr ? input->InputPlugin_GetDeviceCount() : 0;
}

int32_t BindingFromVirtualKey(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint32_t out = p != nullptr ? VMView_AddressOf(s, p) : 0;
  if (p == nullptr || VMView_Span(s, out, sizeof(SInputBinding)) == nullptr)
    return 0;
  std::unique_lock<CRankedRecursiveMutex> lock;
  const SZorvanePluginRecord* input = InputPlugin(s, lock);
  SInputBinding binding{};
  if (input == nullptr || input->InputPlugin_BindingFromVirtualKey == nullptr ||
      !input->InputPlugin_BindingFromVirtualKey(&binding, uint32_t(a)))
    return 0;
  return VMView_Write(s, out, &binding, sizeof(binding)) ? 1 : 0;
}

// The name is written with its NUL only when all of it fits in a bytes; the result counts UTF-16
// units of the whole name, or 0 when it did not fit.
int32_t BindingName(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  SInputBinding binding;
  if (p == nullptr || a <= 0 || b == 0 || !VMView_Read(s, uint32_t(b), &binding, sizeof(binding)))
    return 0;
  const uint32_t out = VMView_AddressOf(s, p);
  std::u16string name(kBindingNameUnits, u'\0');
  {
    std::unique_lock<CRankedRecursiveMutex> lock;
    const SZorvanePluginRecord* input = InputPlugin(s, lock);
    if (input == nullptr || input->InputPlugin_GetBindingName == nullptr ||
        !input->InputPlugin_GetBindingName(name.data(), &binding))
      return 0;
  }
  // A plug-in that leaves out the NUL is cut at the buffer's last unit.
  name[kBindingNameUnits - 1] = u'\0';
  name.resize(name.find(u'\0'));
  const std::string text = Utf_ToUtf8(name);
  if (text.size() + 1 > uint64_t(a) ||
      !VMView_Write(s, out, text.c_str(), uint32_t(text.size() + 1)))
    return 0;
  return int32_t(name.size());
}

// 168: the plug-in's active bindings, then the bindings of each touched script touch element in
// index order while they fit (an element that does not fit is skipped, later ones still tried).
// Keys are the same on every device, so a returned key carries no device.
int32_t ScanActiveBindings(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr || a <= 0)
    return 0;
  const uint32_t out = VMView_AddressOf(s, p);
  const uint32_t capacity = uint32_t(a);
  if (VMView_ArraySpan(s, out, uint64_t(capacity) * sizeof(SInputBinding)) == nullptr)
    return 0;
  std::vector<SInputBinding> found(capacity);
  uint32_t n = 0;
  {
    std::unique_lock<CRankedRecursiveMutex> lock;
    const SZorvanePluginRecord* input = InputPlugin(s, lock);
    if (input != nullptr && input->InputPlugin_ScanActiveBindings != nullptr)
      n = std::min(input->InputPlugin_ScanActiveBindings(found.data(), capacity, false), capacity);
  }
  const CZorvaneVM* vm = VMHost_Vm(s);
  const VMTouchElementTouchedFn touched = s_touchElementTouched.load();
  if (touched != nullptr && VMHost_OnMainThread(vm))
  {
    std::u16string label;
    std::vector<SInputBinding> bindings;
    for (size_t i = 0; i < VMHost_TouchElementCount(vm); ++i)
    {
      if (!touched(i) || !VMHost_GetTouchElement(vm, i, label, bindings) || n + bindings.size() > capacity)
        continue;
      std::copy(bindings.begin(), bindings.end(), found.begin() + n);
      n += uint32_t(bindings.size());
    }
  }
  for (uint32_t i = 0; i < n; ++i)
    if (found[i].isKey != 0)
      found[i].instance = SGuid{};
  if (n != 0 && !VMView_Write(s, out, found.data(), n * uint32_t(sizeof(SInputBinding))))
    return 0;
  return int32_t(n);
}

} // namespace

void VMHost_SetTouchElementTouchedQuery(VMTouchElementTouchedFn touched)
{
  s_touchElementTouched.store(touched);
}

void VMHost_FillInputServices(VMHostServiceFn* table)
{
  table[168] = ScanActiveBindings;
  table[169] = BindingFromVirtualKey;
  table[171] = BindingName;
  table[243] = DeviceCount;
}
