// Direct3D 12 for the GL-on-D3D12 layer: vkd3d's device over Vulkan (Mesa's lavapipe on machines
// without a GPU). The Direct3D 12 interfaces themselves (ID3D12Device and the rest) are vkd3d's,
// from the headers its Debian package installs; this file adds what vkd3d leaves to its host:
// the instance that owns Vulkan, the adapters (Vulkan physical devices), fence events that a
// waiter can give up on, and the root-signature serializer.
//
// Every file that includes this header gets NOMINMAX (vkd3d's Windows types would otherwise
// define min and max macros that break <limits>) and WIDL_EXPLICIT_AGGREGATE_RETURNS (methods
// that return a struct, such as GetCPUDescriptorHandleForHeapStart, otherwise use a calling
// convention that does not match vkd3d's). Exactly one file per library defines INITGUID before
// including it, so that library holds the interface ids.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#include <vkd3d_windows.h>
// (after vkd3d_windows.h, which tells it not to look for the Windows headers)
#include <vkd3d_d3d12.h>

#include "platform/export.h"

#include <cstdint>

struct SPlatEvent;
struct SPlatD3D12Instance;

/// One adapter: a Vulkan physical device as DXGI would describe it.
struct SPlatD3D12AdapterInfo
{
  char description[256] = {}; ///< the device name, UTF-8
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint64_t dedicatedVideoMemory = 0; ///< bytes of device-local memory
  LUID luid = {};                    ///< unique per adapter within the instance
  bool software = false;             ///< a CPU device (lavapipe): DXGI's software-adapter flag
};

/// Creates the Vulkan instance that devices are made on; its fence events are SPlatEvent handles
/// (see Plat_D3D12CreateFenceEvent). E_FAIL (and null) when no Vulkan driver can be loaded, for
/// instance when VK_ICD_FILENAMES names no driver.
ZORV_PLAT_API HRESULT Plat_D3D12CreateInstance(SPlatD3D12Instance** instance);
/// Drops one reference; the instance goes when its last device and the caller have let go.
/// Null is ignored.
ZORV_PLAT_API void Plat_D3D12ReleaseInstance(SPlatD3D12Instance* instance);

/// Describes adapter `index` (in Vulkan's enumeration order). DXGI_ERROR_NOT_FOUND past the end.
ZORV_PLAT_API HRESULT Plat_D3D12GetAdapter(SPlatD3D12Instance* instance, uint32_t index,
                                           SPlatD3D12AdapterInfo* info);

/// Creates a device on adapter `index` at `minimumLevel` and queries it for `iid`. With a null
/// `device` it only says whether the adapter could make one (the device is made and dropped).
ZORV_PLAT_API HRESULT Plat_D3D12CreateDevice(SPlatD3D12Instance* instance, uint32_t index,
                                             D3D_FEATURE_LEVEL minimumLevel, REFIID iid, void** device);

/// Serializes a version-1 root signature. On failure `errorBlob` (may be null) may receive the
/// serializer's text.
ZORV_PLAT_API HRESULT Plat_D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                                       ID3DBlob** errorBlob);

/// A fence event: pass the result as the HANDLE of ID3D12Fence::SetEventOnCompletion. It is the
/// platform's auto-reset event (Plat_WaitEvent waits on it with a time-out). Never null.
ZORV_PLAT_API HANDLE Plat_D3D12CreateFenceEvent();
ZORV_PLAT_API void Plat_D3D12DestroyFenceEvent(HANDLE event);
/// Plat_WaitEvent on a fence event; true when it was signalled within `timeoutMs`.
ZORV_PLAT_API bool Plat_D3D12WaitFenceEvent(HANDLE event, double timeoutMs);

enum EPlatFenceWait : uint32_t
{
  PlatFenceWait_Done = 0,          ///< the fence reached the value
  PlatFenceWait_DeviceRemoved = 1, ///< the device was lost while waiting; the value never comes
  PlatFenceWait_Failed = 2,        ///< SetEventOnCompletion refused the wait
};

/// How long one slice of Plat_D3D12WaitForFence lasts before the device is checked again.
constexpr double kPlatFenceWaitSliceMs = 5000.0;

/// Waits until `fence` has completed at least `value`, in slices of `sliceMs`; after each slice
/// that ends without the signal, the device's removed reason is checked, so a lost device ends
/// the wait while a slow one is still waited for. `event` is a fence event.
ZORV_PLAT_API EPlatFenceWait Plat_D3D12WaitForFence(ID3D12Device* device, ID3D12Fence* fence, uint64_t value,
                                                   HANDLE event, double sliceMs = kPlatFenceWaitSliceMs);
