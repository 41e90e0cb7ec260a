// The swap chain with its depth buffer, frame submission and the fence waits.
//
// Fence values: every signal, a submission's or the full-GPU wait's, takes the next value of one
// counter, so values only grow on every fence and a wait ends once the completed value has
// reached its target. (Reusing a value already completed would end the next wait at once,
// while the GPU still runs the frame whose allocator is then reset.)
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"

namespace
{
// Takes the pointer by reference and clears it, so a repeated call does nothing and later null
// tests see that the object is gone.
template <typename T>
void ReleaseCom(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

bool CreateSwapChain(CGlD3D12Context* ctx, uint32_t width, uint32_t height)
{
  SDxgiSwapChainDesc1 desc;
  desc.Width = width;
  desc.Height = height;
  desc.Format = ctx->backBufferFormat;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // Has to agree with the flag passed to ResizeBuffers in Dx12Gl_ResizeSwapChain: DXGI does not
  // let a resize add or remove tearing support.
  desc.Flags = gDx12GlTearingSupported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
  const HRESULT hr = gDx12GlFactory->CreateSwapChainForHwnd(ctx->commandQueue, ctx->hwnd, &desc, &ctx->swapChain);
  if (FAILED(hr))
    Dx12Gl_LogError("CreateSwapChainForHwnd failed: %08X\n", static_cast<uint32_t>(hr));
  return SUCCEEDED(hr);
}

bool CreateDepthBuffer(CGlD3D12Context* ctx, uint32_t width, uint32_t height)
{
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC tex = {};
  tex.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  tex.Width = width;
  tex.Height = height;
  tex.DepthOrArraySize = 1;
  tex.MipLevels = 0; // the full chain; only level 0 is drawn to
  tex.Format = ctx->depthFormat;
  tex.SampleDesc = {1, 0};
  tex.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  // The clear value the driver may optimise for. A glClearDepth value other than 1.0 still clears
  // correctly, only perhaps more slowly.
  D3D12_CLEAR_VALUE clear = {};
  clear.Format = ctx->depthFormat;
  clear.DepthStencil = {1.0f, 0};
  if (FAILED(gDx12GlDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &tex,
                                                    D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, IID_ID3D12Resource,
                                                    reinterpret_cast<void**>(&ctx->depthBuffer))))
  {
    Dx12Gl_LogError("Failed to create depth buffer resource.\n");
    return false;
  }
  D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
  view.Format = ctx->depthFormat;
  view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  // The view goes into the heap's first slot each time, so after a resize it replaces the view of
  // the released buffer.
  gDx12GlDevice->CreateDepthStencilView(ctx->depthBuffer, &view, ctx->dsvHeaps[0]->GetCPUDescriptorHandleForHeapStart());
  return true;
}

// deviceLost is both the once-only latch for the message and the switch that makes the waits
// return early, stops Dx12Gl_SwapBuffers signalling and makes Dx12Gl_Present report removal.
void LogDeviceLostOnce(CGlD3D12Context* ctx)
{
  if (ctx->deviceLost)
    return;
  ctx->deviceLost = true;
  Dx12Gl_LogError("Direct3D 12 device removed: %08X\n",
                  static_cast<uint32_t>(gDx12GlDevice ? gDx12GlDevice->GetDeviceRemovedReason() : E_FAIL));
}
} // namespace

// Creates the swap chain while the context has none and resizes it otherwise; both paths then
// fetch the back buffers, rebuild their views and make a depth buffer of the same size.
bool Dx12Gl_ResizeSwapChain(CGlD3D12Context* ctx, uint32_t width, uint32_t height)
{
  const bool resizing = ctx->swapChain != nullptr;
  if (resizing)
  {
    // The buffer test matters after a failed resize, which releases the buffers but keeps the old
    // size. If 1280x720 fails to become 1920x1080, a request for 1280x720 matches the stored size
    // yet must still do the work.
    if (ctx->backBufferWidth == width && ctx->backBufferHeight == height && ctx->backBuffers[0])
      return true;
    // ResizeBuffers fails while any reference to a back buffer is held, and the GPU may still be
    // drawing to these resources, so the wait comes first and the releases second.
    Dx12Gl_WaitForGpu(ctx);
    ReleaseCom(ctx->backBuffers[0]);
    ReleaseCom(ctx->backBuffers[1]);
    ReleaseCom(ctx->depthBuffer);
    const HRESULT hr = ctx->swapChain->ResizeBuffers(2, width, height, ctx->backBufferFormat,
                                                     gDx12GlTearingSupported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
    if (FAILED(hr))
    {
      // Frame begin retries a failed size every frame: say so once.
      if (!ctx->resizeFailed || ctx->failedWidth != width || ctx->failedHeight != height)
        Dx12Gl_LogError("SwapChain ResizeBuffers failed: %08X\n", static_cast<uint32_t>(hr));
      return false;
    }
  }
  else if (!CreateSwapChain(ctx, width, height))
    return false;
  ctx->backBufferWidth = width;
  ctx->backBufferHeight = height;
  // Read again because a resize can change which buffer is current.
  ctx->frameIndex = ctx->swapChain->GetCurrentBackBufferIndex();
  const D3D12_CPU_DESCRIPTOR_HANDLE rtvStart = ctx->rtvHeaps[0]->GetCPUDescriptorHandleForHeapStart();
  // GetBuffer adds a reference, given back by ReleaseCom at the next resize or at teardown. View i
  // lies i descriptor sizes past the heap start.
  for (uint32_t i = 0; i < kDx12GlFrameSlots; ++i)
  {
    if (FAILED(ctx->swapChain->GetBuffer(i, IID_ID3D12Resource, reinterpret_cast<void**>(&ctx->backBuffers[i]))))
      return false;
    gDx12GlDevice->CreateRenderTargetView(ctx->backBuffers[i], nullptr, {rtvStart.ptr + i * ctx->rtvDescriptorSize});
  }
  if (!CreateDepthBuffer(ctx, width, height))
    return false;
  if (resizing)
    Dx12Gl_WaitForGpu(ctx);
  return true;
}

// Ends the frame: the barrier goes in before the list closes, the list is executed, then the fence
// is signalled. Showing the buffer is left to Dx12Gl_Present.
void Dx12Gl_SwapBuffers(CGlD3D12Context* ctx)
{
  if (ctx->frameBegun)
  {
    D3D12_RESOURCE_BARRIER barrier;
    Dx12Gl_MakeTransition(&barrier, ctx->backBuffers[ctx->frameIndex], D3D12_RESOURCE_STATE_RENDER_TARGET,
                          D3D12_RESOURCE_STATE_PRESENT);
    ctx->commandList->ResourceBarrier(1, &barrier);
  }
  if (ctx->commandListOpen)
  {
    ctx->commandList->Close();
    ID3D12CommandList* lists[] = {ctx->commandList};
    ctx->commandQueue->ExecuteCommandLists(1, lists);
    ctx->commandListOpen = false;
  }
  ctx->frameBegun = false;
  // A context that cannot draw (lost device, no buffers after a failed resize) submits nothing.
  if (!ctx->deviceLost && !ctx->resizeFailed)
  {
    // Queued behind the list, so the fence reaches this value only once the GPU has finished the
    // frame. The slots share the counter: if slot 0 took 7, slot 1 takes 8. The slot records the
    // value only if Signal succeeds, so no wait targets a value that was never queued.
    const uint64_t value = ++ctx->lastFenceValue;
    if (SUCCEEDED(ctx->commandQueue->Signal(ctx->frameFences[ctx->frameIndex], value)))
    {
      ctx->frameFenceValues[ctx->frameIndex] = value;
      ctx->frameInFlight[ctx->frameIndex] = true;
    }
    ctx->frameCounter += 1;
  }
  // Deferred objects age by submitted frames, not by time; while the counter stands still, those
  // not yet due stay listed.
  Dx12Gl_ReleaseRetired(&ctx->deferredReleases, ctx->frameCounter);
}

// Returns at once for a slot with nothing in flight. After a failed wait the slot stays marked in
// flight, so a later call waits again.
void Dx12Gl_WaitForFrame(CGlD3D12Context* ctx, uint32_t slot)
{
  if (slot >= kDx12GlFrameSlots || !ctx->frameInFlight[slot] || ctx->deviceLost)
    return;
  switch (Plat_D3D12WaitForFence(gDx12GlDevice, ctx->frameFences[slot], ctx->frameFenceValues[slot], ctx->fenceEvent,
                                 kDx12GlWaitSliceMs))
  {
  case PlatFenceWait_Done:
    ctx->frameInFlight[slot] = false;
    break;
  case PlatFenceWait_DeviceRemoved:
    LogDeviceLostOnce(ctx);
    break;
  case PlatFenceWait_Failed:
    break; // as the wait it stands for: give up without a message
  }
}

// Waits for all submitted work of both slots, using slot 0's fence as the marker. The queue
// signals in order, so with frames 7 and 8 pending, reaching 9 here means both are done. Commands
// in a list not yet executed are not covered. Slot 1 stays marked in flight, but its next wait
// finds the value already reached.
void Dx12Gl_WaitForGpu(CGlD3D12Context* ctx)
{
  if (!ctx->frameFences[0] || ctx->deviceLost)
    return;
  Dx12Gl_WaitForFrame(ctx, 0);
  const uint64_t value = ++ctx->lastFenceValue;
  if (FAILED(ctx->commandQueue->Signal(ctx->frameFences[0], value)))
    return;
  ctx->frameFenceValues[0] = value;
  ctx->frameInFlight[0] = true;
  Dx12Gl_WaitForFrame(ctx, 0);
}

// Works for a context that is not current: it is made current for the submission and the present,
// then the caller's context is put back.
HRESULT Dx12Gl_Present(CGlD3D12Context* ctx)
{
  CGlD3D12Context* const previous = gDx12GlCurrent;
  gDx12GlCurrent = ctx;
  Dx12Gl_SwapBuffers(ctx);
  const HRESULT hr = ctx->deviceLost ? DXGI_ERROR_DEVICE_REMOVED : ctx->swapChain->Present(ctx->swapInterval, 0);
  gDx12GlCurrent = previous;
  return hr;
}

// Takes effect at the context's next Dx12Gl_Present, as the sync interval: 0 does not wait for
// vertical blank, 1 waits for one.
int Dx12Gl_wglSwapIntervalEXT(int interval)
{
  if (gDx12GlCurrent)
    gDx12GlCurrent->swapInterval = static_cast<uint32_t>(interval);
  return 1;
}
