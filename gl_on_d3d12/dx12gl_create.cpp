// Context creation, in the order the steps depend on each other: the process-wide device (first
// context only), the queue, the swap chain, the multisample probe, root signatures, the default
// pipeline, the constant ring, descriptor heaps, allocators, fences and the command list. Any
// failure after the record exists tears the partly built context down and returns null; the
// process-wide factory, device and maps stay for the next attempt to replace.
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"
#include "platform/window.h"

#include <cstring>

namespace
{
// Highest first, because ProbeMultisample stops at the first count the device accepts: with 8 and
// 4 supported but not 16, the answer is 8.
constexpr uint32_t kProbeCounts[] = {32, 16, 8, 4, 2};

// The first context of the process (or the first after a failed one) builds the device.
bool CreateProcessDevice()
{
  // A factory can be left from an attempt that failed later on, since the context count was still
  // 0 then. It is released here and nulled, so a failed call below leaves no stale pointer.
  if (gDx12GlFactory)
    gDx12GlFactory->Release();
  gDx12GlFactory = nullptr;
  HRESULT hr = Plat_CreateDxgiFactory(&gDx12GlFactory);
  if (FAILED(hr))
  {
    Dx12Gl_LogError("CreateDXGIFactory2 failed: %08X\n", static_cast<uint32_t>(hr));
    return false;
  }
  BOOL tearing = FALSE;
  // Tearing needs both a successful query and a non-zero answer; a DXGI runtime that does not know
  // the feature fails the query, which counts as unsupported.
  gDx12GlTearingSupported =
      SUCCEEDED(gDx12GlFactory->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof(tearing))) &&
      tearing;
  // Two passes: software adapters are considered only when no hardware adapter can make a device.
  CDxgiAdapter* adapter = Dx12Gl_PickAdapter(gDx12GlFactory, false);
  if (!adapter)
    adapter = Dx12Gl_PickAdapter(gDx12GlFactory, true);
  if (!adapter)
  {
    Dx12Gl_LogError("get_hw_adapter failed.\n");
    return false;
  }
  if (gDx12GlDevice)
    gDx12GlDevice->Release();
  gDx12GlDevice = nullptr;
  hr = adapter->CreateD3D12Device(D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, reinterpret_cast<void**>(&gDx12GlDevice));
  // Released before the result is checked, so the success and failure paths both drop this
  // reference.
  adapter->Release();
  if (FAILED(hr))
  {
    Dx12Gl_LogError("D3D12CreateDevice failed: %08X\n", static_cast<uint32_t>(hr));
    return false;
  }
  Dx12Gl_FillFormatMap();
  return true;
}

// Makes what the swap-chain step in BuildContext relies on: the queue, the formats and the RTV and
// DSV heaps with their descriptor sizes. The size handed back also sets the first viewport and
// scissor.
bool CreateQueueAndTargets(CGlD3D12Context* ctx, uint32_t* width, uint32_t* height)
{
  D3D12_COMMAND_QUEUE_DESC queue = {};
  queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  const HRESULT hr = gDx12GlDevice->CreateCommandQueue(&queue, IID_ID3D12CommandQueue,
                                                        reinterpret_cast<void**>(&ctx->commandQueue));
  if (FAILED(hr))
  {
    Dx12Gl_LogError("CreateCommandQueue failed: %08X\n", static_cast<uint32_t>(hr));
    return false;
  }
  int w = 0, h = 0;
  // Both values start at 0 and anything not positive becomes 1, so a minimised window of 0x0 gives
  // 1x1 targets; D3D12 cannot make a texture with a zero dimension.
  Plat_GetWindowSize(ctx->hwnd, &w, &h);
  *width = w > 0 ? static_cast<uint32_t>(w) : 1;
  *height = h > 0 ? static_cast<uint32_t>(h) : 1;
  // Must be set before ProbeMultisample and FillDefaultPipeline run, as both read it: sample
  // counts are supported per format, and a pipeline's target format has to match the target it
  // draws to.
  ctx->backBufferFormat = gDx12GlFloatBackBuffer ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
  ctx->depthFormat = DXGI_FORMAT_D32_FLOAT;
  // Increment sizes vary by device, so they are asked for at run time; descriptor n of a heap sits
  // at the heap's start plus n times this size.
  ctx->rtvDescriptorSize = gDx12GlDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  ctx->dsvDescriptorSize = gDx12GlDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  return Dx12Gl_CreateDescriptorHeap(&ctx->rtvHeaps, kDx12GlRtvHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_RTV,
                                     D3D12_DESCRIPTOR_HEAP_FLAG_NONE) &&
         Dx12Gl_CreateDescriptorHeap(&ctx->dsvHeaps, kDx12GlDsvHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_DSV,
                                     D3D12_DESCRIPTOR_HEAP_FLAG_NONE);
}

// Every count from 2 to 32 the device supports for the back-buffer format; the largest is kept.
void ProbeMultisample(CGlD3D12Context* ctx)
{
  // The result when every probe fails: 1 means no multisampling. The value is process-wide, so
  // each new context writes it again for its own back-buffer format.
  gDx12GlMaxSampleCount = 1;
  for (uint32_t count : kProbeCounts)
  {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
    levels.Format = ctx->backBufferFormat;
    levels.SampleCount = count;
    levels.NumQualityLevels = 1;
    // The call can succeed and still report 0 quality levels, which is how D3D12 says the count is
    // unsupported; both conditions are needed.
    if (SUCCEEDED(gDx12GlDevice->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels,
                                                     sizeof(levels))) &&
        levels.NumQualityLevels != 0)
    {
      gDx12GlMaxSampleCount = count;
      return;
    }
  }
}

// A root CBV is bound by GPU address alone and uses no descriptor-heap slot. The register space
// stays 0 from the zeroed struct.
D3D12_ROOT_PARAMETER RootCbv(uint32_t reg, D3D12_SHADER_VISIBILITY visibility)
{
  D3D12_ROOT_PARAMETER p = {};
  p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  p.Descriptor.ShaderRegister = reg;
  p.ShaderVisibility = visibility;
  return p;
}

// Stores the pointer, not a copy of the range, so `range` must stay alive until the root signature
// has been serialized.
D3D12_ROOT_PARAMETER RootTable(const D3D12_DESCRIPTOR_RANGE* range, D3D12_SHADER_VISIBILITY visibility)
{
  D3D12_ROOT_PARAMETER p = {};
  p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  p.DescriptorTable.NumDescriptorRanges = 1;
  p.DescriptorTable.pDescriptorRanges = range;
  p.ShaderVisibility = visibility;
  return p;
}

D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type)
{
  // Covers registers 0 to 15 of space 0. As the only range in its table, the appended offset works
  // out as 0.
  return {type, kDx12GlTableSize, 0, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

// Serializes the description, then creates the signature from the blob. `hr` carries whichever
// step failed first, and creation is not tried after a failed serialization.
bool CreateRootSignature(const D3D12_ROOT_PARAMETER* params, uint32_t count, ID3D12RootSignature** out)
{
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = count;
  desc.pParameters = params;
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  ID3DBlob* blob = nullptr;
  ID3DBlob* error = nullptr;
  HRESULT hr = Plat_D3D12SerializeRootSignature(&desc, &blob, &error);
  if (SUCCEEDED(hr))
    hr = gDx12GlDevice->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                            IID_ID3D12RootSignature, reinterpret_cast<void**>(out));
  if (FAILED(hr))
  {
    // Only the serializer fills the error blob, so a failure in CreateRootSignature ends in the
    // unspecified message. The text is printed with the blob's size as its limit.
    if (error)
      Dx12Gl_LogError("Root signature error: %.*s\n", static_cast<int>(error->GetBufferSize()),
                      static_cast<const char*>(error->GetBufferPointer()));
    else
      Dx12Gl_LogError("Unspecified root signature error.\n");
  }
  if (blob)
    blob->Release();
  if (error)
    error->Release();
  return SUCCEEDED(hr);
}

// The position in each array is the root parameter index that binding calls must use, so
// reordering an entry breaks every caller that binds by number. The ranges are locals that outlive
// both CreateRootSignature calls, as RootTable requires.
bool CreateRootSignatures(CGlD3D12Context* ctx)
{
  const D3D12_DESCRIPTOR_RANGE srvs = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
  const D3D12_DESCRIPTOR_RANGE samplers = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
  const D3D12_DESCRIPTOR_RANGE uavs = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
  // Indices 0-1 are pixel constants, 2-3 vertex constants, 4 the SRV table and 5 the samplers.
  // Registers 0 and 1 appear twice without a clash because the visibilities differ. Cost is 4 x 2
  // + 2 x 1 = 10 of the 64 root DWORDs.
  const D3D12_ROOT_PARAMETER graphics[] = {
      RootCbv(0, D3D12_SHADER_VISIBILITY_PIXEL),  RootCbv(1, D3D12_SHADER_VISIBILITY_PIXEL),
      RootCbv(0, D3D12_SHADER_VISIBILITY_VERTEX), RootCbv(1, D3D12_SHADER_VISIBILITY_VERTEX),
      RootTable(&srvs, D3D12_SHADER_VISIBILITY_PIXEL), RootTable(&samplers, D3D12_SHADER_VISIBILITY_PIXEL),
  };
  // The UAV table at index 2 puts the SRVs at 3 and the samplers at 4, one lower than in the
  // graphics signature. Compute root parameters must be visible to all stages. Samplers need their
  // own table because D3D12 does not let them share one with SRVs or UAVs.
  const D3D12_ROOT_PARAMETER compute[] = {
      RootCbv(0, D3D12_SHADER_VISIBILITY_ALL),        RootCbv(1, D3D12_SHADER_VISIBILITY_ALL),
      RootTable(&uavs, D3D12_SHADER_VISIBILITY_ALL),  RootTable(&srvs, D3D12_SHADER_VISIBILITY_ALL),
      RootTable(&samplers, D3D12_SHADER_VISIBILITY_ALL),
  };
  return CreateRootSignature(graphics, 6, &ctx->rootSignature) &&
         CreateRootSignature(compute, 5, &ctx->computeRootSignature);
}

// Tightly packed: 12 bytes of position 0, 8 bytes at offset 12 and 16 bytes at offset 20, so a
// vertex takes 36 bytes. The array has static lifetime because ctx->pipelineDesc keeps pointing at
// it after FillDefaultPipeline returns.
const D3D12_INPUT_ELEMENT_DESC kDefaultLayout[] = {
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 20, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
};

bool FillDefaultPipeline(CGlD3D12Context* ctx)
{
  uint32_t pixelSize = 0, vertexSize = 0;
  const uint8_t* pixel = Dx12Gl_EmbeddedContainer(3, &pixelSize);
  const uint8_t* vertex = Dx12Gl_EmbeddedContainer(4, &vertexSize);
  if (!Dx12Gl_AcceptShaderBlob(pixel, pixelSize) || !Dx12Gl_AcceptShaderBlob(vertex, vertexSize))
    return false; // the build's own containers: only a broken build gets here
  D3D12_GRAPHICS_PIPELINE_STATE_DESC& d = ctx->pipelineDesc;
  // Zeroing first leaves blending, depth testing and stencil disabled; the blend factors and depth
  // function set below take effect only once their enable flags are turned on.
  d = D3D12_GRAPHICS_PIPELINE_STATE_DESC{};
  d.pRootSignature = ctx->rootSignature;
  d.VS = Dx12Gl_Stage0Bytecode(vertex);
  d.PS = Dx12Gl_Stage0Bytecode(pixel);
  d.InputLayout = {kDefaultLayout, 3};
  for (D3D12_RENDER_TARGET_BLEND_DESC& rt : d.BlendState.RenderTarget)
  {
    rt.SrcBlend = rt.SrcBlendAlpha = D3D12_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D12_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    rt.LogicOp = D3D12_LOGIC_OP_NOOP;
    rt.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  }
  // A zero mask would discard every sample, so the cleared value cannot be kept.
  d.SampleMask = 0xFFFFFFFF;
  d.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  d.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
  d.RasterizerState.DepthClipEnable = TRUE;
  d.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
  d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  // Only target 0 is written, although the loop above gives all eight blend slots the same
  // defaults.
  d.NumRenderTargets = 1;
  d.RTVFormats[0] = ctx->backBufferFormat;
  d.DSVFormat = ctx->depthFormat;
  d.SampleDesc = {1, 0};
  return true;
}

bool CreateDefaultPipeline(CGlD3D12Context* ctx, uint32_t width, uint32_t height)
{
  // No device call has been made at this point, so E_INVALIDARG stands in for a result code in the
  // log.
  if (!FillDefaultPipeline(ctx))
  {
    Dx12Gl_LogError("CreateGraphicsPipelineState failed: %08X\n", static_cast<uint32_t>(E_INVALIDARG));
    return false;
  }
  ctx->viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  // Right and bottom are exclusive, so the window size itself covers every pixel: 1280x720 gives
  // {0, 0, 1280, 720}. The dirty bit makes the next flush send it to the command list.
  ctx->scissorRect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  ctx->dirty |= kDx12GlDirty_Scissor;
  // Stops DXGI from switching to full screen on Alt+Enter. It has to follow the creation of the
  // swap chain, which BuildContext does first.
  gDx12GlFactory->MakeWindowAssociation(ctx->hwnd, DXGI_MWA_NO_ALT_ENTER);
  const HRESULT hr = gDx12GlDevice->CreateGraphicsPipelineState(&ctx->pipelineDesc, IID_ID3D12PipelineState,
                                                                reinterpret_cast<void**>(&ctx->defaultPipeline));
  if (FAILED(hr))
    Dx12Gl_LogError("CreateGraphicsPipelineState failed: %08X\n", static_cast<uint32_t>(hr));
  return SUCCEEDED(hr);
}

// One 4 MiB upload buffer per frame slot, so the CPU can write one slot's constants while the GPU
// still reads the other's. A failed slot does not stop the loop, and the failure is logged once at
// the end.
bool CreateConstantRing(CGlD3D12Context* ctx)
{
  bool ok = true;
  for (uint32_t slot = 0; slot < kDx12GlFrameSlots; ++slot)
  {
    ctx->constantBuffers[slot] = Dx12Gl_CreateUploadBuffer(kDx12GlConstantRingBytes);
    if (!ctx->constantBuffers[slot])
    {
      ok = false;
      continue;
    }
    // An empty read range tells D3D12 the CPU will not read this memory. The buffers are left
    // mapped, and writes go through constantBufferData.
    const D3D12_RANGE none = {0, 0};
    void* mapped = nullptr;
    if (SUCCEEDED(ctx->constantBuffers[slot]->Map(0, &none, &mapped)))
      ctx->constantBufferData[slot] = static_cast<uint8_t*>(mapped);
  }
  if (!ok)
    Dx12Gl_LogError("Failed to create cbuffer heap.\n");
  return ok;
}

// Makes a CPU-only heap, usable as a source for descriptor copies, and the first shader-visible
// heap that tables are bound from. The second is tried even when the first fails, but only one of
// the two messages is logged.
bool CreateHeapPair(ID3D12DescriptorHeap** cpuHeap, std::vector<ID3D12DescriptorHeap*>* gpuHeaps, uint32_t cpuCount,
                    uint32_t gpuCount, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* cpuMessage, const char* gpuMessage)
{
  const D3D12_DESCRIPTOR_HEAP_DESC desc = {type, cpuCount, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  const bool cpuOk = SUCCEEDED(
      gDx12GlDevice->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(cpuHeap)));
  if (!cpuOk)
    Dx12Gl_LogError("%s", cpuMessage);
  const bool gpuOk = Dx12Gl_CreateDescriptorHeap(gpuHeaps, gpuCount, type, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
  if (cpuOk && !gpuOk)
    Dx12Gl_LogError("%s", gpuMessage);
  return cpuOk && gpuOk;
}

bool CreateDescriptorHeaps(CGlD3D12Context* ctx)
{
  // With a half per slot, a frame gets 8192 SRV descriptors, or 512 tables of 16, but only 256
  // samplers, or 16 tables, before another heap is needed. A failed SRV pair skips the sampler
  // pair.
  if (!CreateHeapPair(&ctx->cpuSrvHeap, &ctx->gpuSrvHeaps, kDx12GlCpuSrvHeapSize, kDx12GlSrvHeapSize,
                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "CreateDescriptorHeap (CBV_SRV_UAV) failed.\n",
                      "Descriptor heap (CBV_SRV_UAV) allocation failed.\n") ||
      !CreateHeapPair(&ctx->cpuSamplerHeap, &ctx->gpuSamplerHeaps, kDx12GlCpuSamplerHeapSize, kDx12GlSamplerHeapSize,
                      D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, "CreateDescriptorHeap (SAMPLER) failed.\n",
                      "Descriptor heap (SAMPLER) allocation failed.\n"))
    return false;
  ctx->srvDescriptorSize = gDx12GlDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ctx->samplerDescriptorSize = gDx12GlDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  return true;
}

// Each slot has its own allocator, since an allocator must not be reset while the GPU still runs
// commands recorded from it. Every creation is attempted, then only the first kind of failure is
// logged.
bool CreateCommandObjects(CGlD3D12Context* ctx)
{
  bool allocatorsOk = true, fencesOk = true;
  for (uint32_t slot = 0; slot < kDx12GlFrameSlots; ++slot)
  {
    allocatorsOk &= SUCCEEDED(gDx12GlDevice->CreateCommandAllocator(
        D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
        reinterpret_cast<void**>(&ctx->commandAllocators[slot])));
    // Fences start at 0, the same as lastFenceValue, so a signal with a later value can be told
    // from the initial state.
    fencesOk &= SUCCEEDED(gDx12GlDevice->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                     reinterpret_cast<void**>(&ctx->frameFences[slot])));
  }
  ctx->fenceEvent = Plat_D3D12CreateFenceEvent();
  bool listOk = false;
  // A command list cannot be made without an allocator, so a missing one leaves listOk false
  // instead of passing null to the device.
  if (ctx->commandAllocators[ctx->frameIndex])
    listOk = SUCCEEDED(gDx12GlDevice->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                        ctx->commandAllocators[ctx->frameIndex], nullptr,
                                                        IID_ID3D12GraphicsCommandList,
                                                        reinterpret_cast<void**>(&ctx->commandList)));
  ctx->commandListOpen = listOk; // a new command list records
  if (!allocatorsOk)
    Dx12Gl_LogError("CreateCommandAllocator failed.\n");
  else if (!fencesOk)
    Dx12Gl_LogError("CreateFence failed.\n");
  else if (!listOk)
    Dx12Gl_LogError("CreateCommandList failed.\n");
  return allocatorsOk && fencesOk && listOk;
}

// Fills the half-open range [first, end) in ascending order; slots below `first` are never handed
// out from the list.
void FillFreeSlots(std::vector<uint32_t>* list, uint32_t first, uint32_t end)
{
  list->clear();
  for (uint32_t i = first; i < end; ++i)
    list->push_back(i);
}

// Steps after the record exists; false at the first failure (already logged).
bool BuildContext(CGlD3D12Context* ctx)
{
  // The order matters: the queue and formats come before the swap chain, and the root signature
  // before the pipeline that points at it. The || chains stop at the first failure, leaving later
  // members null for Dx12Gl_DestroyContext to meet.
  uint32_t width = 0, height = 0;
  if (!CreateQueueAndTargets(ctx, &width, &height) || !Dx12Gl_ResizeSwapChain(ctx, width, height))
    return false;
  ctx->constantOffset = ctx->gpuSrvCursor = ctx->gpuSamplerCursor = 0;
  for (SDx12GlUploadPage& page : ctx->uploadPages[ctx->frameIndex])
    page.used = 0;
  ProbeMultisample(ctx);
  if (!CreateRootSignatures(ctx) || !CreateDefaultPipeline(ctx, width, height) || !CreateConstantRing(ctx) ||
      !CreateDescriptorHeaps(ctx) || !CreateCommandObjects(ctx))
    return false;
  return true;
}
} // namespace

CGlD3D12Context* Dx12Gl_CreateContext(ZorvWindowHandle dc)
{
  if (!dc || !Plat_IsWindow(dc))
    return nullptr;
  // The count rises only after a successful BuildContext, so after a failed first attempt this
  // runs again and replaces the factory and device.
  if (gDx12GlContextCount == 0 && !CreateProcessDevice())
    return nullptr;
  // A new context starts with a clean error word: an error of an earlier device must not fail
  // every shader of this one.
  gDx12GlError = 0;
  auto* ctx = new CGlD3D12Context;
  ctx->hwnd = ctx->hdc = dc;
  // The context is neither counted nor current yet, so it is destroyed and deleted directly;
  // Dx12Gl_ReleaseContext is for contexts that have been counted.
  if (!BuildContext(ctx))
  {
    Dx12Gl_DestroyContext(ctx);
    delete ctx;
    return nullptr;
  }
  // Making a context for a second window does not take over from the one in use.
  if (!gDx12GlCurrent)
    gDx12GlCurrent = ctx;
  // Counted before the default program and white texture are built, so that the
  // Dx12Gl_ReleaseContext call on their failure has a count to undo.
  ++gDx12GlContextCount;
  FillFreeSlots(&ctx->freeSrvSlots, 0, kDx12GlCpuSrvHeapSize);
  // Only the lower half of the CPU sampler heap is listed, slots 0 to 511 of 1024.
  FillFreeSlots(&ctx->freeSamplerSlots, 0, kDx12GlCpuSamplerHeapSize / 2);
  // RTV slots 0 and 1 and DSV slot 0 are held back, matching the two back buffers and the one
  // depth buffer; 510 RTV and 255 DSV slots remain for other objects.
  FillFreeSlots(&ctx->freeRtvSlots, 2, kDx12GlRtvHeapSize);
  FillFreeSlots(&ctx->freeDsvSlots, 1, kDx12GlDsvHeapSize);
  if (!Dx12Gl_BuildDefaultProgram(ctx) || !Dx12Gl_BuildWhiteTexture(ctx))
  {
    Dx12Gl_ReleaseContext(ctx);
    return nullptr;
  }
  // The command list has been open since CreateCommandObjects, so setup work recorded on it is
  // submitted here and waited for before the caller gets the context.
  Dx12Gl_SwapBuffers(ctx);
  Dx12Gl_WaitForGpu(ctx);
  return ctx;
}
