// Native call-outs for developer-mode scripts: a script loads a library from the Scripts folder,
// looks up functions in it, and makes one host call that runs a function instead of a service.
//
// What scripts get back are registry handles, never library or symbol addresses: a forged value,
// a handle of the wrong kind or one whose library was freed names nothing, so it is neither freed
// nor called. A function handle belongs to its library and goes stale when the library is freed.
//
// Deliberate choices:
// - The library name must be a single file name; ".so" is appended and the file must still lie
//   inside the Scripts folder once symbolic links are resolved.
// - Every native function has the form VMNativeFn and gets a host copy of the argument area the
//   script pushed, at most kVMNativeArgsMax bytes; a larger or inverted area calls nothing and
//   leaves EAX as it was.
// - A host address is only given for a VM address inside VM memory (0 otherwise).
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "base/utf.h"
#include "platform/library.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint8_t kKindLibrary = 1;
constexpr uint8_t kKindFunction = 2;
/// Longest library or function name read from VM memory, terminator included.
constexpr uint32_t kNameCap = 256;

struct SNativeLibrary
{
  SPlatModule* module;
  std::vector<uint64_t> functions;
};

struct SNativeFunction
{
  VMNativeFn fn;
};

SPlatModule* OpenInScripts(const CZorvaneVM* vm, std::string_view name)
{
  std::u16string wide;
  if (vm->scriptsFolder.empty() || !Utf_Utf8ToUtf16(name, wide) || !File_IsSingleName(wide))
  {
    Log_Printf(2, "Script native library name refused.\n");
    return nullptr;
  }
  std::u16string root = vm->scriptsFolder;
  if (!File_IsSeparator(root.back()))
    root += u'/';
  const std::u16string path = File_JoinPath(root, wide + u".so");
  std::string native;
  if (!File_IsInsideRoot(path, root) || !File_ToNativePath(path, native))
  {
    Log_PrintfW(2, u"Script native library %ls is outside the Scripts folder.\n", path.c_str());
    return nullptr;
  }
  std::string error;
  SPlatModule* module = Plat_LoadLibrary(native.c_str(), &error);
  if (module == nullptr)
    Log_Printf(2, "Script native library %s did not load: %s\n", native.c_str(), error.c_str());
  return module;
}

SNativeLibrary* FindLibrary(const CZorvaneVM* vm, uint64_t handle)
{
  return static_cast<SNativeLibrary*>(vm->nativeHandles.Find(handle, kKindLibrary));
}

/// The handle of fn in the library, reusing the one issued before for the same function.
uint64_t FunctionHandle(CZorvaneVM* vm, SNativeLibrary* library, VMNativeFn fn)
{
  for (uint64_t h : library->functions)
  {
    const auto* known = static_cast<const SNativeFunction*>(vm->nativeHandles.Find(h, kKindFunction));
    if (known != nullptr && known->fn == fn)
      return h;
  }
  const uint64_t h = vm->nativeHandles.Issue(kKindFunction, new SNativeFunction{fn});
  library->functions.push_back(h);
  return h;
}

void DeleteLibrary(CZorvaneVM* vm, SNativeLibrary* library)
{
  for (uint64_t h : library->functions)
    delete static_cast<SNativeFunction*>(vm->nativeHandles.Release(h, kKindFunction));
  Plat_FreeLibrary(library->module);
  delete library;
}

} // namespace

int32_t VMHost_LoadNativeLibrary(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr)
    return 0;
  const uint32_t slot = VMView_AddressOf(s, p);
  // A slot that cannot take the handle would lose the library, so nothing is loaded for it.
  if (VMView_Span(s, slot, 8) == nullptr)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  uint64_t handle = 0;
  if (const auto name = VMView_String(s, static_cast<uint32_t>(a), kNameCap))
    if (SPlatModule* module = OpenInScripts(vm, *name))
      handle = vm->nativeHandles.Issue(kKindLibrary, new SNativeLibrary{module, {}});
  VMView_PutU64(s, slot, handle);
  return 0;
}

int32_t VMHost_FreeNativeLibrary(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p == nullptr)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  const auto handle = VMView_GetU64(s, VMView_AddressOf(s, p));
  if (!handle || *handle == 0)
    return 0;
  if (auto* library = static_cast<SNativeLibrary*>(vm->nativeHandles.Release(*handle, kKindLibrary)))
    DeleteLibrary(vm, library);
  return 0;
}

int32_t VMHost_GetNativeFunction(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr || a == 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  const auto libraryHandle = VMView_GetU64(s, VMView_AddressOf(s, p));
  if (!libraryHandle || *libraryHandle == 0)
    return 0;
  SNativeLibrary* library = FindLibrary(vm, *libraryHandle);
  const uint32_t slot = static_cast<uint32_t>(a);
  if (library == nullptr || VMView_Span(s, slot, 8) == nullptr)
    return 0;
  uint64_t handle = 0;
  if (const auto name = VMView_String(s, static_cast<uint32_t>(b), kNameCap))
  {
    const std::string symbol(*name);
    if (void* fn = Plat_GetProcAddress(library->module, symbol.c_str()))
      handle = FunctionHandle(vm, library, reinterpret_cast<VMNativeFn>(fn));
  }
  VMView_PutU64(s, slot, handle);
  return 0;
}

int32_t VMHost_GetHostAddress(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr)
    return 0;
  uint64_t address = 0;
  if (a != 0)
    if (const uint8_t* host = VMView_Span(s, static_cast<uint32_t>(a), 0))
      address = reinterpret_cast<uintptr_t>(host);
  VMView_PutU64(s, VMView_AddressOf(s, p), address);
  return 0;
}

int32_t VMHost_ArmNativeCall(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  uint64_t descriptor[4];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), descriptor, sizeof(descriptor)))
  {
    vm->calloutArmed = 0;
    return 0;
  }
  // The arguments the script pushes next end just above this call's 16-byte service block.
  descriptor[2] = static_cast<uint32_t>(s->regs[kVMReg_ESP] + 20);
  std::memcpy(vm->callout, descriptor, sizeof(descriptor));
  vm->calloutArmed = 1;
  return 0;
}

bool VMHost_NativeCallout(SVMCpuState* s, uint32_t blockOffset)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  vm->calloutArmed = 0;
  const uint64_t start = uint64_t(s->regs[kVMReg_ESP]) + blockOffset;
  const uint64_t end = vm->callout[2];
  const auto* function = static_cast<const SNativeFunction*>(vm->nativeHandles.Find(vm->callout[1], kKindFunction));
  if (function == nullptr || end < start || end - start > kVMNativeArgsMax)
    return true;
  const uint32_t size = static_cast<uint32_t>(end - start);
  alignas(16) uint8_t args[kVMNativeArgsMax];
  if (!VMView_Read(s, static_cast<uint32_t>(start), args, size))
    return true;
  s->regs[kVMReg_EAX] = function->fn(args, size);
  return true;
}

void VMHost_FreeNativeLibraries(CZorvaneVM* vm)
{
  for (void* library : vm->nativeHandles.Objects(kKindLibrary))
    DeleteLibrary(vm, static_cast<SNativeLibrary*>(library));
  vm->nativeHandles.Reset();
}
