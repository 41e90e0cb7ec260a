// Script textures, 174-176 and 323: PNG, raw RGBA8 and ZorvTex images in VM memory become
// textures of the video plug-in. A script sees a registry handle; the plug-in's handle stays in
// the host. Textures belong to their owner module, which destroys them when it unloads. The video
// plug-in lives on the main thread, so every one of these services refuses elsewhere.
//
// Deliberate deviation: an owner that names no loaded module gets no texture (handle 0), since
// nothing could ever free it.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_textures.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "host/plugins/host_assets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace
{

constexpr uint32_t kZorvTexMagic = 0x80087175;
constexpr uint32_t kMaxTextureSide = 16384;

bool OnMainThreadOrLog(CZorvaneVM* vm, const char* message)
{
  if (VMHost_OnMainThread(vm))
    return true;
  Log_Printf(1, "%s\n", message);
  return false;
}

constexpr const char* kCreateOffThread = "Resource must be created on the main thread.";

// Issues the script handle for a new texture and lists it with its owner.
void Register(SVMCpuState* s, uint32_t cell, uint32_t owner, SGfxTextureHandle* texture)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  const uint64_t handle = vm->dataHandles.Issue(kVMHandle_Texture, texture);
  vm->textureHandles[texture] = handle;
  VMModule_AddTexture(vm, owner, texture);
  VMView_PutU64(s, cell, handle);
}

// 174 and 323: {data, owner, width out or 0, height out or 0} and {size, script flags}.
struct SImageRequest
{
  uint32_t cell;
  std::array<uint32_t, 4> words;
  std::array<uint32_t, 2> args;
  const uint8_t* data;
};

std::optional<SImageRequest> ImageRequest(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return std::nullopt;
  SImageRequest r{VMView_AddressOf(s, p), {}, {}, nullptr};
  VMView_PutU64(s, r.cell, 0);
  if (!OnMainThreadOrLog(VMHost_Vm(s), kCreateOffThread) || !VMView_Read(s, uint32_t(a), r.words.data(), 16) ||
      !VMView_Read(s, uint32_t(b), r.args.data(), 8))
    return std::nullopt;
  if (r.words[0] == 0 || r.words[1] == 0 || r.args[0] == 0 || VM_FindModule(VMHost_Vm(s), r.words[1]) == nullptr)
    return std::nullopt;
  r.data = VMView_Span(s, r.words[0], r.args[0]);
  if (r.data == nullptr)
    return std::nullopt;
  return r;
}

int32_t CreateFromPng(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto r = ImageRequest(s, p, a, b);
  if (!r)
    return 0;
  SGfxTextureHandle* texture = nullptr;
  uint32_t w = 0, h = 0;
  if (!Host_CreateTextureFromPng(VMHost_Vm(s)->video, &texture, &w, &h, r->data, r->args[0],
                                 VMHost_TextureFlags(r->args[1])))
    return 0;
  if (r->words[2] != 0)
    VMView_Put<uint32_t>(s, r->words[2], w);
  if (r->words[3] != 0)
    VMView_Put<uint32_t>(s, r->words[3], h);
  Register(s, r->cell, r->words[1], texture);
  return 0;
}

int32_t CreateFromZorvTex(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto r = ImageRequest(s, p, a, b);
  if (!r || r->args[0] < 32)
    return 0;
  uint32_t header[8];
  std::memcpy(header, r->data, sizeof(header));
  if (header[0] != kZorvTexMagic || header[1] != 1)
  {
    Log_Printf(1, "Invalid ZorvTex file provided by script.\n");
    return 0;
  }
  if (r->words[2] != 0)
    VMView_Put<uint32_t>(s, r->words[2], header[3]);
  if (r->words[3] != 0)
    VMView_Put<uint32_t>(s, r->words[3], header[4]);
  SGfxTextureHandle* texture = nullptr;
  if (Host_CreateTextureFromZorvTex(VMHost_Vm(s)->video, &texture, r->data, r->args[0],
                                    VMHost_TextureFlags(r->args[1])))
    Register(s, r->cell, r->words[1], texture);
  return 0;
}

// 175: P keeps its texture on failure; with a texture in P its pixels are replaced in place.
int32_t CreateFromPixels(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (p == nullptr || !OnMainThreadOrLog(vm, kCreateOffThread))
    return 0;
  uint32_t words[2], args[3];
  if (!VMView_Read(s, uint32_t(a), words, sizeof(words)) || !VMView_Read(s, uint32_t(b), args, sizeof(args)))
    return 0;
  const uint32_t w = args[0], h = args[1];
  if (words[0] == 0 || words[1] == 0 || w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
      VM_FindModule(vm, words[1]) == nullptr)
    return 0;
  const uint8_t* pixels = VMView_ArraySpan(s, words[0], uint64_t(w) * h * 4);
  if (pixels == nullptr || vm->video == nullptr || vm->video->VideoPlugin_CreateTexture == nullptr)
    return 0;
  const uint32_t cell = VMView_AddressOf(s, p);
  SGfxTextureHandle* texture = VMHost_TextureAt(s, cell);
  const bool update = texture != nullptr;
  uint32_t flags = VMHost_TextureFlags(args[2]) | (update ? kTextureFlagUpdate : 0);
  if (!vm->video->VideoPlugin_CreateTexture(&texture, pixels, kTextureTypeRGBA8, w, h, 1, flags) || texture == nullptr)
    return 0;
  if (!update)
    Register(s, cell, words[1], texture);
  return 0;
}

int32_t FreeTexture(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (p == nullptr || !OnMainThreadOrLog(vm, "Resource must be freed on the main thread."))
    return 0;
  SGfxTextureHandle* texture = VMHost_TextureAt(s, VMView_AddressOf(s, p));
  SVMModule* owner = VM_FindModule(vm, uint32_t(a));
  if (texture == nullptr || owner == nullptr ||
      std::find(owner->videoResources.begin(), owner->videoResources.end(), texture) == owner->videoResources.end())
    return 0;
  VMModule_RemoveTexture(vm, uint32_t(a), texture);
  return 0;
}

} // namespace

uint32_t VMHost_TextureFlags(uint32_t script)
{
  uint32_t flags = (script & 1) == 0 ? kTextureFlagNearest : 0;
  if ((script & 4) != 0)
    flags |= kTextureFlagClampToEdge;
  else if ((script & 2) != 0)
    flags |= kTextureFlagRepeat;
  if ((script & 8) != 0)
    flags |= kTextureFlagGenerateMips;
  return flags;
}

SGfxTextureHandle* VMHost_TextureAt(SVMCpuState* s, uint32_t cell)
{
  const uint64_t handle = VMView_GetU64(s, cell).value_or(0);
  return handle != 0 ? static_cast<SGfxTextureHandle*>(VMHost_Vm(s)->dataHandles.Find(handle, kVMHandle_Texture))
                     : nullptr;
}

void VMHost_ForgetTexture(CZorvaneVM* vm, SGfxTextureHandle* texture)
{
  const auto it = vm->textureHandles.find(texture);
  if (it == vm->textureHandles.end())
    return;
  vm->dataHandles.Release(it->second, kVMHandle_Texture);
  vm->textureHandles.erase(it);
}

void VMHost_FillTextureServices(VMHostServiceFn* table)
{
  table[174] = CreateFromPng;
  table[175] = CreateFromPixels;
  table[176] = FreeTexture;
  table[323] = CreateFromZorvTex;
}
