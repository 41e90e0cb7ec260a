// File services: open beneath one of the sandbox roots, read, write, close, size, and the three
// path-splitting helpers. Open files are handles (kind 1) in the VM's file registry; a script can
// hold at most kVMMaxOpenFiles, and VM_UnloadAll closes what is left.
//
// Deliberate choices: only regular files open, beneath the root and never through a link that
// leaves it (Plat_OpenBeneath); a read open first tries the mounted archives at the root's lexical
// path. A write open truncates only after the opened file passed VMHost_AdmitOpenedFile.
#include "host/script_host/vm_script_paths.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/files/file_object.h"
#include "platform/open_beneath.h"

#include <memory>

namespace
{

constexpr uint8_t kKindFile = 1;

CZorvaneFile* FileAt(SVMCpuState* s, uint8_t* p)
{
  return p != nullptr ? VMHost_FileAtCell(s, VMView_AddressOf(s, p)) : nullptr;
}

} // namespace

std::unique_ptr<CZorvaneFile> VMHost_OpenBeneathRoot(CZorvaneVM* vm, EVMScriptRoot root, const SVMMappedPath& path,
                                                     bool write)
{
  auto file = std::make_unique<CZorvaneFile>();
  if (!write && file->OpenArchiveEntry(Utf_ToUtf16(path.root + path.relative)))
    return file;
  const int fd = Plat_OpenBeneath(path.root, path.relative,
                                  write ? EPlatBeneathKind::WriteFile : EPlatBeneathKind::ReadFile, vm->openWay);
  if (fd < 0)
    return nullptr;
  if (!VMHost_AdmitOpenedFile(vm, root, path, fd, write) || (write && !Plat_TruncateDescriptor(fd)))
  {
    Plat_CloseDescriptor(fd);
    return nullptr;
  }
  if (!file->OpenDescriptor(fd, write ? CZorvaneFile::kModeWrite : CZorvaneFile::kModeRead))
    return nullptr;
  return file;
}

namespace
{

template<EVMScriptRoot kRoot> int32_t OpenFile(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return 0;
  const uint32_t cell = VMView_AddressOf(s, p);
  if (!VMView_PutU64(s, cell, 0) || a == 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  const auto name = VMHost_String(s, static_cast<uint32_t>(a));
  // The ROM folder is read-only: a write request is refused, not turned into a read.
  if (!name || (kRoot == EVMScriptRoot::Rom && b != 0) || vm->openFileCount >= kVMMaxOpenFiles)
    return 0;
  const bool write = b != 0;
  const auto mapped = VMHost_MapScriptPath(vm, kRoot, *name, write);
  if (!mapped)
    return 0;
  std::unique_ptr<CZorvaneFile> file = VMHost_OpenBeneathRoot(vm, kRoot, *mapped, write);
  if (!file || !file->IsOpen())
    return 0;
  VMView_PutU64(s, cell, vm->files.Issue(kKindFile, file.release()));
  ++vm->openFileCount;
  return 0;
}

int32_t ReadFile(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  CZorvaneFile* file = FileAt(s, p);
  const uint32_t n = static_cast<uint32_t>(b);
  uint8_t* buffer = a != 0 ? VMView_Span(s, static_cast<uint32_t>(a), n) : nullptr;
  if (file == nullptr || buffer == nullptr || n == 0)
    return 0;
  const size_t got = file->Read(buffer, n);
  VMCpu_InvalidateCode(s, static_cast<uint32_t>(a), static_cast<uint32_t>(got));
  return static_cast<int32_t>(got);
}

int32_t WriteFile(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  CZorvaneFile* file = FileAt(s, p);
  const uint32_t n = static_cast<uint32_t>(b);
  const uint8_t* buffer = a != 0 ? VMView_Span(s, static_cast<uint32_t>(a), n) : nullptr;
  if (file == nullptr || buffer == nullptr || file->IsArchiveEntry())
    return 0;
  return static_cast<int32_t>(file->Write(buffer, n));
}

int32_t CloseFile(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto handle = p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (!handle || *handle == 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  if (auto* file = static_cast<CZorvaneFile*>(vm->files.Release(*handle, kKindFile)))
  {
    delete file;
    --vm->openFileCount;
  }
  VMView_PutU64(s, VMView_AddressOf(s, p), 0);
  return 0;
}

int32_t GetFileSize(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (!VMView_PutU64(s, static_cast<uint32_t>(a), 0))
    return 0;
  if (CZorvaneFile* file = FileAt(s, p))
    VMView_PutU64(s, static_cast<uint32_t>(a), file->GetSize());
  return 0;
}

enum class EPathPart
{
  Folder,
  FileName,
  NoExtension,
};

/// Services 283-285: P -> {u32 out buffer, u32 input path}.
template<EPathPart kPart> int32_t PathPart(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const uint32_t block = p != nullptr ? VMView_AddressOf(s, p) : 0;
  const auto out = p != nullptr ? VMView_Get<uint32_t>(s, block) : std::nullopt;
  const auto in = p != nullptr ? VMView_Get<uint32_t>(s, block + 4) : std::nullopt;
  const auto text = in ? VMHost_String(s, *in) : std::nullopt;
  if (!out || !text)
    return 0;
  // The path ends at its first invalid UTF-8 sequence.
  size_t pos = 0, valid = 0;
  char32_t cp;
  while (pos < text->size() && Utf_DecodeUtf8(*text, pos, cp))
    valid = pos;
  std::string_view path = text->substr(0, valid);
  const size_t sep = path.find_last_of("/\\");
  const size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  std::string_view result;
  switch (kPart)
  {
  case EPathPart::Folder:
    result = path.substr(0, nameStart);
    break;
  case EPathPart::FileName:
    result = path.substr(nameStart);
    break;
  case EPathPart::NoExtension:
  {
    const size_t dot = path.find_last_of('.');
    result = dot != std::string_view::npos && dot >= nameStart ? path.substr(0, dot) : path;
    break;
  }
  }
  const std::string copy(result);
  VMView_Write(s, *out, copy.c_str(), static_cast<uint32_t>(copy.size() + 1));
  return 0;
}

} // namespace

CZorvaneFile* VMHost_FileAtCell(SVMCpuState* s, uint32_t cell)
{
  const auto handle = VMView_GetU64(s, cell);
  if (!handle || *handle == 0)
    return nullptr;
  return static_cast<CZorvaneFile*>(VMHost_Vm(s)->files.Find(*handle, kKindFile));
}

void VMHost_CloseScriptFiles(CZorvaneVM* vm)
{
  for (void* file : vm->files.Objects(kKindFile))
    delete static_cast<CZorvaneFile*>(file);
  vm->files.Reset();
  vm->openFileCount = 0;
}

void VMHost_FillFileServices(VMHostServiceFn* table)
{
  table[57] = OpenFile<EVMScriptRoot::Scripts>;
  table[58] = ReadFile;
  table[59] = WriteFile;
  table[60] = CloseFile;
  table[166] = GetFileSize;
  table[281] = OpenFile<EVMScriptRoot::Rom>;
  table[282] = OpenFile<EVMScriptRoot::ScriptData>;
  table[283] = PathPart<EPathPart::Folder>;
  table[284] = PathPart<EPathPart::FileName>;
  table[285] = PathPart<EPathPart::NoExtension>;
}
