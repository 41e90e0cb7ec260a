// Per-frame memory and deferred release. Upload pages are suballocated in 512-byte granules and
// reused by their slot once its fence has passed; retired objects wait four submissions, by
// which time no frame in flight can still use them.
#include "gl_on_d3d12/dx12gl_context.h"

#include <algorithm>

namespace
{
constexpr uint64_t kUploadGranule = 512;
constexpr uint64_t kUploadPageBytes = 0x400000;
} // namespace

// Returns a new reference that the caller must release, or null on failure. Direct3D requires
// height, depth and mip count 1, an unknown format (left by the zeroing) and row-major layout for
// buffers.
ID3D12Resource* Dx12Gl_CreateBuffer(uint64_t bytes, D3D12_HEAP_TYPE heapType, D3D12_RESOURCE_STATES state)
{
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = heapType;
  heap.CreationNodeMask = heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC buf = {};
  buf.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buf.Width = bytes;
  buf.Height = buf.DepthOrArraySize = buf.MipLevels = 1;
  buf.SampleDesc = {1, 0};
  buf.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* resource = nullptr;
  if (FAILED(gDx12GlDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buf, state, nullptr,
                                                    IID_ID3D12Resource, reinterpret_cast<void**>(&resource))))
    return nullptr;
  return resource;
}

// Buffers in an upload heap must be created in GENERIC_READ and stay in it, so they need no
// barriers.
ID3D12Resource* Dx12Gl_CreateUploadBuffer(uint64_t bytes)
{
  return Dx12Gl_CreateBuffer(bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
}

// Takes the first page of the current slot with enough room. The returned page carries an extra
// reference for the caller to release; `offset` counts from the page's start.
ID3D12Resource* Dx12Gl_AllocUpload(CGlD3D12Context* ctx, uint64_t size, uint64_t* offset)
{
  *offset = 0;
  if (size > UINT64_MAX - kUploadGranule)
    return nullptr;
  // Rounds up to whole granules: 1 and 512 give 512, 513 gives 1024. The test above keeps the
  // addition from wrapping.
  const uint64_t a = (size + kUploadGranule - 1) / kUploadGranule * kUploadGranule;
  std::vector<SDx12GlUploadPage>& pages = ctx->uploadPages[ctx->frameIndex];
  auto page = std::find_if(pages.begin(), pages.end(),
                           [a](const SDx12GlUploadPage& p) { return p.capacity - p.used >= a; });
  if (page == pages.end())
  {
    SDx12GlUploadPage made;
    // A request above the usual page size gets a page of its own size.
    made.capacity = std::max(a, kUploadPageBytes);
    made.resource = Dx12Gl_CreateUploadBuffer(made.capacity);
    if (!made.resource)
      return nullptr;
    pages.push_back(made);
    page = pages.end() - 1;
  }
  *offset = page->used;
  page->used += a;
  page->resource->AddRef();
  return page->resource;
}

void Dx12Gl_RetireObject(CGlD3D12Context* ctx, IUnknown** object)
{
  if (!object || !*object)
    return;
  auto* holder = new SDx12GlRetiredHolder(Dx12GlKind_RetiredObject, *object); // takes the caller's reference
  ctx->deferredReleases.push_back({holder, ctx->frameCounter + kDx12GlReleaseDelay});
  *object = nullptr;
}

// Relies on the list being in order of releaseAt: the scan stops at the first record not yet due.
// With counter 9 and records due at 8, 9 and 12, two are deleted.
void Dx12Gl_ReleaseRetired(std::vector<SDx12GlDeferredRelease>* list, uint64_t counter)
{
  size_t due = 0;
  while (due < list->size() && (*list)[due].releaseAt <= counter)
    delete (*list)[due++].record; // each kind's destructor releases what it owns
  list->erase(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(due));
}
