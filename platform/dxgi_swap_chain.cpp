// The swap chain's buffers: two committed textures the caller renders into, and one READBACK
// buffer that Present copies the shown one into. DXGI's own rules that catch callers' mistakes
// are kept (two buffers, flip-model single sampling, no resize while the caller holds a buffer),
// since a caller that breaks them would break on Windows as well.
#include "platform/dxgi.h"
#include "platform/window.h"

namespace
{
// Builds, replaces and frees the textures and the readback buffer a swap chain works with. The
// constructor only takes references; Init must succeed before other use, as it checks the
// description, makes the device objects that Present reuses and calls CreateBuffers. ResizeBuffers
// checks its arguments and outside references first, then releases the old set and calls
// CreateBuffers again with the updated m_desc. That description drives everything sized here:
// textures, footprint, readback buffer and m_pixels.
constexpr uint32_t kMaxSide = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;

bool IsShownFormat(DXGI_FORMAT format)
{
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ||
         format == DXGI_FORMAT_R16G16B16A16_FLOAT;
}

D3D12_RESOURCE_DESC TextureDesc(const SDxgiSwapChainDesc1& desc)
{
  D3D12_RESOURCE_DESC tex = {};
  tex.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  tex.Width = desc.Width;
  tex.Height = desc.Height;
  tex.DepthOrArraySize = 1;
  tex.MipLevels = 1;
  tex.Format = desc.Format;
  tex.SampleDesc = {1, 0};
  // An unknown layout leaves the texel arrangement to the driver, which is why the CPU gets the
  // picture through a copy into a linear buffer.
  tex.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  tex.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  return tex;
}

D3D12_RESOURCE_DESC BufferDesc(uint64_t bytes)
{
  D3D12_RESOURCE_DESC buf = {};
  buf.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buf.Width = bytes;
  // D3D12 requires these fixed values for a buffer: its size goes in Width, the other dimensions
  // are 1, the format is unknown and the layout row-major.
  buf.Height = 1;
  buf.DepthOrArraySize = 1;
  buf.MipLevels = 1;
  buf.Format = DXGI_FORMAT_UNKNOWN;
  buf.SampleDesc = {1, 0};
  buf.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return buf;
}

D3D12_HEAP_PROPERTIES Heap(D3D12_HEAP_TYPE type)
{
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = type;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  return heap;
}

// The size a zero width or height stands for: the window's client area.
void TakeWindowSize(SPlatWindow* window, uint32_t* width, uint32_t* height)
{
  int w = 0, h = 0;
  Plat_GetWindowSize(window, &w, &h);
  // Each side is filled in on its own: 0 x 600 for an 800 x 500 window gives 800 x 600. A window
  // without area gives 1, since a texture side cannot be 0.
  if (*width == 0)
    *width = w > 0 ? static_cast<uint32_t>(w) : 1;
  if (*height == 0)
    *height = h > 0 ? static_cast<uint32_t>(h) : 1;
}

// DXGI refuses a resize while anyone but the swap chain holds a buffer.
bool IsHeldElsewhere(ID3D12Resource* buffer)
{
  if (!buffer)
    return false;
  // AddRef returns the new count. The swap chain's reference plus this temporary one make 2, so 3
  // or more means that someone else holds the buffer.
  const ULONG refs = buffer->AddRef();
  buffer->Release();
  return refs > 2;
}
} // namespace

CDxgiSwapChain::CDxgiSwapChain(CDxgiFactory* factory, ID3D12CommandQueue* queue, SPlatWindow* window)
    : m_factory(factory), m_queue(queue), m_window(window)
{
  // The factory and queue are kept alive by these references until the destructor. The window has
  // no count, so it is checked with Plat_IsWindow before pixels are shown.
  m_factory->AddRef();
  m_queue->AddRef();
}

CDxgiSwapChain::~CDxgiSwapChain()
{
  // The tests for null below are needed because Init may have stopped at any step. The factory
  // goes last, as its release may take down the Direct3D 12 instance beneath the other objects.
  ReleaseBuffers();
  if (m_list)
    m_list->Release();
  if (m_allocator)
    m_allocator->Release();
  if (m_fence)
    m_fence->Release();
  if (m_device)
    m_device->Release();
  if (m_event)
    Plat_D3D12DestroyFenceEvent(m_event);
  m_queue->Release();
  m_factory->Release();
}

HRESULT CDxgiSwapChain::Init(const SDxgiSwapChainDesc1& desc)
{
  // A width or height of 0 passes this check and is replaced by the window's size below. m_desc is
  // written only after the description has been accepted.
  if (!Plat_IsWindow(m_window) || desc.BufferCount != 2 || desc.SampleDesc.Count != 1 || desc.Stereo ||
      !IsShownFormat(desc.Format) || desc.Width > kMaxSide || desc.Height > kMaxSide)
    return DXGI_ERROR_INVALID_CALL;
  m_desc = desc;
  TakeWindowSize(m_window, &m_desc.Width, &m_desc.Height);
  HRESULT hr = m_queue->GetDevice(IID_ID3D12Device, reinterpret_cast<void**>(&m_device));
  // Each step runs only if the one before succeeded, so hr keeps the first failure and no null
  // object is used.
  if (SUCCEEDED(hr))
    hr = m_device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&m_fence));
  if (SUCCEEDED(hr))
    hr = m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                          reinterpret_cast<void**>(&m_allocator));
  if (SUCCEEDED(hr))
    hr = m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_allocator, nullptr,
                                     IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&m_list));
  if (FAILED(hr))
    return hr;
  m_list->Close(); // a new list records; each Present resets it
  m_event = Plat_D3D12CreateFenceEvent();
  return CreateBuffers();
}

HRESULT CDxgiSwapChain::CreateBuffers()
{
  const D3D12_HEAP_PROPERTIES defaultHeap = Heap(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC tex = TextureDesc(m_desc);
  for (ID3D12Resource*& buffer : m_buffers)
  {
    // The textures start in PRESENT because CopyBack's first barrier names that as the state
    // before the copy.
    const HRESULT hr = m_device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &tex,
                                                         D3D12_RESOURCE_STATE_PRESENT, nullptr, IID_ID3D12Resource,
                                                         reinterpret_cast<void**>(&buffer));
    if (FAILED(hr))
      return hr;
  }
  uint64_t bytes = 0;
  // Fills m_footprint, which CopyBack uses as the copy target and ShowReadback uses to find the
  // rows, and gives the total size for the readback buffer.
  m_device->GetCopyableFootprints(&tex, 0, 1, 0, &m_footprint, nullptr, nullptr, &bytes);
  const D3D12_HEAP_PROPERTIES readbackHeap = Heap(D3D12_HEAP_TYPE_READBACK);
  const D3D12_RESOURCE_DESC buf = BufferDesc(bytes);
  // Four bytes per pixel for every format, because the rows are converted to RGBA8 even when the
  // texture holds 8 bytes per pixel.
  m_pixels.assign(static_cast<size_t>(m_desc.Width) * m_desc.Height * 4, 0);
  m_current = 0;
  // Resources on a READBACK heap must be created in COPY_DEST and stay there, so CopyBack has no
  // barrier for this one. It is made last: if an earlier step fails, m_readback is still null and
  // Present refuses to run.
  return m_device->CreateCommittedResource(&readbackHeap, D3D12_HEAP_FLAG_NONE, &buf,
                                           D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                           reinterpret_cast<void**>(&m_readback));
}

void CDxgiSwapChain::ReleaseBuffers()
{
  for (ID3D12Resource*& buffer : m_buffers)
  {
    if (buffer)
      buffer->Release();
    // Clearing the pointers keeps the destructor from releasing them a second time after a failed
    // resize, and lets Present and GetBuffer see that there are no buffers.
    buffer = nullptr;
  }
  if (m_readback)
    m_readback->Release();
  m_readback = nullptr;
}

HRESULT CDxgiSwapChain::GetBuffer(uint32_t index, REFIID iid, void** resource)
{
  if (!resource)
    return E_INVALIDARG;
  *resource = nullptr;
  if (index >= 2 || !m_buffers[index])
    return DXGI_ERROR_INVALID_CALL;
  // On success the caller owns a reference of its own, and ResizeBuffers refuses until it has been
  // released.
  return m_buffers[index]->QueryInterface(iid, resource);
}

HRESULT CDxgiSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                      uint32_t flags)
{
  // A count of 0 means to keep the present number, which is two, so 0 and 2 come to the same.
  if ((count != 0 && count != 2) || (format != DXGI_FORMAT_UNKNOWN && !IsShownFormat(format)) ||
      width > kMaxSide || height > kMaxSide)
    return DXGI_ERROR_INVALID_CALL;
  // This runs before anything is released or changed, so a refused call leaves the old buffers and
  // m_desc intact.
  if (IsHeldElsewhere(m_buffers[0]) || IsHeldElsewhere(m_buffers[1]))
    return DXGI_ERROR_INVALID_CALL;
  ReleaseBuffers();
  TakeWindowSize(m_window, &width, &height);
  m_desc.Width = width;
  m_desc.Height = height;
  if (format != DXGI_FORMAT_UNKNOWN)
    m_desc.Format = format;
  m_desc.Flags = flags;
  return CreateBuffers();
}

HRESULT CDxgiSwapChain::GetDesc1(SDxgiSwapChainDesc1* desc) const
{
  if (!desc)
    return E_INVALIDARG;
  *desc = m_desc;
  return S_OK;
}
