// Sound resources from script bytes, 177, 267, 268 and 279: a decoded wave, a MOD or MP3 file's
// bytes (checked for their tag first) or a parsed sequence. Each is a data resource of its owner
// module, released with 178 or when the module unloads. Every size is checked against VM memory
// before anything is allocated.
//
// Deliberate deviation: an owner that names no loaded module gets nothing (handle 0), since no
// unload would ever release the resource.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_sound.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "host/media/audio_wave.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

void ReleaseSound(void* object)
{
  auto* r = static_cast<SVMSoundResource*>(object);
  r->vm->dataHandles.Release(r->handle, static_cast<uint8_t>(r->kind + 1));
  delete r;
}

// The request of a create service: handle cell cleared, words read, owner and data checked.
struct SCreateRequest
{
  uint32_t cell;
  std::array<uint32_t, 3> words;
  const uint8_t* data;
  uint32_t size;
};

template<size_t N> std::optional<SCreateRequest> Request(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return std::nullopt;
  SCreateRequest r{VMView_AddressOf(s, p), {}, nullptr, static_cast<uint32_t>(b)};
  if (!VMView_PutU64(s, r.cell, 0) || !VMView_Read(s, static_cast<uint32_t>(a), r.words.data(), N * 4))
    return std::nullopt;
  if (r.words[0] == 0 || r.words[1] == 0 || r.size == 0 || VM_FindModule(VMHost_Vm(s), r.words[1]) == nullptr)
    return std::nullopt;
  r.data = VMView_Span(s, r.words[0], r.size);
  if (r.data == nullptr)
    return std::nullopt;
  return r;
}

void Register(SVMCpuState* s, const SCreateRequest& request, SVMSoundResource* r)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  r->vm = vm;
  r->handle = vm->dataHandles.Issue(static_cast<uint8_t>(r->kind + 1), r);
  VMModule_AddData(vm, request.words[1], SVMDataResource{r, ReleaseSound});
  VMView_PutU64(s, request.cell, r->handle);
}

TAudioBytes CopyBytes(const void* data, size_t size)
{
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[size]);
  std::memcpy(bytes.get(), data, size);
  return bytes;
}

void LogInvalid()
{
  Log_Printf(1, "Failed resource validation. The resource is invalid or unsupported.\n");
}

int32_t CreateWave(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto request = Request<2>(s, p, a, b);
  if (!request)
    return 0;
  std::vector<int16_t> samples;
  uint32_t bytes = 0;
  if (!Host_DecodeWave(samples, bytes, request->data, request->size))
    return 0;
  auto* r = new SVMSoundResource;
  r->kind = kVMSound_Wave;
  r->size = uint64_t(samples.size()) * 2;
  r->bytes = CopyBytes(samples.data(), samples.size() * 2);
  Register(s, *request, r);
  return 0;
}

bool IsModFile(const uint8_t* data, uint32_t size)
{
  if (size <= 1083)
    return false;
  for (const char* tag : {"M.K.", "M!K!", "6CHN", "8CHN", "28CH"})
    if (std::memcmp(data + 1080, tag, 4) == 0)
      return true;
  return false;
}

bool IsMp3File(const uint8_t* data, uint32_t size)
{
  return size > 4 && ((data[0] == 0xFF && data[1] >= 0xE0) || (data[0] == 0x49 && data[1] == 0x44 && data[2] == 0x33));
}

template<uint32_t kKind> int32_t CreateFileResource(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto request = Request<2>(s, p, a, b);
  if (!request)
    return 0;
  if (!(kKind == kVMSound_MOD ? IsModFile : IsMp3File)(request->data, request->size))
  {
    LogInvalid();
    return 0;
  }
  auto* r = new SVMSoundResource;
  r->kind = kKind;
  r->size = request->size;
  r->bytes = CopyBytes(request->data, request->size);
  Register(s, *request, r);
  return 0;
}

int32_t CreateSequence(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto request = Request<3>(s, p, a, b);
  if (!request)
    return 0;
  SAudioSequence* record = nullptr;
  uint32_t recordSize = 0;
  if (!AudSeq_Parse(&record, &recordSize, reinterpret_cast<const char*>(request->data), request->size))
  {
    AudSeq_Free(record);
    Log_Printf(1, "Failed to parse AudSeq.\n");
    return 0;
  }
  auto* r = new SVMSoundResource;
  r->kind = kVMSound_AudSeq;
  r->sequence = AudSeq_Share(record);
  r->sequenceSize = recordSize;
  r->inner = VMView_GetU64(s, request->words[2]).value_or(0);
  Register(s, *request, r);
  return 0;
}

} // namespace

const SVMSoundResource* VMSound_Resource(CZorvaneVM* vm, uint64_t handle)
{
  const uint8_t kind = static_cast<uint8_t>(handle >> 56);
  if (handle == 0 || kind < kVMSound_Wave + 1 || kind > kVMSound_AudSeq + 1)
    return nullptr;
  return static_cast<const SVMSoundResource*>(vm->dataHandles.Find(handle, kind));
}

void VMHost_FillSoundResourceServices(VMHostServiceFn* table)
{
  table[177] = CreateWave;
  table[267] = CreateFileResource<kVMSound_MOD>;
  table[268] = CreateFileResource<kVMSound_MP3>;
  table[279] = CreateSequence;
}
