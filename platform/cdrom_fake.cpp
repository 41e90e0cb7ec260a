// Fake CD drives for tests: byte-built tables of contents and sectors with injected failures.
#include "platform/cdrom_private.h"
#include "platform/test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
// Scripted drives and a log of the sectors asked of each are held here, looked up by drive name
// and guarded by s_lock. Tests fill and clear them, while the drive code comes in through the
// CdFake calls. Those look the name up afresh each time, so detaching also affects a drive that is
// already open.
std::mutex s_lock;
std::vector<SPlatFakeCdDrive> s_drives;
std::map<std::string, std::vector<uint32_t>> s_reads;

// The caller must hold s_lock, and the pointer is good only until s_drives next grows or is
// cleared.
SPlatFakeCdDrive* Find(const std::string& name)
{
  for (SPlatFakeCdDrive& d : s_drives)
    if (d.name == name)
      return &d;
  return nullptr;
}

bool Fail(int* error, int code)
{
  if (error != nullptr)
    *error = code;
  return false;
}
} // namespace

void Plat_AttachFakeCdDrive(const SPlatFakeCdDrive& drive)
{
  std::lock_guard<std::mutex> hold(s_lock);
  if (SPlatFakeCdDrive* old = Find(drive.name))
    *old = drive;
  else
    s_drives.push_back(drive);
  // Attaching a known name replaces that drive in its old list position; either way its read log
  // starts empty.
  s_reads.erase(drive.name);
}

void Plat_DetachFakeCdDrives()
{
  std::lock_guard<std::mutex> hold(s_lock);
  s_drives.clear();
  s_reads.clear();
}

std::vector<uint32_t> Plat_FakeCdReads(const std::string& name)
{
  std::lock_guard<std::mutex> hold(s_lock);
  auto it = s_reads.find(name);
  return it == s_reads.end() ? std::vector<uint32_t>{} : it->second;
}

void CdFake_List(std::vector<SPlatCdDrive>& out)
{
  std::lock_guard<std::mutex> hold(s_lock);
  for (const SPlatFakeCdDrive& d : s_drives)
    out.push_back({d.name, d.label});
}

bool CdFake_Open(const std::string& name, int* error)
{
  std::lock_guard<std::mutex> hold(s_lock);
  const SPlatFakeCdDrive* d = Find(name);
  // False means "not a fake" and leaves the error alone; a refused open still returns true.
  if (d == nullptr)
    return false;
  *error = d->refuseOpen ? EACCES : 0;
  return true;
}

bool CdFake_ReadToc(const std::string& name, uint8_t* out, int* error)
{
  std::lock_guard<std::mutex> hold(s_lock);
  const SPlatFakeCdDrive* d = Find(name);
  if (d == nullptr || d->tocFails)
    return Fail(error, EIO);
  if (d->noDisc)
    return Fail(error, ENOMEDIUM);
  // A table shorter than the buffer leaves the tail untouched, which Plat_CdReadFullToc has
  // already zeroed.
  std::memcpy(out, d->toc.data(), std::min(d->toc.size(), kPlatCdTocBytes));
  return true;
}

bool CdFake_SetSpeed(const std::string& name, int* error)
{
  std::lock_guard<std::mutex> hold(s_lock);
  const SPlatFakeCdDrive* d = Find(name);
  return d != nullptr && !d->refuseSpeed ? true : Fail(error, EIO);
}

bool CdFake_ReadRaw(const std::string& name, uint32_t lba, uint8_t* out, int* error)
{
  std::lock_guard<std::mutex> hold(s_lock);
  const SPlatFakeCdDrive* d = Find(name);
  if (d == nullptr)
    return Fail(error, ENODEV);
  // Logged before the injected failure is checked, so failed attempts appear too.
  s_reads[name].push_back(lba);
  if (d->failReadAt == int64_t{lba})
    return Fail(error, EIO);
  std::memset(out, 0, kPlatCdRawBytes);
  // Sectors lie back to back from lba 0, so lba 2 starts at byte 4896. Reads past the end succeed
  // with zeros.
  const size_t at = size_t{lba} * kPlatCdRawBytes;
  if (at < d->sectors.size())
    std::memcpy(out, d->sectors.data() + at, std::min(kPlatCdRawBytes, d->sectors.size() - at));
  return true;
}
