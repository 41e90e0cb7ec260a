// The DXGI factory and its adapters over the Direct3D 12 instance.
#include "platform/dxgi.h"

#include <cstring>

// Creates the factory, lists adapters by index and hands out swap chains, with lifetime kept by
// the counts in CDxgiObject. An object starts with one reference, which belongs to whoever
// receives it. Adapters hold a reference to their factory, and the factory's destructor releases
// the Direct3D 12 instance, so the instance outlives every adapter even if the caller drops the
// factory first. An adapter stores just its index and looks its details up again through the
// factory's instance.
ULONG CDxgiObject::AddRef()
{
  return ++m_refs;
}

ULONG CDxgiObject::Release()
{
  // The new count is kept in a local because the object, m_refs included, may be gone by the
  // return. The atomic decrement lets only one caller see 0.
  const ULONG left = --m_refs;
  if (left == 0)
    delete this;
  return left;
}

HRESULT Plat_CreateDxgiFactory(CDxgiFactory** factory)
{
  if (!factory)
    return E_INVALIDARG;
  *factory = nullptr;
  SPlatD3D12Instance* instance = nullptr;
  const HRESULT hr = Plat_D3D12CreateInstance(&instance);
  if (FAILED(hr))
    return hr;
  *factory = new CDxgiFactory(instance);
  return S_OK;
}

CDxgiFactory::CDxgiFactory(SPlatD3D12Instance* instance) : m_instance(instance) {}

CDxgiFactory::~CDxgiFactory()
{
  Plat_D3D12ReleaseInstance(m_instance);
}

HRESULT CDxgiFactory::EnumAdapters1(uint32_t index, CDxgiAdapter** adapter)
{
  if (!adapter)
    return E_INVALIDARG;
  *adapter = nullptr;
  SPlatD3D12AdapterInfo info;
  // The lookup only tests that the index exists; info is dropped, and the failure code for an
  // index past the end goes to the caller as it is.
  const HRESULT hr = Plat_D3D12GetAdapter(m_instance, index, &info);
  if (FAILED(hr))
    return hr;
  *adapter = new CDxgiAdapter(this, index);
  return S_OK;
}

HRESULT CDxgiFactory::EnumAdapterByGpuPreference(uint32_t index, uint32_t /*preference*/, CDxgiAdapter** adapter)
{
  return EnumAdapters1(index, adapter);
}

HRESULT CDxgiFactory::CheckFeatureSupport(uint32_t feature, void* data, uint32_t size)
{
  if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || !data || size != sizeof(BOOL))
    return E_INVALIDARG;
  // A copy-back present never tears.
  const BOOL no = FALSE;
  std::memcpy(data, &no, sizeof(no));
  return S_OK;
}

HRESULT CDxgiFactory::MakeWindowAssociation(SPlatWindow* /*window*/, uint32_t /*flags*/)
{
  return S_OK;
}

HRESULT CDxgiFactory::CreateSwapChainForHwnd(ID3D12CommandQueue* queue, SPlatWindow* window,
                                             const SDxgiSwapChainDesc1* desc, CDxgiSwapChain** swapChain)
{
  if (!swapChain)
    return E_INVALIDARG;
  *swapChain = nullptr;
  if (!queue || !desc)
    return DXGI_ERROR_INVALID_CALL;
  auto* created = new CDxgiSwapChain(this, queue, window);
  // Init can fail halfway. Release then drops the sole reference, and the destructor frees what
  // was made and gives back the queue and factory references that the constructor took.
  const HRESULT hr = created->Init(*desc);
  if (FAILED(hr))
  {
    created->Release();
    return hr;
  }
  *swapChain = created;
  return S_OK;
}

CDxgiAdapter::CDxgiAdapter(CDxgiFactory* factory, uint32_t index) : m_factory(factory), m_index(index)
{
  m_factory->AddRef();
}

CDxgiAdapter::~CDxgiAdapter()
{
  m_factory->Release();
}

HRESULT CDxgiAdapter::GetDesc1(SDxgiAdapterDesc1* desc)
{
  if (!desc)
    return E_INVALIDARG;
  SPlatD3D12AdapterInfo info;
  const HRESULT hr = Plat_D3D12GetAdapter(m_factory->Instance(), m_index, &info);
  if (FAILED(hr))
    return hr;
  *desc = SDxgiAdapterDesc1{};
  // Copies the full 256 bytes of the field, whatever the length of the text, so info.description
  // must be at least that large.
  std::memcpy(desc->Description, info.description, sizeof(desc->Description));
  desc->VendorId = info.vendorId;
  desc->DeviceId = info.deviceId;
  desc->DedicatedVideoMemory = info.dedicatedVideoMemory;
  desc->AdapterLuid = info.luid;
  desc->Flags = info.software ? DXGI_ADAPTER_FLAG_SOFTWARE : 0;
  return S_OK;
}

HRESULT CDxgiAdapter::CreateD3D12Device(D3D_FEATURE_LEVEL minimumLevel, REFIID iid, void** device)
{
  return Plat_D3D12CreateDevice(m_factory->Instance(), m_index, minimumLevel, iid, device);
}
