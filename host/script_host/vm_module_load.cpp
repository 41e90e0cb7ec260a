// Mapping a module image into VM memory: a block from the heap, each section's raw data copied to
// its place, type-3 relocations applied, exports read back from the loaded copy, and the entry
// function asked whether the module may stay.
//
// Deliberate choices:
// - Relocations are walked over min(virtual size, raw size) of ".reloc": the virtual size alone
//   could reach past the section's bytes in the image.
// - Every relocation target, the export directory, its tables and each name must lie inside the
//   module's own block; anything else refuses the image, and its block goes back to the heap.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_textures.h"
#include "host/script_host/vm_view.h"

#include "host/media/host_util.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{

// Brings module images into VM memory, takes them out again, and tracks the textures and data
// resources each module owns. Loading parses the image, reserves a block, copies, relocates, reads
// exports, registers the module under its block address and then calls its entry function.
// Unloading calls that function again, releases the resources and returns the block. Loading and
// unloading hold runLock; changes to resource lists hold eventLock, taken after runLock where both
// are needed.
struct SPlacement
{
  uint32_t block;
  uint32_t span;
  uint32_t position; ///< load position P: VM address of relative address 0
  // The sum is 64-bit, so an address near 2^32 cannot wrap into range. With block 0x1000 and span
  // 0x4000, four bytes at 0x4FFC fit and at 0x4FFD do not.
  bool Holds(uint32_t address, uint64_t n) const
  {
    return address >= block && uint64_t(address) + n <= uint64_t(block) + span;
  }
};

// Drops the directory, then the last extension: "scripts/foo.bar.dll" becomes "foo.bar". Cutting
// the directory first keeps a dot in a folder name from counting.
std::u16string ModuleName(const std::u16string& path)
{
  const size_t slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos)
    name.resize(dot);
  return name;
}

// Runs on each load but does nothing once a stack exists. A failed allocation is stored as 0, so
// the next load tries again.
void EnsureStack(CZorvaneVM* vm)
{
  if (vm->stackBlock != 0)
    return;
  const uint32_t stack = VM_AllocBlock(vm, kVMStackSize);
  const uint32_t scratch = VM_AllocBlock(vm, kVMScratchSize);
  vm->stackBlock = stack == kVMNoBlock ? 0 : stack;
  vm->scratchBlock = scratch == kVMNoBlock ? 0 : scratch;
  if (vm->stackBlock != 0)
    vm->cpu.regs[kVMReg_ESP] = vm->stackBlock + 0xFFFFC;
}

uint64_t CopySections(CZorvaneVM* vm, const uint8_t* image, const SVMImageLayout& layout, const SPlacement& at)
{
  uint64_t hash = 0;
  for (const SVMImageSection& s : layout.sections)
  {
    if (s.rawSize == 0)
      continue;
    VMView_Write(&vm->cpu, at.position + s.virtualAddress, image + s.rawOffset, s.rawSize);
    // Hashes the image bytes, not the loaded copy, so relocation and load address do not change
    // the result. XOR makes section order irrelevant too.
    hash ^= Host_HashFNV1a64(image + s.rawOffset, s.rawSize);
  }
  return hash;
}

bool Relocate(CZorvaneVM* vm, const uint8_t* image, const SVMImageLayout& layout, const SPlacement& at)
{
  const SVMImageSection& r = layout.sections[static_cast<size_t>(layout.relocSection)];
  const uint8_t* data = image + r.rawOffset;
  const uint32_t length = std::min(r.virtualSize, r.rawSize);
  // Wraps modulo 2^32 when the module loads below its preferred base. For base 0x10000000 and
  // position 0x12000 the delta is 0xF0012000, which turns the word 0x10001234 into 0x00013234.
  const uint32_t delta = at.position - layout.imageBase;
  uint32_t pos = 0;
  while (uint64_t(pos) + 8 <= length)
  {
    uint32_t page, size;
    std::memcpy(&page, data + pos, 4);
    std::memcpy(&size, data + pos + 4, 4);
    // The size includes the 8-byte header. A smaller value must be refused, since a size of 0
    // would leave pos in place and the loop would never end.
    if (size < 8 || uint64_t(pos) + size > length)
      return false;
    for (uint32_t e = 8; e + 2 <= size; e += 2)
    {
      uint16_t entry;
      std::memcpy(&entry, data + pos + e, 2);
      if ((entry >> 12) != 3)
        continue;
      // The low 12 bits are an offset in the page: entry 0x3010 with page 0x1000 patches position
      // + 0x1010.
      const uint32_t target = at.position + page + (entry & 0xFFFu);
      if (!at.Holds(target, 4))
        return false;
      // Dereferenced without a test because Holds has just placed all four bytes inside the
      // module's block.
      const uint32_t word = *VMView_Get<uint32_t>(&vm->cpu, target);
      VMView_Put<uint32_t>(&vm->cpu, target, word + delta);
    }
    pos += size;
  }
  return true;
}

std::optional<uint32_t> ReadWord(CZorvaneVM* vm, const SPlacement& at, uint32_t address)
{
  if (!at.Holds(address, 4))
    return std::nullopt;
  return VMView_Get<uint32_t>(&vm->cpu, address);
}

bool ReadExports(CZorvaneVM* vm, const SVMImageLayout& layout, const SPlacement& at, SVMModule& m)
{
  // Set before the table is read, so the entry is present even without an export directory. An
  // exported "dllmain" replaces it, and load and unload then call that one.
  m.exports["dllmain"] = m.entry;
  if (layout.exportRva == 0 || layout.exportSize == 0)
    return true;
  const uint32_t dir = at.position + layout.exportRva;
  // 36 bytes cover the last directory word read, at offset 32, which is what makes the unchecked
  // dereferences below valid.
  if (!at.Holds(dir, 36))
    return false;
  const uint32_t functions = *ReadWord(vm, at, dir + 20), names = *ReadWord(vm, at, dir + 24);
  // Fewer names than functions is not an error: the module loads with just "dllmain".
  if (names < functions)
    return true;
  const uint32_t functionTable = at.position + *ReadWord(vm, at, dir + 28);
  const uint32_t nameTable = at.position + *ReadWord(vm, at, dir + 32);
  // Both tables are checked for the function count, because the loop pairs name i with function i
  // and ignores surplus names.
  if (!at.Holds(functionTable, uint64_t(functions) * 4) || !at.Holds(nameTable, uint64_t(functions) * 4))
    return false;
  for (uint32_t i = 0; i < functions; ++i)
  {
    const uint32_t nameAt = at.position + *ReadWord(vm, at, nameTable + 4 * i);
    if (!at.Holds(nameAt, 1))
      return false;
    // The limit is what remains of the block, so the search for the name's end cannot run into a
    // neighbouring block.
    const auto name = VMView_String(&vm->cpu, nameAt, at.block + at.span - nameAt);
    if (!name)
      return false;
    m.exports[std::string(*name)] = at.position + *ReadWord(vm, at, functionTable + 4 * i);
  }
  return true;
}

bool MapImage(CZorvaneVM* vm, const uint8_t* image, uint32_t length, const std::u16string& path, SVMModule** out)
{
  EnsureStack(vm);
  const auto layout = VMImage_Parse(image, length, nullptr);
  if (!layout)
    return false;
  const uint32_t block = VM_AllocBlock(vm, layout->span);
  if (block == kVMNoBlock)
    return false;
  const uint64_t first = (uint64_t(block) + layout->alignment - 1) & ~uint64_t(layout->alignment - 1);
  // The position may lie below the block. With block 0x12340, alignment 0x1000 and lowest 0x1000,
  // first is 0x13000 and position 0x12000, so the lowest section lands at 0x13000. Should the
  // subtraction wrap, adding a section's address wraps it back.
  const SPlacement at{block, layout->span, static_cast<uint32_t>(first - layout->lowest)};
  auto m = std::make_unique<SVMModule>();
  m->base = block;
  m->span = layout->span;
  m->entry = at.position + layout->entryPoint;
  m->name = ModuleName(path);
  m->contentHash = CopySections(vm, image, *layout, at);
  if (!Relocate(vm, image, *layout, at) || !ReadExports(vm, *layout, at, *m))
  {
    VM_FreeBlock(vm, block, layout->span);
    return false;
  }
  *out = m.get();
  // Registration precedes the entry call, so resources the module creates there can be attached to
  // it by base.
  vm->modules[block] = m.release();
  return true;
}

} // namespace

bool VMModule_Load(CZorvaneVM* vm, SVMModule** out, const uint8_t* bytes, uint32_t length, const std::u16string& path,
                   bool container)
{
  std::lock_guard run(vm->runLock);
  std::vector<uint8_t> inflated;
  if (container)
  {
    auto image = VMImage_FromContainer(bytes, length);
    if (!image)
      return false;
    inflated = std::move(*image);
    // The inflated vector must outlive MapImage; afterwards the module no longer needs the image
    // bytes.
    bytes = inflated.data();
    length = static_cast<uint32_t>(inflated.size());
  }
  SVMModule* m = nullptr;
  if (!MapImage(vm, bytes, length, path, &m))
    return false;
  // Filled in before the entry function runs and cleared again if it refuses. When mapping fails,
  // *out is left untouched.
  if (out != nullptr)
    *out = m;
  const uint32_t args[3] = {m->base, 1, 0};
  // Exactly 2 accepts the module. After any other result VMModule_Unload calls the entry once
  // more, with 0 as second argument, and locks runLock while it is already held here, so that
  // mutex has to be recursive.
  if (VM_CallFunction(vm, m->exports["dllmain"], args, sizeof(args), nullptr) != 2)
  {
    if (out != nullptr)
      *out = nullptr;
    VMModule_Unload(vm, m);
    return false;
  }
  return true;
}

// Matches the exact block address, not an address inside a module, and takes no lock itself.
SVMModule* VM_FindModule(CZorvaneVM* vm, uint32_t base)
{
  auto it = vm->modules.find(base);
  return it == vm->modules.end() ? nullptr : it->second;
}

void VMModule_Unload(CZorvaneVM* vm, SVMModule* m)
{
  if (m == nullptr)
    return;
  std::lock_guard run(vm->runLock);
  const uint32_t args[3] = {m->base, 0, 0};
  // Called while the module is still registered and its resources are alive, and before eventLock
  // is taken.
  VM_CallFunction(vm, m->exports["dllmain"], args, sizeof(args), nullptr);
  {
    std::lock_guard event(vm->eventLock);
    if (vm->video != nullptr && vm->video->VideoPlugin_DestroyTexture != nullptr)
      for (SGfxTextureHandle* t : m->videoResources)
        vm->video->VideoPlugin_DestroyTexture(t);
    // Kept apart from the destroy loop so that textures are forgotten even when no video plugin is
    // present.
    for (SGfxTextureHandle* t : m->videoResources)
      VMHost_ForgetTexture(vm, t);
    m->videoResources.clear();
    for (const SVMDataResource& r : m->dataResources)
      r.release(r.object);
    m->dataResources.clear();
    // Unregistered before the block is freed, so a lookup cannot find a module whose memory may
    // already be reused.
    vm->modules.erase(m->base);
  }
  VM_FreeBlock(vm, m->base, m->span);
  delete m;
}

uint64_t VM_GetScriptsHash(CZorvaneVM* vm)
{
  std::lock_guard run(vm->runLock);
  uint64_t hash = 0;
  for (const auto& [base, m] : vm->modules)
    if ((m->declaredFlags & 2) != 0)
      hash ^= m->contentHash;
  return hash;
}

void VMModule_AddTexture(CZorvaneVM* vm, uint32_t moduleBase, SGfxTextureHandle* texture)
{
  std::lock_guard event(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, moduleBase);
  // A texture listed twice would be destroyed twice at unload.
  if (m != nullptr && std::find(m->videoResources.begin(), m->videoResources.end(), texture) == m->videoResources.end())
    m->videoResources.push_back(texture);
}

void VMModule_RemoveTexture(CZorvaneVM* vm, uint32_t moduleBase, SGfxTextureHandle* texture)
{
  std::lock_guard event(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, moduleBase);
  if (m == nullptr)
    return;
  auto it = std::find(m->videoResources.begin(), m->videoResources.end(), texture);
  // A texture this module does not list is left alone.
  if (it == m->videoResources.end())
    return;
  if (vm->video != nullptr && vm->video->VideoPlugin_DestroyTexture != nullptr)
    vm->video->VideoPlugin_DestroyTexture(texture);
  VMHost_ForgetTexture(vm, texture);
  m->videoResources.erase(it);
}

void VMModule_AddData(CZorvaneVM* vm, uint32_t moduleBase, SVMDataResource resource)
{
  std::lock_guard event(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, moduleBase);
  if (m == nullptr)
    return;
  for (const SVMDataResource& r : m->dataResources)
    if (r.object == resource.object)
      return;
  m->dataResources.push_back(resource);
}

void VMModule_RemoveData(CZorvaneVM* vm, uint32_t moduleBase, void* object)
{
  std::lock_guard event(vm->eventLock);
  SVMModule* m = VM_FindModule(vm, moduleBase);
  if (m == nullptr)
    return;
  for (auto it = m->dataResources.begin(); it != m->dataResources.end(); ++it)
  {
    if (it->object == object)
    {
      // Runs under eventLock while the entry is still listed. The erase invalidates the iterator,
      // hence the immediate return.
      it->release(it->object);
      m->dataResources.erase(it);
      return;
    }
  }
}
