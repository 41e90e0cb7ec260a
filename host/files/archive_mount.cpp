// The mount list of ZorvArc archives and the name map over them.
//
// Locks: the list lock guards the mount list and the name map and is held only for lookups and
// the final append, never while an archive is read. Each mount has its own lock that serialises
// the seek-and-read pairs on its shared file. An archive that lies inside an earlier mounted
// archive reads straight from the disk archive that holds its bytes (at its offset there) under
// that archive's lock, so a read takes exactly one archive lock however deep the nesting.
#include "host/files/archive_format.h"
#include "host/files/archive_private.h"
#include "host/files/file_path.h"

#include "base/utf.h"

#include "base/lock_rank.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace
{
// The disk archive that holds an archive's bytes: its file and the lock over it.
struct SArchiveStore
{
  CZorvaneFile file;
  CRankedMutex lock{ELockRank::Archive};
};

struct SZorvArcMount
{
  SZorvArcHeader header{};
  std::shared_ptr<const std::vector<SZorvArcEntry>> entries;
  std::shared_ptr<const std::vector<char>> names;
  std::shared_ptr<SArchiveStore> store;
  uint64_t baseOffset = 0; ///< where this archive starts inside the store's file
};

struct SMountState
{
  CRankedMutex lock{ELockRank::ArchiveList};
  std::vector<std::shared_ptr<SZorvArcMount>> mounts;
  std::map<std::u16string, std::pair<uint32_t, uint32_t>> nameMap;
  uint64_t generation = 1;
};

SMountState& State()
{
  static SMountState s_state;
  return s_state;
}

std::shared_ptr<SZorvArcMount> FindMount(const CZorvaneFile::SEntryHandle& handle)
{
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  if (handle.generation != s.generation || handle.archiveIndex >= s.mounts.size())
    return nullptr;
  std::shared_ptr<SZorvArcMount> mount = s.mounts[handle.archiveIndex];
  if (handle.entryIndex >= mount->entries->size())
    return nullptr;
  return mount;
}

// Where the archive opened as `file` keeps its bytes: its own disk file, or (for an entry of an
// earlier archive) that archive's store at the entry's offset.
bool FindStore(CZorvaneFile& file, SZorvArcMount& mount)
{
  const CZorvaneFile::SEntryHandle* handle = file.GetEntryHandle();
  if (!handle)
  {
    mount.store = std::make_shared<SArchiveStore>();
    mount.store->file = std::move(file);
    mount.baseOffset = 0;
    return true;
  }
  std::shared_ptr<SZorvArcMount> outer = FindMount(*handle);
  if (!outer)
    return false;
  mount.store = outer->store;
  mount.baseOffset = outer->baseOffset + (*outer->entries)[handle->entryIndex].dataOffset;
  return true;
}

std::shared_ptr<SZorvArcMount> LoadMount(std::u16string_view path, const char*& reason)
{
  CZorvaneFile file;
  reason = "the file does not open";
  if (!file.Open(path, CZorvaneFile::kModeRead))
    return nullptr;
  ZorvArcReadFn read = [&file](uint64_t offset, void* dst, size_t size)
  { return file.Seek(offset) && file.Read(dst, size) == size; };
  SZorvArcIndex index;
  EZorvArcFault fault = EZorvArcFault::None;
  reason = nullptr;
  if (!ZorvArc_ReadIndex(read, file.GetSize(), index, &fault))
  {
    reason = ZorvArc_FaultText(fault);
    return nullptr;
  }
  auto mount = std::make_shared<SZorvArcMount>();
  mount->header = index.header;
  mount->entries = std::make_shared<const std::vector<SZorvArcEntry>>(std::move(index.entries));
  mount->names = std::make_shared<const std::vector<char>>(std::move(index.names));
  if (!FindStore(file, *mount))
  {
    reason = "the archive holding it is no longer mounted";
    return nullptr;
  }
  return mount;
}

// A name converts up to its first invalid sequence, as names made by other tools may hold one;
// the rest of the archive still mounts.
std::u16string EntryName(const SZorvArcMount& mount, const SZorvArcEntry& entry)
{
  return Str_Utf8PrefixToUtf16(mount.names->data() + entry.nameOffset);
}
} // namespace

bool Host_MountArchive(std::u16string_view path, const char** reason)
{
  const char* why = nullptr;
  std::shared_ptr<SZorvArcMount> mount = LoadMount(path, why);
  if (reason != nullptr)
    *reason = why;
  if (!mount)
    return false;
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  uint32_t archiveIndex = uint32_t(s.mounts.size());
  for (uint32_t i = 0; i < mount->entries->size(); ++i)
    s.nameMap[EntryName(*mount, (*mount->entries)[i])] = {archiveIndex, i};
  s.mounts.push_back(std::move(mount));
  return true;
}

void Host_UnmountArchives()
{
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  s.mounts.clear();
  s.nameMap.clear();
  ++s.generation;
}

size_t Host_GetMountedArchiveCount()
{
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  return s.mounts.size();
}

std::optional<CZorvaneFile::SEntryHandle> Archive_Find(std::u16string_view relativeName)
{
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  auto it = s.nameMap.find(std::u16string(relativeName));
  if (it == s.nameMap.end())
    return std::nullopt;
  return CZorvaneFile::SEntryHandle{it->second.first, it->second.second, s.generation, 0};
}

bool Archive_IsValid(const CZorvaneFile::SEntryHandle& handle)
{
  return FindMount(handle) != nullptr;
}

uint64_t Archive_GetEntrySize(const CZorvaneFile::SEntryHandle& handle)
{
  std::shared_ptr<SZorvArcMount> mount = FindMount(handle);
  return mount ? (*mount->entries)[handle.entryIndex].size : 0;
}

size_t Archive_ReadEntry(CZorvaneFile::SEntryHandle& handle, void* dst, size_t n)
{
  std::shared_ptr<SZorvArcMount> mount = FindMount(handle);
  if (!mount)
    return 0;
  const SZorvArcEntry& entry = (*mount->entries)[handle.entryIndex];
  if (handle.position >= entry.size)
    return 0;
  uint64_t count = std::min<uint64_t>(n, entry.size - handle.position);
  SArchiveStore& store = *mount->store;
  std::lock_guard guard(store.lock);
  if (!store.file.Seek(mount->baseOffset + entry.dataOffset + handle.position))
    return 0;
  size_t got = store.file.Read(dst, size_t(count));
  handle.position += got;
  return got;
}

void File_ListArchiveDir(std::vector<SArchiveDirItem>& out, bool& isProgramDir, std::u16string_view dir)
{
  const std::u16string& root = File_GetProgramDir();
  SMountState& s = State();
  std::lock_guard guard(s.lock);
  if (s.mounts.empty() || root.empty() || dir.substr(0, root.size()) != root)
    return;
  isProgramDir = dir.size() == root.size();
  std::u16string folder(dir);
  File_TrimTrailingSeparators(folder);
  std::u16string relative = folder.size() > root.size() ? folder.substr(root.size()) : std::u16string();
  File_ToForwardSlashes(relative);
  std::string prefix;
  if (!relative.empty() && !Utf_Utf16ToUtf8(relative, prefix))
    return;
  if (!prefix.empty())
    prefix += '/';
  std::map<std::u16string, bool> seen;
  for (size_t m = s.mounts.size(); m > 0; --m)
  {
    const SZorvArcMount& mount = *s.mounts[m - 1];
    for (const SZorvArcEntry& entry : *mount.entries)
    {
      std::string_view name(mount.names->data() + entry.nameOffset);
      if (name.substr(0, prefix.size()) != prefix)
        continue;
      name.remove_prefix(prefix.size());
      while (!name.empty() && name[0] == '/')
        name.remove_prefix(1);
      std::u16string item = Str_Utf8PrefixToUtf16(name);
      size_t slash = item.find(u'/');
      bool isDirectory = slash != std::u16string::npos;
      if (isDirectory)
        item.resize(slash);
      if (item.empty() || !seen.emplace(item, isDirectory).second)
        continue;
      std::u16string full = folder + u'/';
      out.push_back({full + item, full.size(), isDirectory});
    }
  }
}
