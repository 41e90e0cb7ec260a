// The lazy frame begin every entry point opens with, the flush of the targets part of the
// state, and the descriptor heaps the flush copies tables into.
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"

namespace
{
constexpr uint32_t kGlInvalidOperation = 0x0502;

// Failed resizes are retried at every frame begin; each size is logged once.
bool ApplyPendingResize(CGlD3D12Context* ctx)
{
  // Zero in either dimension means no resize is waiting. The answer then depends on the last
  // attempt: after a failure the frame still may not start.
  if (ctx->pendingWidth == 0 || ctx->pendingHeight == 0)
    return !ctx->resizeFailed;
  const uint32_t width = ctx->pendingWidth, height = ctx->pendingHeight;
  if (!Dx12Gl_ResizeSwapChain(ctx, width, height))
  {
    ctx->resizeFailed = true;
    if (ctx->failedWidth != width || ctx->failedHeight != height)
      Dx12Gl_LogError("Resize to %ux%u failed; nothing is drawn until it succeeds.\n", width, height);
    ctx->failedWidth = width;
    ctx->failedHeight = height;
    return false;
  }
  ctx->resizeFailed = false;
  ctx->failedWidth = ctx->failedHeight = 0;
  // The pending size is cleared on success alone, so a failed size is still here at the next frame
  // begin.
  ctx->pendingWidth = ctx->pendingHeight = 0;
  // Resizing can change which back buffer is current, so the index BeginFrameOn read earlier is
  // read again before it selects an allocator and a render target view.
  ctx->frameIndex = ctx->swapChain->GetCurrentBackBufferIndex();
  return true;
}

// Reopens the list on this slot's allocator. An allocator may be reset once the GPU has finished
// its commands, so BeginFrameOn waits for the slot first. A reset list forgets its bindings, hence
// the root signature, heaps and tables set again below, in that order: the tables need the other
// two in place.
bool ResetCommandList(CGlD3D12Context* ctx)
{
  if (FAILED(ctx->commandAllocators[ctx->frameIndex]->Reset()) ||
      FAILED(ctx->commandList->Reset(ctx->commandAllocators[ctx->frameIndex], ctx->defaultPipeline)))
    return false;
  // The list was reset with the default pipeline, and this record must agree with it, because
  // SetCurrent skips a pipeline it believes is already set.
  ctx->currentPipeline = ctx->defaultPipeline;
  ctx->commandList->SetGraphicsRootSignature(ctx->rootSignature);
  ID3D12DescriptorHeap* heaps[] = {ctx->gpuSrvHeaps[0], ctx->gpuSamplerHeaps[0]};
  ctx->commandList->SetDescriptorHeaps(2, heaps);
  // Root parameter 4 is the SRV table and 5 the sampler table. Dx12Gl_EnsureDescriptorSpace binds
  // the same two numbers, so a change to the root signature's layout must reach both places.
  ctx->commandList->SetGraphicsRootDescriptorTable(4, ctx->gpuSrvHeaps[0]->GetGPUDescriptorHandleForHeapStart());
  ctx->commandList->SetGraphicsRootDescriptorTable(5, ctx->gpuSamplerHeaps[0]->GetGPUDescriptorHandleForHeapStart());
  return true;
}

// Needs an open command list and a back buffer in the PRESENT state; the barrier must be recorded
// before anything draws to or clears the buffer.
void BindBackBuffer(CGlD3D12Context* ctx)
{
  D3D12_RESOURCE_BARRIER barrier;
  Dx12Gl_MakeTransition(&barrier, ctx->backBuffers[ctx->frameIndex], D3D12_RESOURCE_STATE_PRESENT,
                        D3D12_RESOURCE_STATE_RENDER_TARGET);
  ctx->commandList->ResourceBarrier(1, &barrier);
  ctx->currentRtv = ctx->rtvHeaps[0]->GetCPUDescriptorHandleForHeapStart();
  // The heap holds one view per back buffer, in index order: frame index 1 lies one descriptor
  // size past the start.
  ctx->currentRtv.ptr += static_cast<SIZE_T>(ctx->frameIndex) * ctx->rtvDescriptorSize;
  ctx->currentDsv = ctx->dsvHeaps[0]->GetCPUDescriptorHandleForHeapStart();
  ctx->commandList->OMSetRenderTargets(1, &ctx->currentRtv, FALSE, &ctx->currentDsv);
  ctx->appliedFramebuffer = 0;
  ctx->commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // A framebuffer still bound from the last frame must be applied again before the next draw.
  if (ctx->pipelineKey.framebuffer != 0)
    ctx->dirty |= kDx12GlDirty_Framebuffer;
}

// Starts a frame in the slot of the current back buffer. Each early return leaves frameBegun
// false, so the next entry point tries the whole sequence again.
void BeginFrameOn(CGlD3D12Context* ctx)
{
  // In single-buffered mode the frame just submitted is waited for before its index is replaced,
  // so the CPU does not run ahead into another slot.
  if (gDx12GlSingleBuffered)
    Dx12Gl_WaitForFrame(ctx, ctx->frameIndex);
  ctx->frameIndex = ctx->swapChain->GetCurrentBackBufferIndex();
  ctx->constantOffset = ctx->gpuSrvCursor = ctx->gpuSamplerCursor = 0;
  ctx->gpuSrvHeapIndex = ctx->gpuSamplerHeapIndex = 0;
  ctx->lastSrvCount = ctx->lastSamplerCount = 0;
  ctx->frameSrvTables.clear();
  ctx->frameSamplerTables.clear();
  ctx->droppedDrawLogged = false;
  // This rewinds counters and leaves the pages' memory alone. New data is written after the wait
  // below, when the GPU has finished reading the slot's old contents.
  for (SDx12GlUploadPage& page : ctx->uploadPages[ctx->frameIndex])
    page.used = 0;
  Dx12Gl_WaitForFrame(ctx, ctx->frameIndex);
  if (ctx->deviceLost)
    return;
  // A list that is already open keeps its recorded commands: neither the resize nor the reset is
  // tried in that case.
  if (!ctx->commandListOpen && (!ApplyPendingResize(ctx) || !ResetCommandList(ctx)))
    return; // nothing may be recorded against missing buffers
  ctx->commandListOpen = true;
  // A fresh list carries no state from the last frame, so everything counts as changed.
  ctx->dirty = kDx12GlDirty_All;
  // The flush comes before BindBackBuffer because it clears the framebuffer bit, which
  // BindBackBuffer sets again when a framebuffer is still bound. In the other order that request
  // would be lost.
  Dx12Gl_FlushState(ctx);
  BindBackBuffer(ctx);
  ctx->frameBegun = true;
  ctx->computeRootSignatureSet = false;
}

// Fills a new shader-visible heap with null descriptors: a table reaches 16 entries whether or
// not all were written, and some drivers fault on an entry that was never written.
void FillWithNullDescriptors(ID3D12DescriptorHeap* heap, uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type)
{
  const uint32_t step = gDx12GlDevice->GetDescriptorHandleIncrementSize(type);
  D3D12_CPU_DESCRIPTOR_HANDLE at = heap->GetCPUDescriptorHandleForHeapStart();
  // With a null resource, Direct3D takes the format and dimension from the description, so the
  // view must be described in full.
  D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
  srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv.Texture2D.MipLevels = 1;
  D3D12_SAMPLER_DESC sampler = {};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  for (uint32_t i = 0; i < count; ++i, at.ptr += step)
  {
    if (type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER)
      gDx12GlDevice->CreateSampler(&sampler, at);
    else
      gDx12GlDevice->CreateShaderResourceView(nullptr, &srv, at);
  }
}
} // namespace

// True means that a context is current, not that recording is possible: after a lost device or a
// failed resize the answer is still true while the list stays closed. Code that records must check
// commandListOpen, as Dx12Gl_FlushTargets does.
bool Dx12Gl_BeginFrame()
{
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (!ctx)
  {
    gDx12GlError = kGlInvalidOperation;
    return false;
  }
  if (!ctx->frameBegun)
    BeginFrameOn(ctx);
  return true;
}

// Fills the barrier without recording it. It covers every subresource, so all mips and slices must
// be in the state `before`. The resource pointer is stored without taking a reference.
void Dx12Gl_MakeTransition(D3D12_RESOURCE_BARRIER* barrier, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                           D3D12_RESOURCE_STATES after)
{
  *barrier = D3D12_RESOURCE_BARRIER{};
  barrier->Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier->Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier->Transition.pResource = resource;
  barrier->Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier->Transition.StateBefore = before;
  barrier->Transition.StateAfter = after;
}

// The caller must have an open command list and must pass the resource's real current state, since
// nothing here tracks it. A null resource records nothing.
void Dx12Gl_RecordTransition(CGlD3D12Context* ctx, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                             D3D12_RESOURCE_STATES after)
{
  if (!resource)
    return;
  D3D12_RESOURCE_BARRIER barrier;
  Dx12Gl_MakeTransition(&barrier, resource, before, after);
  ctx->commandList->ResourceBarrier(1, &barrier);
}

// Handles the viewport, scissor and framebuffer bits and leaves the rest for Dx12Gl_FlushState.
// With a closed list the bits stay set for a later flush.
void Dx12Gl_FlushTargets(CGlD3D12Context* ctx)
{
  if (ctx->dirty == 0 || !ctx->commandListOpen)
    return;
  if (ctx->dirty & kDx12GlDirty_Viewport)
  {
    ctx->commandList->RSSetViewports(1, &ctx->viewport);
    ctx->dirty &= ~kDx12GlDirty_Viewport;
  }
  // Direct3D 12 has no switch for the scissor test, so a disabled one becomes a rectangle over the
  // whole target. That ties it to the target's size: after a change to a 512x256 target it must be
  // 0, 0, 512, 256, even if the scissor itself was not touched.
  if (ctx->dirty & (kDx12GlDirty_Scissor | kDx12GlDirty_Framebuffer))
  {
    const SDx12GlTargets targets = Dx12Gl_BoundTargets(ctx);
    const D3D12_RECT whole = {0, 0, static_cast<LONG>(targets.width), static_cast<LONG>(targets.height)};
    const D3D12_RECT rect = ctx->scissorEnabled ? ctx->scissorRect : whole;
    ctx->commandList->RSSetScissorRects(1, &rect);
    ctx->dirty &= ~kDx12GlDirty_Scissor;
  }
  if (ctx->dirty & kDx12GlDirty_Framebuffer)
  {
    Dx12Gl_ApplyFramebuffer(ctx);
    ctx->dirty &= ~kDx12GlDirty_Framebuffer;
  }
}

// Applies the changed state ahead of a draw. Without a default program it returns with the bits
// still set, so nothing is lost.
void Dx12Gl_FlushState(CGlD3D12Context* ctx)
{
  if (ctx->dirty == 0 || !ctx->defaultProgram)
    return;
  Dx12Gl_FlushTargets(ctx);
  // Viewport and scissor are set on the list and are not part of a pipeline, so a change to those
  // alone ends here without a pipeline lookup.
  constexpr uint64_t kDrawBits = kDx12GlDirty_All & ~(kDx12GlDirty_Viewport | kDx12GlDirty_Scissor);
  if (!(ctx->dirty & kDrawBits))
    return;
  // The cull bits are written into the pipeline key, so this must run before the pipeline is
  // looked up by that key at the end.
  if (ctx->dirty & kDx12GlDirty_Cull)
    Dx12Gl_ApplyCull(ctx);
  if (ctx->dirty & (kDx12GlDirty_ArrayBuffer | kDx12GlDirty_ElementBuffer | kDx12GlDirty_VertexAttribs))
    Dx12Gl_ApplyVertexBuffer(ctx);
  if (ctx->dirty & (kDx12GlDirty_Textures | kDx12GlDirty_Program))
    Dx12Gl_ApplyTextures(ctx);
  if (ctx->dirty & (kDx12GlDirty_Constants | kDx12GlDirty_Program))
    Dx12Gl_ApplyConstants(ctx);
  Dx12Gl_ApplyProgramPipeline(ctx); // every draw bit reaches the pipeline key
  ctx->dirty &= ~kDrawBits;
}

// Appends to the list even on failure, as a null entry, so callers must test the result or the
// entry before using the heap. The list then holds the reference.
bool Dx12Gl_CreateDescriptorHeap(std::vector<ID3D12DescriptorHeap*>* list, uint32_t count,
                                 D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags)
{
  const D3D12_DESCRIPTOR_HEAP_DESC desc = {type, count, flags, 0};
  ID3D12DescriptorHeap* heap = nullptr;
  const HRESULT hr = gDx12GlDevice->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&heap));
  list->push_back(SUCCEEDED(hr) ? heap : nullptr);
  if (SUCCEEDED(hr) && (flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE))
    FillWithNullDescriptors(heap, count, type);
  return SUCCEEDED(hr);
}

// Makes room for `count` descriptors in this frame's half of the current heap, or moves on to the
// next heap. With halfSize 1024 and the cursor at 1000, 24 more fit and 25 do not. `heapIndex` and
// `cursor` must point at the context's own fields, because the rebinding below reads them there.
// `count` must not exceed halfSize, as a new heap offers no more.
bool Dx12Gl_EnsureDescriptorSpace(CGlD3D12Context* ctx, std::vector<ID3D12DescriptorHeap*>* list,
                                  uint32_t* heapIndex, uint32_t* cursor, uint32_t count, uint32_t halfSize,
                                  D3D12_DESCRIPTOR_HEAP_TYPE type)
{
  if (*cursor + count <= halfSize)
    return true;
  const uint32_t next = *heapIndex + 1;
  if (next >= list->size() || !(*list)[next])
  {
    if (next < list->size())
      list->erase(list->begin() + next); // an earlier failure left an empty entry: try again
    // Created in a local list so that a failure adds no empty entry and leaves the index and
    // cursor as they were.
    std::vector<ID3D12DescriptorHeap*> made;
    if (!Dx12Gl_CreateDescriptorHeap(&made, 2 * halfSize, type, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE))
      return false;
    list->insert(list->begin() + next, made[0]);
  }
  *heapIndex = next;
  *cursor = 0;
  // Switching heaps invalidates both bound tables: bind both heaps and both tables again, each
  // at its own cursor in its current heap.
  ID3D12DescriptorHeap* heaps[] = {ctx->gpuSrvHeaps[ctx->gpuSrvHeapIndex], ctx->gpuSamplerHeaps[ctx->gpuSamplerHeapIndex]};
  ctx->commandList->SetDescriptorHeaps(2, heaps);
  D3D12_GPU_DESCRIPTOR_HANDLE srv = heaps[0]->GetGPUDescriptorHandleForHeapStart();
  // Each frame slot owns one half of the heap: frame index 1 with cursor 0 starts at descriptor
  // kDx12GlSrvHeapSize / 2. The sampler handle follows the same rule with its own sizes.
  srv.ptr += static_cast<UINT64>(ctx->gpuSrvCursor + ctx->frameIndex * (kDx12GlSrvHeapSize / 2)) * ctx->srvDescriptorSize;
  D3D12_GPU_DESCRIPTOR_HANDLE sampler = heaps[1]->GetGPUDescriptorHandleForHeapStart();
  sampler.ptr += static_cast<UINT64>(ctx->gpuSamplerCursor + ctx->frameIndex * (kDx12GlSamplerHeapSize / 2)) *
                 ctx->samplerDescriptorSize;
  ctx->commandList->SetGraphicsRootDescriptorTable(4, srv);
  ctx->commandList->SetGraphicsRootDescriptorTable(5, sampler);
  ctx->lastSrvCount = ctx->lastSamplerCount = 0; // both tables must be written again
  return true;
}
