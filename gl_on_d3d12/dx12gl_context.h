// The GL-on-D3D12 layer's spine: the process-wide device, one context per window with its queue,
// command list, two frame slots, fences, descriptor heaps, root signatures and default pipeline,
// and the frame, flush and submission operations every entry point runs through.
//
// Single-threaded: every function here runs on the renderer's thread and works on the current
// context (gDx12GlCurrent), which the caller sets.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - Fence values only grow, and waits end when the completed value reaches the target (>=): a
//   value that went down (the old full-GPU wait signalled ~counter) could never be reached again.
// - Waits run in 5-second slices and look at the device between them: a removed device is logged
//   once and the context then records and submits nothing, instead of waiting forever.
// - After a failed resize at frame begin nothing is recorded or submitted until a retry (at every
//   frame begin) succeeds; the failure is logged once per size.
// - Every new shader-visible heap is filled with null descriptors, so a table that reaches past
//   the written entries never hands the driver garbage.
// - Frame begin marks a framebuffer that is still bound dirty after binding the back buffer, so
//   the first draw of a frame goes to the framebuffer the state says, with its formats.
// - D32_FLOAT_S8X24_UINT takes 8 bytes per texel, not 4.
// - Teardown also releases the deferred records and the heaps the object lists still hold.
#pragma once

#include "platform/d3d12.h"
#include "platform/dxgi.h"
#include "plugin_api/handles.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

struct SZorvaneHostApi;

constexpr uint32_t kDx12GlFrameSlots = 2;
constexpr uint32_t kDx12GlConstantRingBytes = 0x400000;
constexpr uint32_t kDx12GlSrvHeapSize = 16384;    ///< shader visible; a half per slot
constexpr uint32_t kDx12GlSamplerHeapSize = 512;  ///< shader visible; a half per slot
constexpr uint32_t kDx12GlCpuSrvHeapSize = 32768;
constexpr uint32_t kDx12GlCpuSamplerHeapSize = 1024;
constexpr uint32_t kDx12GlRtvHeapSize = 512;
constexpr uint32_t kDx12GlDsvHeapSize = 256;
constexpr uint32_t kDx12GlTableSize = 16; ///< descriptors in each bound SRV and sampler table
constexpr uint32_t kDx12GlTextureUnits = 16;
constexpr uint32_t kDx12GlReleaseDelay = 4; ///< submissions a retired object waits before release
constexpr double kDx12GlWaitSliceMs = 5000.0;

// Dirty bits: what the next flush must bring to the command list.
constexpr uint64_t kDx12GlDirty_Viewport = 0x001;
constexpr uint64_t kDx12GlDirty_Scissor = 0x002;
constexpr uint64_t kDx12GlDirty_Textures = 0x004;
constexpr uint64_t kDx12GlDirty_Constants = 0x008;
constexpr uint64_t kDx12GlDirty_Program = 0x010;
constexpr uint64_t kDx12GlDirty_Cull = 0x020;
constexpr uint64_t kDx12GlDirty_Blend = 0x040;
constexpr uint64_t kDx12GlDirty_Depth = 0x080;
constexpr uint64_t kDx12GlDirty_ArrayBuffer = 0x100;
constexpr uint64_t kDx12GlDirty_ElementBuffer = 0x200;
constexpr uint64_t kDx12GlDirty_VertexAttribs = 0x400;
constexpr uint64_t kDx12GlDirty_Framebuffer = 0x800;
constexpr uint64_t kDx12GlDirty_All = 4095;

// Render flags of the pipeline key.
constexpr uint64_t kDx12GlRender_DepthWrite = 1u << 0;
constexpr uint64_t kDx12GlRender_DepthTest = 1u << 1;
constexpr uint64_t kDx12GlRender_ColourWrite = 1u << 2;
constexpr uint64_t kDx12GlRender_CullBack = 1u << 3;
constexpr uint64_t kDx12GlRender_CullFront = 1u << 4;
constexpr uint64_t kDx12GlRender_Blend = 1u << 5;
constexpr uint64_t kDx12GlRender_AlphaTest = 1u << 6;

/// The state a pipeline state is built from; equal keys share one cached pipeline.
struct SDx12GlPipelineKey
{
  uint64_t renderFlags = kDx12GlRender_ColourWrite;
  uint32_t program = 0;
  uint32_t framebuffer = 0;
  uint32_t textureEnableMask = 0;
  uint16_t srcBlend = D3D12_BLEND_ONE;
  uint16_t dstBlend = D3D12_BLEND_ZERO;
  uint32_t boundElementBuffer = 0;
  uint32_t boundArrayBuffer = 0;
  uint32_t depthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;

  auto operator<=>(const SDx12GlPipelineKey&) const = default;
};

/// A GL internal format's DXGI format and bytes per texel (per 4x4 block when compressed).
struct SDx12GlFormatInfo
{
  uint32_t dxgiFormat = 0;
  uint32_t bytesPerUnit = 0;
};

/// One page of upload memory of a frame slot.
struct SDx12GlUploadPage
{
  uint64_t capacity = 0;
  uint64_t used = 0;
  ID3D12Resource* resource = nullptr;
};

constexpr uint32_t kDx12GlMaxVertexAttribs = 32;

/// One generic vertex attribute slot: where its stream starts in the bound array buffer.
struct SDx12GlVertexAttrib
{
  int64_t stride = 0;
  uint64_t offset = 0;
  uint32_t vertexCount = 0; ///< vertices in the stream (Dx12Gl_SetVertexAttribCount); 0 = not set
};

/// Kinds of object records; 7 and 8 live only on the deferred-release list.
enum EDx12GlRecordKind : uint32_t
{
  Dx12GlKind_Texture = 1, ///< textures and renderbuffers
  Dx12GlKind_Sampler = 2,
  Dx12GlKind_Framebuffer = 3,
  Dx12GlKind_Shader = 4,
  Dx12GlKind_Program = 5,
  Dx12GlKind_Buffer = 6,
  Dx12GlKind_RetiredObject = 7,
  Dx12GlKind_RetiredPipeline = 8,
};

/// Every object record starts like this: its kind and the cached pipelines built while it was
/// bound. A record is destroyed through this base once its deferred release is due, so each
/// kind's destructor releases what that kind owns.
struct SDx12GlRecordBase
{
  explicit SDx12GlRecordBase(uint32_t k = 0) : kind(k) {}
  virtual ~SDx12GlRecordBase() = default;
  SDx12GlRecordBase(const SDx12GlRecordBase&) = delete;
  SDx12GlRecordBase& operator=(const SDx12GlRecordBase&) = delete;

  uint32_t kind = 0;
  std::vector<SDx12GlPipelineKey> pipelineKeys;
};

/// A retired COM object (kind 7) or pipeline state (kind 8), owned until its release.
struct SDx12GlRetiredHolder : SDx12GlRecordBase
{
  explicit SDx12GlRetiredHolder(uint32_t k, IUnknown* o) : SDx12GlRecordBase(k), object(o) {}
  ~SDx12GlRetiredHolder() override
  {
    if (object)
      object->Release();
  }
  IUnknown* object = nullptr;
};

/// What a sampler state is made from: folded min filter | folded mag filter << 16, wrapS | wrapT
/// << 16, and the LOD bias. Ordered by the three words in turn (the bias as a float).
struct SDx12GlSamplerKey
{
  uint32_t filters = 0;
  uint32_t wraps = 0;
  float lodBias = 0.0f;

  bool operator<(const SDx12GlSamplerKey& o) const
  {
    if (filters != o.filters)
      return filters < o.filters;
    if (wraps != o.wraps)
      return wraps < o.wraps;
    return lodBias < o.lodBias;
  }
};

struct SDx12GlDeferredRelease
{
  SDx12GlRecordBase* record = nullptr;
  uint64_t releaseAt = 0;
};

/// One window's context. Made by Dx12Gl_CreateContext, released by Dx12Gl_DestroyContext.
class CGlD3D12Context
{
public:
  CDxgiSwapChain* swapChain = nullptr;
  ID3D12CommandAllocator* commandAllocators[kDx12GlFrameSlots] = {};
  ID3D12CommandQueue* commandQueue = nullptr;
  ID3D12Fence* frameFences[kDx12GlFrameSlots] = {};
  bool frameInFlight[kDx12GlFrameSlots] = {};
  HANDLE fenceEvent = nullptr;
  uint64_t frameFenceValues[kDx12GlFrameSlots] = {};
  uint64_t frameCounter = 0;
  uint64_t lastFenceValue = 0; ///< every signal on either fence takes the next value
  ID3D12Resource* backBuffers[kDx12GlFrameSlots] = {};
  ID3D12Resource* depthBuffer = nullptr;
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  DXGI_FORMAT backBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  DXGI_FORMAT depthFormat = DXGI_FORMAT_D32_FLOAT;
  ID3D12RootSignature* rootSignature = nullptr;
  ID3D12RootSignature* computeRootSignature = nullptr;
  ID3D12PipelineState* mipGenPipeline = nullptr;
  ID3D12PipelineState* defaultPipeline = nullptr;
  ID3D12GraphicsCommandList* commandList = nullptr;
  ID3D12DescriptorHeap* cpuSrvHeap = nullptr;
  ID3D12DescriptorHeap* cpuSamplerHeap = nullptr;
  std::vector<ID3D12DescriptorHeap*> gpuSrvHeaps;
  std::vector<ID3D12DescriptorHeap*> gpuSamplerHeaps;
  std::vector<ID3D12DescriptorHeap*> rtvHeaps;
  std::vector<ID3D12DescriptorHeap*> dsvHeaps;
  uint32_t gpuSrvHeapIndex = 0;
  uint32_t gpuSamplerHeapIndex = 0;
  uint32_t srvDescriptorSize = 0;
  uint32_t rtvDescriptorSize = 0;
  uint32_t dsvDescriptorSize = 0;
  uint32_t samplerDescriptorSize = 0;
  uint32_t pendingWidth = 0; ///< written by the caller; applied at the next frame begin
  uint32_t pendingHeight = 0;
  uint32_t frameIndex = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE currentRtv = {};
  D3D12_CPU_DESCRIPTOR_HANDLE currentDsv = {};
  uint32_t appliedFramebuffer = 0;
  ID3D12Resource* constantBuffers[kDx12GlFrameSlots] = {};
  uint8_t* constantBufferData[kDx12GlFrameSlots] = {};
  uint32_t constantOffset = 0;
  uint32_t gpuSrvCursor = 0;
  uint32_t gpuSamplerCursor = 0;
  uint32_t lastSrvCount = 0;
  uint32_t lastSrvTable[kDx12GlTableSize] = {};
  uint32_t lastSamplerCount = 0;
  uint32_t lastSamplerTable[kDx12GlTableSize] = {};
  /// The tables written this frame, by count and entries: where each sits (heap index << 32 |
  /// first descriptor), so a table drawn again in the frame is bound where it already is.
  std::map<std::array<uint32_t, kDx12GlTableSize + 1>, uint64_t> frameSrvTables;
  std::map<std::array<uint32_t, kDx12GlTableSize + 1>, uint64_t> frameSamplerTables;
  std::vector<uint32_t> freeSrvSlots;
  std::vector<uint32_t> freeSamplerSlots;
  std::vector<uint32_t> freeRtvSlots;
  std::vector<uint32_t> freeDsvSlots;
  uint32_t matrixMode = 0x1701; // GL_PROJECTION
  float projectionMatrix[16] = {};
  float modelviewMatrix[16] = {};
  uint32_t activeTextureUnit = 0;
  uint32_t clientActiveTextureUnit = 0;
  uint32_t boundRenderbuffer = 0;
  bool cullFront = false;
  bool cullEnabled = true;
  bool frameBegun = false;
  bool commandListOpen = false;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC pipelineDesc = {};
  SDx12GlPipelineKey pipelineKey;
  std::map<SDx12GlPipelineKey, ID3D12PipelineState*> pipelineCache;
  ID3D12PipelineState* currentPipeline = nullptr;
  uint64_t dirty = 0;
  D3D12_VIEWPORT viewport = {};
  D3D12_RECT scissorRect = {};
  bool scissorEnabled = false;
  bool computeRootSignatureSet = false;
  float clearColor[4] = {};
  float clearDepth = 1.0f;
  ZorvWindowHandle hdc = nullptr;
  ZorvWindowHandle hwnd = nullptr;
  uint32_t swapInterval = 1;
  std::vector<SDx12GlDeferredRelease> deferredReleases;
  std::vector<SDx12GlUploadPage> uploadPages[kDx12GlFrameSlots];
  /// Buffers, framebuffers, shaders and programs share one name space; the record of name i + 1
  /// sits in slot i (null once deleted). Every slot below the hint is occupied.
  std::vector<SDx12GlRecordBase*> objects;
  uint32_t freeNameHint = 0;
  std::vector<SDx12GlRecordBase*> textures; ///< textures and renderbuffers, named apart
  uint32_t textureNameHint = 0;
  uint32_t textureUnits[kDx12GlTextureUnits] = {}; ///< the texture name bound to each unit
  /// Every sampler state made (owned; destroyed with the context), and the index of each key's.
  std::vector<SDx12GlRecordBase*> samplers;
  std::map<SDx12GlSamplerKey, uint32_t> samplerCache;
  /// Buffer names at the uniform-buffer binding points 0-2; a point is used only while its bit
  /// of the mask is set (glBindBufferBase with a non-zero buffer).
  uint32_t uniformBufferBindings[3] = {};
  uint32_t uniformBufferBindingMask = 0;
  /// GL_UNIFORM_BUFFER's binding, which data calls write; the same word as binding point 2.
  uint32_t& boundUniformBuffer() { return uniformBufferBindings[2]; }
  SDx12GlVertexAttrib vertexAttribs[kDx12GlMaxVertexAttribs] = {};
  uint32_t enabledAttribMask = 0;
  /// Set by the vertex-buffer step when the bound stream cannot be read (no storage, or a start
  /// past its end): the next draw is dropped.
  bool vertexStreamUnreadable = false;
  bool pipelineUnusable = false; ///< the pipeline step could make no pipeline: draws are dropped
  SDx12GlRecordBase* defaultProgram = nullptr; ///< built with the program objects
  SDx12GlRecordBase* whiteTexture = nullptr;   ///< built with the texture objects

  // Recovery state (see the header comment).
  bool deviceLost = false;          ///< the device was removed: record and submit nothing
  bool resizeFailed = false;        ///< the swap chain has no buffers until a resize succeeds
  uint32_t failedWidth = 0;         ///< the size whose failure was last logged
  uint32_t failedHeight = 0;
  bool droppedDrawLogged = false;   ///< one message per frame when a heap cannot be made
};

// Process-wide state (one per process, renderer thread only).
extern CDxgiFactory* gDx12GlFactory;
extern ID3D12Device* gDx12GlDevice;
extern uint64_t gDx12GlContextCount;
extern CGlD3D12Context* gDx12GlCurrent;
extern uint32_t gDx12GlError;
extern uint8_t gDx12GlFloatBackBuffer;
extern uint8_t gDx12GlSingleBuffered;
extern uint8_t gDx12GlTearingSupported;
extern uint32_t gDx12GlMaxSampleCount;

/// The host service table the layer logs through (the plug-in's, or a test's fake). Null: silent.
void Dx12Gl_SetHostApi(const SZorvaneHostApi* host);
/// Logs an error (level 2). printf-style; the text is formatted here, so any host sees it whole.
void Dx12Gl_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A context for the window `dc` (the platform window stands for both HDC and HWND). Null for a
/// null or dead window (silently) or when a step fails (logged). Becomes current if none is.
CGlD3D12Context* Dx12Gl_CreateContext(ZorvWindowHandle dc);
/// Waits for the GPU and releases everything the context holds (not the record itself, nor the
/// process-wide device: the caller does that, see Dx12Gl_ReleaseContext).
void Dx12Gl_DestroyContext(CGlD3D12Context* ctx);
/// The caller's part of destruction: destroy, free the record, clear the current context and
/// release the device and factory with the last context.
void Dx12Gl_ReleaseContext(CGlD3D12Context* ctx);
/// The first adapter that can make a device (software ones only when allowed), or null.
CDxgiAdapter* Dx12Gl_PickAdapter(CDxgiFactory* factory, bool allowSoftware);
/// The format map's entry for a GL internal format, inserting an empty one when absent.
SDx12GlFormatInfo& Dx12Gl_LookupFormat(uint32_t glInternalFormat);
/// The format map's entry, or null when absent (no insertion).
const SDx12GlFormatInfo* Dx12Gl_FindFormat(uint32_t glInternalFormat);
/// Fills the format map (34 rows) through Dx12Gl_LookupFormat.
void Dx12Gl_FillFormatMap();
/// A layer function by GL/WGL extension name (byte-wise), or null.
void* Dx12Gl_GetProcAddress(const char* name);
/// A core GL 1.1 function by name (the renderer loads every call by name), or null.
void* Dx12Gl_GetCoreProcAddress(const char* name);

// Swap chain, submission and fence waits.
bool Dx12Gl_ResizeSwapChain(CGlD3D12Context* ctx, uint32_t width, uint32_t height);
void Dx12Gl_SwapBuffers(CGlD3D12Context* ctx);
void Dx12Gl_WaitForFrame(CGlD3D12Context* ctx, uint32_t slot);
void Dx12Gl_WaitForGpu(CGlD3D12Context* ctx);
/// The renderer's present step: submit, then Present with the context's interval.
HRESULT Dx12Gl_Present(CGlD3D12Context* ctx);

// Frame begin and flush.
/// The opening of every entry point: false (GL_INVALID_OPERATION recorded) without a current
/// context; otherwise begins the frame if needed and returns true.
bool Dx12Gl_BeginFrame();
void Dx12Gl_FlushTargets(CGlD3D12Context* ctx);
void Dx12Gl_FlushState(CGlD3D12Context* ctx);
void Dx12Gl_MakeTransition(D3D12_RESOURCE_BARRIER* barrier, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                           D3D12_RESOURCE_STATES after);
/// Records one transition of all of `resource`'s subresources on the context's command list.
void Dx12Gl_RecordTransition(CGlD3D12Context* ctx, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                             D3D12_RESOURCE_STATES after);
bool Dx12Gl_CreateDescriptorHeap(std::vector<ID3D12DescriptorHeap*>* list, uint32_t count,
                                 D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags);
/// Makes room for `count` descriptors in the slot's half of the current shader-visible heap,
/// moving to the next heap (made when needed) and rebinding both tables' heaps. False when no
/// heap could be made: the caller drops its draw.
bool Dx12Gl_EnsureDescriptorSpace(CGlD3D12Context* ctx, std::vector<ID3D12DescriptorHeap*>* list,
                                  uint32_t* heapIndex, uint32_t* cursor, uint32_t count, uint32_t halfSize,
                                  D3D12_DESCRIPTOR_HEAP_TYPE type);
/// The shaders and vertex layout a pipeline is built with (a program's, or the default one's).
struct SDx12GlPipelineShaders
{
  D3D12_SHADER_BYTECODE vs = {};
  D3D12_SHADER_BYTECODE ps = {};
  D3D12_INPUT_LAYOUT_DESC layout = {};
};

/// The flush's cull step: the key's cull bits from the GL cull state.
void Dx12Gl_ApplyCull(CGlD3D12Context* ctx);
/// The flush's pipeline step: the cached pipeline for the key, or a new one built from the key
/// and `shaders` (remembered by each non-null record of `keyOwners`); made current on the list.
/// False (logged, nothing set) when the device refuses it; the next flush tries again.
bool Dx12Gl_ApplyPipeline(CGlD3D12Context* ctx, const SDx12GlPipelineShaders& shaders,
                          SDx12GlRecordBase* const* keyOwners, size_t ownerCount);
/// Releases the cached pipelines built while `record` was bound (its last use is complete).
void Dx12Gl_DropPipelineKeys(CGlD3D12Context* ctx, SDx12GlRecordBase* record);
/// The same for an object deleted or changed while frames may use it: unless `immediate`, the
/// pipelines are retired through the deferred-release list.
void Dx12Gl_EvictPipelineKeys(CGlD3D12Context* ctx, SDx12GlRecordBase* record, bool immediate);

/// A committed buffer of `bytes` in a heap of `heapType`, made in `state`; null when it cannot be made.
ID3D12Resource* Dx12Gl_CreateBuffer(uint64_t bytes, D3D12_HEAP_TYPE heapType, D3D12_RESOURCE_STATES state);
/// A committed buffer of `bytes` in an UPLOAD heap, in GENERIC_READ; null when it cannot be made.
ID3D12Resource* Dx12Gl_CreateUploadBuffer(uint64_t bytes);
/// Upload memory valid until this slot begins its next frame: the page (a new reference for the
/// caller) and the offset; null resource when no page could be made.
ID3D12Resource* Dx12Gl_AllocUpload(CGlD3D12Context* ctx, uint64_t size, uint64_t* offset);
/// Hands a COM object to the deferred-release list and clears the caller's pointer.
void Dx12Gl_RetireObject(CGlD3D12Context* ctx, IUnknown** object);
/// Destroys the deferred records due at `counter`.
void Dx12Gl_ReleaseRetired(std::vector<SDx12GlDeferredRelease>* list, uint64_t counter);
