// The machine's side of the disk: the chunk-store callbacks the drive calls, the dirty bitmap,
// the disk state block shared by machine states and the per-disk delta file, and the flush.
#include "base/utf.h"
#include "host/files/file_object.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/le_bytes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint64_t kDeltaMagic = 0xB19D1221EC002E69ull;
constexpr uint32_t kDeltaVersion = 2;
constexpr size_t kDeltaHeaderBytes = 24;
constexpr size_t kBlockHeaderBytes = 24;
constexpr double kFlushDelayMs = 200.0;
constexpr double kFlushRetryMs = 1000.0;

CKIMachine* Of(void* m)
{
  return static_cast<CKIMachine*>(m);
}

struct SBlockHeader
{
  uint64_t reserved64 = 0;
  uint32_t wordCount = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t reserved32 = 0;
};
} // namespace

uint32_t CKIMachine::OnDiskPrefetch(uint32_t sector, void* machine)
{
  Of(machine)->GetDiskStore().Prefetch(sector);
  return sector;
}

uint32_t CKIMachine::ReadDiskSector(uint8_t* buffer, uint32_t sector, void* machine)
{
  CKIMachine* m = Of(machine);
  if (m->m_parent)
    return m->ReadCloneSector(buffer, sector);
  // Only this machine writes its disk, so its own reads need no lock.
  return m->m_diskStore.ReadSector(buffer, sector);
}

uint32_t CKIMachine::WriteDiskSector(const uint8_t* buffer, uint32_t sector, void* machine)
{
  CKIMachine* m = Of(machine);
  if (m->m_parent)
    return m->WriteCloneSector(buffer, sector);
  uint32_t n = m->StoreSector(buffer, sector);
  if (n == kKIDiskSectorBytes)
    m->MarkSectorDirty(sector);
  return n;
}

uint32_t CKIMachine::StoreSector(const uint8_t* src, uint32_t sector)
{
  if (!m_hasClones.load(std::memory_order_acquire))
    return m_diskStore.WriteSector(src, sector);
  std::lock_guard<CRankedMutex> lock(m_sectorLock);
  return m_diskStore.WriteSector(src, sector);
}

uint32_t CKIMachine::ReadCloneSector(uint8_t* dst, uint32_t sector)
{
  if (auto it = m_cloneSectors.find(sector); it != m_cloneSectors.end())
  {
    std::memcpy(dst, it->second.data(), kKIDiskSectorBytes);
    return kKIDiskSectorBytes;
  }
  std::lock_guard<CRankedMutex> lock(m_parent->m_sectorLock);
  return m_parent->m_diskStore.ReadSector(dst, sector);
}

uint32_t CKIMachine::WriteCloneSector(const uint8_t* src, uint32_t sector)
{
  // The parent's disk is never written by a clone: what the clone's guest writes lives until
  // the clone's next state load.
  const CKIDiskStore& disk = m_parent->m_diskStore;
  if (sector >= disk.GetSectorCount() || disk.IsSectorFailed(sector))
    return 0;
  std::memcpy(m_cloneSectors[sector].data(), src, kKIDiskSectorBytes);
  return kKIDiskSectorBytes;
}

double CKIMachine::HostTimeMs() const
{
  return m_hooks.getTimeMS ? m_hooks.getTimeMS(m_hooks.user) : 0.0;
}

uint32_t CKIMachine::DirtyWordCount() const
{
  return static_cast<uint32_t>((GetDiskStore().GetSectorCount() + 63) / 64);
}

void CKIMachine::MarkSectorDirty(uint32_t sector)
{
  const uint32_t word = sector / 64;
  if (word >= m_dirty.size())
    return; // no bitmap (or not this disk's sector): nothing to track, never a stray write
  m_firstDirty = std::min(m_firstDirty, word);
  m_lastDirty = std::max(m_lastDirty, word);
  m_dirty[word] |= 1ull << (sector & 63);
  if (!(m_flags & kKIFlagStereoView))
    m_flushDeadline = HostTimeMs() + kFlushDelayMs;
}

void CKIMachine::SaveDiskState(std::vector<uint8_t>& out) const
{
  const uint32_t count = static_cast<uint32_t>(m_dirty.size());
  LE_Put64(out, m_diskReserved64);
  LE_Put32(out, count);
  LE_Put32(out, m_firstDirty);
  LE_Put32(out, m_lastDirty);
  LE_Put32(out, m_diskReserved32);
  if (count == 0)
    return;
  for (uint32_t i = m_firstDirty; i <= m_lastDirty && i < count; ++i)
    LE_Put64(out, m_dirty[i]);
  CKIMachine* self = const_cast<CKIMachine*>(this);
  for (uint32_t i = m_firstDirty; i <= m_lastDirty && i < count; ++i)
  {
    for (uint64_t bits = m_dirty[i]; bits; bits &= bits - 1)
    {
      const uint32_t sector = i * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      const size_t at = out.size();
      out.resize(at + kKIDiskSectorBytes);
      ReadDiskSector(out.data() + at, sector, self);
    }
  }
}

bool CKIMachine::CheckDiskState(std::span<const uint8_t> in, size_t* position) const
{
  CLEReader reader(in, *position);
  SBlockHeader h;
  if (!reader.Get64(&h.reserved64) || !reader.Get32(&h.wordCount) || !reader.Get32(&h.first) ||
      !reader.Get32(&h.last) || !reader.Get32(&h.reserved32))
    return false;
  const uint32_t count = static_cast<uint32_t>(m_dirty.size());
  if (h.wordCount == 0)
  {
    *position = reader.Position();
    return count == 0 && DirtyWordCount() == 0;
  }
  if (h.wordCount != count || count != DirtyWordCount() || h.first > h.last || h.last >= count)
    return false;
  const size_t words = size_t{h.last} - h.first + 1;
  if (reader.Remaining() < words * 8)
    return false;
  const uint64_t sectors = GetDiskStore().GetSectorCount();
  uint64_t written = 0;
  for (size_t j = 0; j < words; ++j)
  {
    uint64_t bits = 0;
    reader.Get64(&bits);
    for (uint64_t b = bits; b; b &= b - 1)
      if ((h.first + j) * 64 + std::countr_zero(b) >= sectors)
        return false;
    written += std::popcount(bits);
  }
  // Every sector the bitmap names must be there whole.
  if (reader.Remaining() < written * kKIDiskSectorBytes)
    return false;
  *position = reader.Position() + static_cast<size_t>(written * kKIDiskSectorBytes);
  return true;
}

bool CKIMachine::LoadDiskState(std::span<const uint8_t> in, size_t* position)
{
  CLEReader reader(in, *position);
  // A stream that ends before the block keeps what it would have set (the short-stream rule).
  if (reader.Remaining() < kBlockHeaderBytes)
  {
    *position = in.size();
    return true;
  }
  SBlockHeader h;
  reader.Get64(&h.reserved64);
  reader.Get32(&h.wordCount);
  reader.Get32(&h.first);
  reader.Get32(&h.last);
  reader.Get32(&h.reserved32);
  const uint32_t count = static_cast<uint32_t>(m_dirty.size());
  if (h.wordCount == 0)
  {
    // Only a disk without a bitmap may take a block without one: freeing a live bitmap would
    // leave the next sector write nowhere to go.
    if (count != 0 || DirtyWordCount() != 0)
      return false;
    m_diskReserved64 = h.reserved64;
    m_diskReserved32 = h.reserved32;
    *position = reader.Position();
    return true;
  }
  if (h.wordCount != count || count != DirtyWordCount() || h.first > h.last || h.last >= count)
    return false;
  const size_t words = size_t{h.last} - h.first + 1;
  std::vector<uint64_t> bits(words, 0);
  if (reader.Remaining() >= words * 8)
  {
    for (uint64_t& w : bits)
      reader.Get64(&w);
    // Every bit must name a sector of this disk; the last word may reach past the end.
    const uint64_t sectors = GetDiskStore().GetSectorCount();
    for (size_t j = 0; j < words; ++j)
      for (uint64_t b = bits[j]; b; b &= b - 1)
        if ((h.first + j) * 64 + std::countr_zero(b) >= sectors)
          return false;
  }
  size_t at = reader.Position();
  for (size_t j = 0; j < words; ++j)
  {
    for (uint64_t b = bits[j]; b; b &= b - 1)
    {
      const uint32_t sector = static_cast<uint32_t>((h.first + j) * 64 + std::countr_zero(b));
      if (in.size() - at < kKIDiskSectorBytes)
        break; // cut short: what is there is applied, the rest skipped
      // A clone reads these sectors from its parent's disk, which already holds them.
      if (!m_parent)
        StoreSector(in.data() + at, sector);
      at += kKIDiskSectorBytes;
    }
    m_dirty[h.first + j] |= bits[j];
  }
  m_firstDirty = std::min(m_firstDirty, h.first);
  m_lastDirty = std::max(m_lastDirty, h.last);
  m_diskReserved64 = h.reserved64;
  m_diskReserved32 = h.reserved32;
  *position = at;
  return true;
}

std::u16string CKIMachine::MakeUserDataPath(const char* name) const
{
  const char16_t* dir = m_hooks.getUserDataDir ? m_hooks.getUserDataDir(m_hooks.user) : nullptr;
  if (!dir || !*dir)
    return {};
  std::u16string path(dir);
  if (path.back() != u'/' && path.back() != u'\\')
    path += u'/';
  return path + Utf_ToUtf16(name);
}

std::u16string CKIMachine::MakeDiskDeltaPath(uint64_t diskId) const
{
  char name[64];
  std::snprintf(name, sizeof(name), "kihdd%016llX.zorhardchunk", static_cast<unsigned long long>(diskId));
  return MakeUserDataPath(name);
}

bool CKIMachine::FlushDiskDeltas()
{
  if (!m_hdFlush || m_parent)
    return true;
  std::u16string path = MakeDiskDeltaPath(m_disk.diskId);
  if (path.empty())
    return false;
  // The file is sized from the block itself: any number of dirty sectors fits.
  std::vector<uint8_t> file;
  LE_Put64(file, kDeltaMagic);
  LE_Put32(file, kDeltaVersion);
  LE_Put32(file, 0);
  LE_Put64(file, 0);
  SaveDiskState(file);
  const uint64_t blockBytes = file.size() - kDeltaHeaderBytes;
  std::memcpy(file.data() + 16, &blockBytes, 8);
  if (File_WriteAll(file.data(), file.size(), path) != file.size())
    return false;
  char line[600];
  std::snprintf(line, sizeof(line), "Flushed zorhardchunk: %s (delta size: %llu)\n", Utf_ToUtf8(path).c_str(),
                static_cast<unsigned long long>(blockBytes));
  Log(0, line);
  return true;
}

void CKIMachine::PrepareDiskDeltas()
{
  const uint32_t count = DirtyWordCount();
  if (count == m_dirty.size())
    return;
  m_dirty.assign(count, 0);
  m_firstDirty = m_lastDirty = 0;
  m_ata.SetGeometry(m_disk.cylinders, m_disk.heads, m_disk.sectorsPerTrack,
                    static_cast<uint32_t>(GetDiskStore().GetSectorCount()));
  // A clone's disk is its parent's, whose deltas are already in it.
  if (m_disk.diskId == 0 || m_parent)
    return;
  std::u16string path = MakeDiskDeltaPath(m_disk.diskId);
  if (path.empty() || !File_Exists(path))
    return;
  // No valid delta of this disk is longer than a full bitmap and every sector.
  const uint64_t limit = kDeltaHeaderBytes + kBlockHeaderBytes + uint64_t{count} * 8 + GetDiskStore().GetDiskBytes();
  const uint64_t size = File_GetSize(path);
  std::vector<uint8_t> file(static_cast<size_t>(std::min(size, limit)));
  bool ok = size > kDeltaHeaderBytes && size <= limit && File_ReadToBuffer(file.data(), file.size(), path) == size;
  uint64_t magic = 0, blockBytes = 0;
  uint32_t version = 0;
  if (ok)
  {
    std::memcpy(&magic, file.data(), 8);
    std::memcpy(&version, file.data() + 8, 4);
    std::memcpy(&blockBytes, file.data() + 16, 8);
    ok = magic == kDeltaMagic && version == kDeltaVersion && blockBytes != 0 && blockBytes <= size - kDeltaHeaderBytes;
  }
  size_t position = 0;
  if (ok)
  {
    std::span<const uint8_t> block(file.data() + kDeltaHeaderBytes, static_cast<size_t>(blockBytes));
    ok = LoadDiskState(block, &position);
  }
  if (!ok)
    Log(1, ("Ignored disk delta file: " + Utf_ToUtf8(path) + "\n").c_str());
}

void CKIMachine::OnDiskFrameStart()
{
  m_ata.SetExtraReadTime(m_ataExtraReadTime);
  if (m_parent)
    return;
  m_diskStore.ReleaseIfResident();
  if (m_flags & kKIFlagStereoView)
    return;
  if (m_flushDeadline != 0.0 && HostTimeMs() > m_flushDeadline)
  {
    m_flushDeadline = 0.0;
    if (FlushDiskDeltas())
      m_flushFailing = false;
    else
    {
      // Keep the sectors pending; try again shortly, and say so once per run of failures.
      m_flushDeadline = HostTimeMs() + kFlushRetryMs;
      if (!m_flushFailing)
        Log(2, "Could not write the disk delta file; will retry\n");
      m_flushFailing = true;
    }
  }
}

void CKIMachine::ReleaseDisk()
{
  if (m_flushDeadline != 0.0)
  {
    m_flushDeadline = 0.0;
    FlushDiskDeltas();
  }
  m_diskStore.Reset();
  m_dirty.clear();
  m_firstDirty = m_lastDirty = 0;
  m_diskReserved64 = 0;
  m_diskReserved32 = 0;
  m_flushFailing = false;
}
