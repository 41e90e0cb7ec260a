// The decode cache: prefix and opcode records per 4 KiB guest page, under a cap on host memory.
// Past the cap everything is flushed at once; code that is still hot is decoded again on its
// next visit, which costs less than tracking which pages were used least.
#include "host/script_vm/vm_cpu_private.h"

#include <new>

namespace vmcpu
{
namespace
{

constexpr uint32_t kPagesPerDir = 1u << kVMDecodeDirShift;
constexpr uint32_t kPageBytes = kVMDecodePageBytes;
constexpr uint32_t kDirBytes = kPagesPerDir * sizeof(SVMDecodedPage*);

uint32_t Limit(const SVMCpuState* s)
{
  return s->decodeCacheLimit != 0 ? s->decodeCacheLimit : kVMDecodeCacheDefaultLimit;
}

// Bumps the state's generation too, so the slice loop drops the page it holds.
void FreeAll(SVMCpuState* s, SVMDecodeCache* c)
{
  ++s->decodeGeneration;
  for (SVMDecodedPage**& dir : c->dirs)
  {
    if (dir == nullptr)
      continue;
    for (uint32_t i = 0; i < kPagesPerDir; ++i)
      delete dir[i];
    delete[] dir;
    dir = nullptr;
  }
  c->bytes = sizeof(SVMDecodeCache);
  c->codePages = 0;
}

// The page for `page`, made on demand; null when the cap leaves no room even after a flush
// or the host is out of memory (the instruction then simply runs undecoded).
SVMDecodedPage* MakePage(SVMCpuState* s, uint32_t page)
{
  SVMDecodeCache* c = s->decodeCache;
  SVMDecodedPage** dir = c->dirs[page >> kVMDecodeDirShift];
  const uint32_t need = kPageBytes + (dir == nullptr ? kDirBytes : 0u);
  if (uint64_t{c->bytes} + need > Limit(s))
  {
    FreeAll(s, c);
    if (uint64_t{c->bytes} + kPageBytes + kDirBytes > Limit(s))
      return nullptr;
    dir = nullptr;
  }
  if (dir == nullptr)
  {
    dir = new (std::nothrow) SVMDecodedPage*[kPagesPerDir]();
    if (dir == nullptr)
      return nullptr;
    c->dirs[page >> kVMDecodeDirShift] = dir;
    c->bytes += kDirBytes;
  }
  SVMDecodedPage* records = new (std::nothrow) SVMDecodedPage();
  if (records == nullptr)
    return nullptr;
  dir[page & (kPagesPerDir - 1)] = records;
  c->bytes += kPageBytes;
  return records;
}

SVMDecoded* RecordAt(SVMDecodeCache* c, uint32_t address)
{
  SVMDecoded* page = DecodedPage(c, address >> kVMDecodePageShift);
  return page != nullptr ? &page[address & (kVMDecodePageSize - 1)] : nullptr;
}

} // namespace

void DropDecoded(SVMDecodeCache* c, uint32_t a, uint32_t w)
{
  const uint64_t end = uint64_t{a} + w;
  const uint64_t first = a >= kVMDecodedMaxLength - 1 ? a - (kVMDecodedMaxLength - 1) : 0;
  for (uint64_t start = first; start < end; ++start)
  {
    // Whole pages inside the range go at once, so a host write of megabytes stays cheap.
    if ((start & (kVMDecodePageSize - 1)) == 0 && start + kVMDecodePageSize <= end)
    {
      if (SVMDecoded* page = DecodedPage(c, static_cast<uint32_t>(start >> kVMDecodePageShift)))
        std::memset(page, 0, sizeof(SVMDecodedPage::records));
      start += kVMDecodePageSize - 1;
      continue;
    }
    SVMDecoded* d = RecordAt(c, static_cast<uint32_t>(start));
    if (d == nullptr)
    {
      start |= kVMDecodePageSize - 1; // nothing decoded on the rest of this page
      continue;
    }
    if (d->length != 0 && start + d->length > a)
      *d = SVMDecoded{}; // no form either: the slice loop tests only that before running one
  }
}

void StoreDecoded(SVMCpuState* s, uint32_t start, const SVMDecoded& record)
{
  if (s->decodeCache == nullptr)
  {
    if (Limit(s) < sizeof(SVMDecodeCache) + kPageBytes + kDirBytes)
      return;
    s->decodeCache = new (std::nothrow) SVMDecodeCache{};
    if (s->decodeCache == nullptr)
      return;
    s->decodeCache->bytes = sizeof(SVMDecodeCache);
  }
  SVMDecodedPage* page = DecodedPageOf(s->decodeCache, start >> kVMDecodePageShift);
  if (page == nullptr)
  {
    page = MakePage(s, start >> kVMDecodePageShift);
    if (page == nullptr)
      return;
  }
  const uint32_t at = start & (kVMDecodePageSize - 1);
  page->records[at] = record;
  s->decodeCache->codePages |= CodePageBit(start) | CodePageBit(start + record.length - 1);
  for (uint32_t i = at; i < at + record.length; ++i)
    page->covered[i >> 6] |= uint64_t{1} << (i & 63u);
}

} // namespace vmcpu

using namespace vmcpu;

void VMCpu_InvalidateCode(SVMCpuState* s, uint32_t address, uint32_t length)
{
  if (s->decodeCache != nullptr && length != 0)
    DropDecoded(s->decodeCache, address, length);
}

void VMCpu_FlushCode(SVMCpuState* s)
{
  if (s->decodeCache != nullptr)
    FreeAll(s, s->decodeCache);
}

void VMCpu_ReleaseDecodeCache(SVMCpuState* s)
{
  if (s->decodeCache == nullptr)
    return;
  FreeAll(s, s->decodeCache);
  delete s->decodeCache;
  s->decodeCache = nullptr;
}

uint32_t VMCpu_DecodeCacheBytes(const SVMCpuState* s)
{
  return s->decodeCache != nullptr ? s->decodeCache->bytes : 0u;
}
