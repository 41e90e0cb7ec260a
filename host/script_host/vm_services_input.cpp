// What scripts ask the input plug-in directly: the device count (243), the binding of a virtual
// key (169) and a binding's display name (171). Every call goes through the device lock, which
// serialises it with the input polling of the frame's thread. That lock ranks below the VM's
// locks, so it is only tried: while another thread holds it the service answers 0.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_loader.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <mutex>
#include <string>

namespace
{

constexpr size_t kBindingNameUnits = 4096;

// The input plug-in while `lock` holds the device lock, else null.
const SZorvanePluginRecord* InputPlugin(std::unique_lock<CRankedRecursiveMutex>& lock)
{
  lock = std::unique_lock(Host_GetDeviceLock(), std::try_to_lock);
  return lock.owns_lock() ? Plugin_GetRecord(kPluginTypeInput) : nullptr;
}

int32_t DeviceCount(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  std::unique_lock<CRankedRecursiveMutex> lock;
  const SZorvanePluginRecord* input = InputPlugin(lock);
  return input != nullptr && input->InputPlugin_GetDeviceCount != nullptr ? input->InputPlugin_GetDeviceCount() : 0;
}

int32_t BindingFromVirtualKey(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr || VMView_Span(s, VMView_AddressOf(s, p), sizeof(SInputBinding)) == nullptr)
    return 0;
  std::unique_lock<CRankedRecursiveMutex> lock;
  const SZorvanePluginRecord* input = InputPlugin(lock);
  SInputBinding binding{};
  if (input == nullptr || input->InputPlugin_BindingFromVirtualKey == nullptr ||
      !input->InputPlugin_BindingFromVirtualKey(&binding, uint32_t(a)))
    return 0;
  return VMView_Write(s, VMView_AddressOf(s, p), &binding, sizeof(binding)) ? 1 : 0;
}

// The name is written with its NUL only when all of it fits in a bytes; the result counts UTF-16
// units of the whole name, or 0 when it did not fit.
int32_t BindingName(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  SInputBinding binding;
  if (p == nullptr || a <= 0 || b == 0 || !VMView_Read(s, uint32_t(b), &binding, sizeof(binding)))
    return 0;
  std::u16string name(kBindingNameUnits, u'\0');
  {
    std::unique_lock<CRankedRecursiveMutex> lock;
    const SZorvanePluginRecord* input = InputPlugin(lock);
    if (input == nullptr || input->InputPlugin_GetBindingName == nullptr ||
        !input->InputPlugin_GetBindingName(name.data(), &binding))
      return 0;
  }
  // A plug-in that leaves out the NUL is cut at the buffer's last unit.
  name[kBindingNameUnits - 1] = u'\0';
  name.resize(name.find(u'\0'));
  const std::string text = Utf_ToUtf8(name);
  if (text.size() + 1 > uint64_t(a) ||
      !VMView_Write(s, VMView_AddressOf(s, p), text.c_str(), uint32_t(text.size() + 1)))
    return 0;
  return int32_t(name.size());
}

} // namespace

void VMHost_FillInputServices(VMHostServiceFn* table)
{
  table[169] = BindingFromVirtualKey;
  table[171] = BindingName;
  table[243] = DeviceCount;
}
