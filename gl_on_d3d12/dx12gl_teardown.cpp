// Teardown of a context, whole or partly built: wait for the GPU, then release in the order
// that keeps nothing in use while it goes. Every step tolerates what an early creation failure
// left unset. The deferred records still listed are released too (all of them are due).
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"

#include <utility>

namespace
{
template <typename T>
void ReleaseCom(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

// Every named object (the default program and its shaders among them) and the white texture go
// through deletion, which also takes their cached pipelines out while the cache still exists.
void DeleteAllObjects(CGlD3D12Context* ctx)
{
  ctx->defaultProgram = nullptr; // named in `objects`, deleted with them
  for (auto [list, hint] : {std::pair{&ctx->objects, &ctx->freeNameHint}, std::pair{&ctx->textures, &ctx->textureNameHint}})
    for (uint32_t name = 1; name <= list->size(); ++name)
      Dx12Gl_DeleteObjects(ctx, 1, &name, hint, list);
  if (ctx->whiteTexture)
  {
    Dx12Gl_EvictPipelineKeys(ctx, ctx->whiteTexture, false);
    ctx->deferredReleases.push_back({ctx->whiteTexture, ctx->frameCounter + kDx12GlReleaseDelay});
    ctx->whiteTexture = nullptr;
  }
}

// Sampler states live as long as their context; they own nothing but their heap slot.
void DeleteSamplers(CGlD3D12Context* ctx)
{
  for (SDx12GlRecordBase* sampler : ctx->samplers)
    delete sampler;
  ctx->samplers.clear();
  ctx->samplerCache.clear();
}

void ReleaseHeaps(std::vector<ID3D12DescriptorHeap*>* heaps)
{
  for (ID3D12DescriptorHeap*& heap : *heaps)
    ReleaseCom(heap);
  heaps->clear();
}
} // namespace

void Dx12Gl_DestroyContext(CGlD3D12Context* ctx)
{
  if (!ctx)
    return;
  if (ctx->commandListOpen && ctx->commandList)
    ctx->commandList->Close(); // never executed
  ctx->commandListOpen = false;
  if (ctx->frameFences[0] && ctx->frameFences[1] && ctx->fenceEvent)
  {
    Dx12Gl_WaitForFrame(ctx, 0);
    Dx12Gl_WaitForFrame(ctx, 1);
    Dx12Gl_WaitForGpu(ctx);
  }
  ReleaseCom(ctx->commandList);
  ReleaseCom(ctx->commandQueue);
  ReleaseCom(ctx->depthBuffer);
  for (uint32_t slot = 0; slot < kDx12GlFrameSlots; ++slot)
  {
    for (SDx12GlUploadPage& page : ctx->uploadPages[slot])
      ReleaseCom(page.resource);
    ctx->uploadPages[slot].clear();
    if (ctx->constantBuffers[slot] && ctx->constantBufferData[slot])
      ctx->constantBuffers[slot]->Unmap(0, nullptr);
    ctx->constantBufferData[slot] = nullptr;
    ReleaseCom(ctx->constantBuffers[slot]);
    ReleaseCom(ctx->frameFences[slot]);
    ReleaseCom(ctx->commandAllocators[slot]);
    ReleaseCom(ctx->backBuffers[slot]);
  }
  DeleteAllObjects(ctx);
  DeleteSamplers(ctx);
  ReleaseCom(ctx->defaultPipeline);
  for (auto& [key, pipeline] : ctx->pipelineCache)
    ReleaseCom(pipeline);
  ctx->pipelineCache.clear();
  ctx->currentPipeline = nullptr;
  ReleaseCom(ctx->mipGenPipeline);
  ReleaseCom(ctx->rootSignature);
  ReleaseCom(ctx->computeRootSignature);
  if (ctx->fenceEvent)
    Plat_D3D12DestroyFenceEvent(ctx->fenceEvent);
  ctx->fenceEvent = nullptr;
  Dx12Gl_ReleaseRetired(&ctx->deferredReleases, ctx->frameCounter + kDx12GlReleaseDelay + 1);
  ReleaseCom(ctx->swapChain);
  ReleaseCom(ctx->cpuSrvHeap);
  ReleaseCom(ctx->cpuSamplerHeap);
  ReleaseHeaps(&ctx->gpuSrvHeaps);
  ReleaseHeaps(&ctx->gpuSamplerHeaps);
  ReleaseHeaps(&ctx->rtvHeaps);
  ReleaseHeaps(&ctx->dsvHeaps);
}

void Dx12Gl_ReleaseContext(CGlD3D12Context* ctx)
{
  if (!ctx)
    return;
  CGlD3D12Context* const previous = gDx12GlCurrent;
  gDx12GlCurrent = ctx;
  Dx12Gl_DestroyContext(ctx);
  delete ctx;
  gDx12GlCurrent = previous == ctx ? nullptr : previous;
  if (gDx12GlContextCount > 0 && --gDx12GlContextCount == 0)
  {
    ReleaseCom(gDx12GlDevice);
    ReleaseCom(gDx12GlFactory);
  }
}
