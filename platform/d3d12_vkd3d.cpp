// Direct3D 12 over vkd3d's core library. vkd3d leaves three jobs to its host, and they are done
// here: it signals fence events through a callback (ours sets the platform's auto-reset event, so
// a waiter can time out and look at the device instead of hanging), it takes the Vulkan physical
// device to build on (ours are listed as adapters, a CPU device marked software), and it needs
// an instance that outlives the devices (vkd3d counts the devices' references to it).
//
// The interface ids of the Direct3D 12 headers live in this library: this is its INITGUID file.
#define INITGUID
#include "platform/d3d12.h"

#include "platform/event.h"
#include "platform/keep_loaded.h"

#include <vkd3d.h>

#include <algorithm>
#include <cstring>
#include <vector>

struct SPlatD3D12Instance
{
  vkd3d_instance* vk = nullptr;
  std::vector<VkPhysicalDevice> adapters;
};

namespace
{
HRESULT SignalFenceEvent(HANDLE event)
{
  Plat_SetEvent(static_cast<SPlatEvent*>(event));
  return S_OK;
}

vkd3d_instance_create_info InstanceInfo()
{
  vkd3d_instance_create_info info = {};
  info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pfn_signal_event = &SignalFenceEvent;
  info.wchar_size = sizeof(WCHAR);
  return info;
}

// The physical devices in Vulkan's order; empty when the instance has none.
std::vector<VkPhysicalDevice> ListPhysicalDevices(VkInstance vk)
{
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(vk, &count, nullptr) != VK_SUCCESS || count == 0)
    return {};
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(vk, &count, devices.data()) < 0)
    return {};
  devices.resize(count);
  return devices;
}

uint64_t DeviceLocalBytes(VkPhysicalDevice device)
{
  VkPhysicalDeviceMemoryProperties memory = {};
  vkGetPhysicalDeviceMemoryProperties(device, &memory);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
    if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
      bytes += memory.memoryHeaps[i].size;
  return bytes;
}
} // namespace

HRESULT Plat_D3D12CreateInstance(SPlatD3D12Instance** instance)
{
  if (!instance)
    return E_INVALIDARG;
  *instance = nullptr;
  const vkd3d_instance_create_info info = InstanceInfo();
  vkd3d_instance* vk = nullptr;
  HRESULT hr = E_FAIL;
  // The Vulkan loader unloads the driver with the last instance, and Mesa's software driver keeps
  // allocations in its globals until the process ends: unloaded, they look leaked, and the next
  // instance pays for loading it again. Keep what the first instance loads.
  Dl_KeepWhatLoads([&] { hr = vkd3d_create_instance(&info, &vk); });
  if (FAILED(hr))
    return hr;
  auto* created = new SPlatD3D12Instance;
  created->vk = vk;
  created->adapters = ListPhysicalDevices(vkd3d_instance_get_vk_instance(vk));
  // An instance without a single device is a driver that failed to load: nothing can be made.
  if (created->adapters.empty())
  {
    Plat_D3D12ReleaseInstance(created);
    return E_FAIL;
  }
  *instance = created;
  return S_OK;
}

void Plat_D3D12ReleaseInstance(SPlatD3D12Instance* instance)
{
  if (!instance)
    return;
  vkd3d_instance_decref(instance->vk);
  delete instance;
}

HRESULT Plat_D3D12GetAdapter(SPlatD3D12Instance* instance, uint32_t index, SPlatD3D12AdapterInfo* info)
{
  if (!instance || !info)
    return E_INVALIDARG;
  if (index >= instance->adapters.size())
    return DXGI_ERROR_NOT_FOUND;
  VkPhysicalDeviceProperties props = {};
  vkGetPhysicalDeviceProperties(instance->adapters[index], &props);
  *info = SPlatD3D12AdapterInfo{};
  const size_t nameLength = strnlen(props.deviceName, sizeof(props.deviceName));
  std::memcpy(info->description, props.deviceName, std::min(nameLength, sizeof(info->description) - 1));
  info->vendorId = props.vendorID;
  info->deviceId = props.deviceID;
  info->dedicatedVideoMemory = DeviceLocalBytes(instance->adapters[index]);
  info->luid.LowPart = index + 1;
  info->software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  return S_OK;
}

HRESULT Plat_D3D12CreateDevice(SPlatD3D12Instance* instance, uint32_t index, D3D_FEATURE_LEVEL minimumLevel,
                               REFIID iid, void** device)
{
  if (!instance)
    return E_INVALIDARG;
  if (index >= instance->adapters.size())
    return DXGI_ERROR_NOT_FOUND;
  vkd3d_device_create_info info = {};
  info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.minimum_feature_level = minimumLevel;
  info.instance = instance->vk;
  info.vk_physical_device = instance->adapters[index];
  info.adapter_luid.LowPart = index + 1;
  if (device)
  {
    *device = nullptr;
    return vkd3d_create_device(&info, iid, device);
  }
  ID3D12Device* trial = nullptr;
  const HRESULT hr = vkd3d_create_device(&info, IID_ID3D12Device, reinterpret_cast<void**>(&trial));
  if (trial)
    trial->Release();
  return hr;
}

HRESULT Plat_D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                         ID3DBlob** errorBlob)
{
  if (!desc || !blob)
    return E_INVALIDARG;
  return vkd3d_serialize_root_signature(desc, D3D_ROOT_SIGNATURE_VERSION_1, blob, errorBlob);
}

HANDLE Plat_D3D12CreateFenceEvent()
{
  return Plat_CreateEvent();
}

void Plat_D3D12DestroyFenceEvent(HANDLE event)
{
  Plat_DestroyEvent(static_cast<SPlatEvent*>(event));
}

bool Plat_D3D12WaitFenceEvent(HANDLE event, double timeoutMs)
{
  return Plat_WaitEvent(static_cast<SPlatEvent*>(event), timeoutMs);
}

EPlatFenceWait Plat_D3D12WaitForFence(ID3D12Device* device, ID3D12Fence* fence, uint64_t value, HANDLE event,
                                      double sliceMs)
{
  if (fence->GetCompletedValue() >= value)
    return PlatFenceWait_Done;
  if (FAILED(fence->SetEventOnCompletion(value, event)))
    return PlatFenceWait_Failed;
  // The event is shared by every wait of its owner, so a wake-up may be an older wait's late
  // signal: only the fence's own value ends the loop.
  for (;;)
  {
    const bool signalled = Plat_D3D12WaitFenceEvent(event, sliceMs);
    if (fence->GetCompletedValue() >= value)
      return PlatFenceWait_Done;
    if (!signalled && device && device->GetDeviceRemovedReason() != S_OK)
      return PlatFenceWait_DeviceRemoved;
  }
}
