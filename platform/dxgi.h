// DXGI for the GL-on-D3D12 layer: a factory that lists adapters, and a swap chain that presents
// by copying the back buffer back to the CPU and showing it through the window surface. There is
// no Vulkan presentation here: SDL's offscreen driver, which every headless test runs on, has
// none, and the copy-back works on every window the platform can make.
//
// The classes are plain (no COM interfaces); their methods carry DXGI's names and meanings, and
// the counted ones live until their last Release. A window stands for DXGI's HWND. Main thread.
#pragma once

#include "platform/d3d12.h"
#include "platform/export.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct SPlatWindow;

// DXGI's numbers for the parts of it that are used here.
constexpr uint32_t DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0;
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 2;
constexpr uint32_t DXGI_ADAPTER_FLAG_SOFTWARE = 2;
constexpr uint32_t DXGI_GPU_PREFERENCE_UNSPECIFIED = 0;
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr uint32_t DXGI_SCALING_STRETCH = 0;
constexpr uint32_t DXGI_SWAP_EFFECT_FLIP_DISCARD = 4;
constexpr uint32_t DXGI_ALPHA_MODE_UNSPECIFIED = 0;
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 0x800;
constexpr uint32_t DXGI_PRESENT_ALLOW_TEARING = 0x200;
constexpr uint32_t kDxgiMaxSwapInterval = 4;

struct SDxgiAdapterDesc1
{
  char Description[256] = {}; ///< UTF-8 (DXGI has UTF-16 here)
  uint32_t VendorId = 0;
  uint32_t DeviceId = 0;
  uint64_t DedicatedVideoMemory = 0;
  LUID AdapterLuid = {};
  uint32_t Flags = 0; ///< DXGI_ADAPTER_FLAG_SOFTWARE for a CPU device
};

struct SDxgiSwapChainDesc1
{
  uint32_t Width = 0;
  uint32_t Height = 0;
  DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
  BOOL Stereo = FALSE;
  DXGI_SAMPLE_DESC SampleDesc = {1, 0};
  uint32_t BufferUsage = 0;
  uint32_t BufferCount = 0;
  uint32_t Scaling = 0;
  uint32_t SwapEffect = 0;
  uint32_t AlphaMode = 0;
  uint32_t Flags = 0;
};

/// A reference count shared by the DXGI classes: the object deletes itself at the last Release.
class ZORV_PLAT_API CDxgiObject
{
public:
  CDxgiObject() = default;
  CDxgiObject(const CDxgiObject&) = delete;
  CDxgiObject& operator=(const CDxgiObject&) = delete;
  ULONG AddRef();
  ULONG Release();

protected:
  virtual ~CDxgiObject() = default;

private:
  std::atomic<ULONG> m_refs{1};
};

class CDxgiFactory;

/// One adapter of a factory (a Vulkan physical device).
class ZORV_PLAT_API CDxgiAdapter : public CDxgiObject
{
public:
  CDxgiAdapter(CDxgiFactory* factory, uint32_t index);
  HRESULT GetDesc1(SDxgiAdapterDesc1* desc);
  /// D3D12CreateDevice on this adapter; a null `device` only tries (as D3D12CreateDevice does).
  HRESULT CreateD3D12Device(D3D_FEATURE_LEVEL minimumLevel, REFIID iid, void** device);

protected:
  ~CDxgiAdapter() override;

private:
  CDxgiFactory* m_factory;
  uint32_t m_index;
};

class CDxgiSwapChain;

/// The factory owns the Direct3D 12 instance; adapters and swap chains keep it alive.
class ZORV_PLAT_API CDxgiFactory : public CDxgiObject
{
public:
  explicit CDxgiFactory(SPlatD3D12Instance* instance);
  /// The adapters in the system's order; DXGI_ERROR_NOT_FOUND past the last.
  HRESULT EnumAdapters1(uint32_t index, CDxgiAdapter** adapter);
  /// The same list: there is no power preference to order by.
  HRESULT EnumAdapterByGpuPreference(uint32_t index, uint32_t preference, CDxgiAdapter** adapter);
  /// DXGI_FEATURE_PRESENT_ALLOW_TEARING answers FALSE (a 4-byte BOOL); other features fail.
  HRESULT CheckFeatureSupport(uint32_t feature, void* data, uint32_t size);
  /// Nothing to associate: full-screen keys are the host's. Always S_OK.
  HRESULT MakeWindowAssociation(SPlatWindow* window, uint32_t flags);
  /// A swap chain of two buffers for `window`, drawn by `queue`'s device. Width or height 0 takes
  /// the window's client size. Formats: R8G8B8A8_UNORM, B8G8R8A8_UNORM, R16G16B16A16_FLOAT.
  HRESULT CreateSwapChainForHwnd(ID3D12CommandQueue* queue, SPlatWindow* window, const SDxgiSwapChainDesc1* desc,
                                 CDxgiSwapChain** swapChain);
  SPlatD3D12Instance* Instance() const { return m_instance; }

protected:
  ~CDxgiFactory() override;

private:
  SPlatD3D12Instance* m_instance;
};

/// Stands in for CreateDXGIFactory2: makes the Direct3D 12 instance. E_FAIL (and null) when no
/// Vulkan driver loads.
ZORV_PLAT_API HRESULT Plat_CreateDxgiFactory(CDxgiFactory** factory);

/// Two committed textures that the caller renders into; Present copies the current one back and
/// shows it in the window.
class ZORV_PLAT_API CDxgiSwapChain : public CDxgiObject
{
public:
  /// The swap chain's buffer `index` (0 or 1) as `iid` (IID_ID3D12Resource); a new reference.
  HRESULT GetBuffer(uint32_t index, REFIID iid, void** resource);
  /// The buffer to draw into next; alternates with every Present.
  uint32_t GetCurrentBackBufferIndex() const { return m_current; }
  /// Shows the current buffer (which must be in the PRESENT state, with its drawing submitted to
  /// the queue): waits for the queue, converts the picture to RGBA8 (floats clamped to 0..1),
  /// hands it to the window and moves to the other buffer. `interval` 1 to 4 then paces to that
  /// many display refreshes by sleeping; 0 returns at once. DXGI_ERROR_DEVICE_REMOVED when the
  /// device is lost while waiting; DXGI_ERROR_INVALID_CALL for an interval above 4.
  HRESULT Present(uint32_t interval, uint32_t flags);
  /// New buffers of a new size (0: the window's client size) and format (UNKNOWN: unchanged).
  /// DXGI_ERROR_INVALID_CALL while the caller still holds a buffer; the old buffers stay then.
  HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format, uint32_t flags);
  HRESULT GetDesc1(SDxgiSwapChainDesc1* desc) const;

  CDxgiSwapChain(CDxgiFactory* factory, ID3D12CommandQueue* queue, SPlatWindow* window);
  /// Builds the buffers and the copy-back path; called once by the factory.
  HRESULT Init(const SDxgiSwapChainDesc1& desc);

protected:
  ~CDxgiSwapChain() override;

private:
  HRESULT CreateBuffers();
  void ReleaseBuffers();
  HRESULT CopyBack(ID3D12Resource* buffer);
  void ShowReadback();
  void Pace(uint32_t interval);

  CDxgiFactory* m_factory;
  ID3D12CommandQueue* m_queue;
  ID3D12Device* m_device = nullptr;
  SPlatWindow* m_window;
  SDxgiSwapChainDesc1 m_desc;
  ID3D12Resource* m_buffers[2] = {};
  ID3D12Resource* m_readback = nullptr;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT m_footprint = {};
  ID3D12CommandAllocator* m_allocator = nullptr;
  ID3D12GraphicsCommandList* m_list = nullptr;
  ID3D12Fence* m_fence = nullptr;
  uint64_t m_fenceValue = 0;
  HANDLE m_event = nullptr;
  uint32_t m_current = 0;
  double m_lastPresentMs = 0.0;
  std::vector<uint8_t> m_pixels;
};
