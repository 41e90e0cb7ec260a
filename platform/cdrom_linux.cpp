// CD-ROM drives over SG_IO: three MMC commands sent as raw command blocks, so the same bytes go
// to any drive the kernel's sr driver serves. Fake drives (test support) answer by name.
#include "platform/cdrom_private.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Lists, opens and reads CD drives, with each device call going one of two ways. A handle with a
// descriptor has its command block built by Plat_CdCommandBlock and sent through Send, while a
// handle whose fd is negative passes the call to the fake drives under its stored name. Failures
// come back as false, or a null handle, with an errno value in the optional error.
constexpr unsigned kTimeoutMs = 30000;

bool Fail(int* error, int code)
{
  if (error != nullptr)
    *error = code;
  return false;
}

std::string ReadTrimmed(const std::string& path)
{
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  // Only trailing blanks are cut. A missing, empty or blank file gives an empty string, so the
  // drive is still listed, with a gap in its label.
  const size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Zero `bytes` means a command without a data phase, and `data` may then be null; otherwise it
// must have room for `bytes`.
bool Send(SPlatCdDevice* device, EPlatCdCommand command, uint32_t lba, uint8_t* data, size_t bytes, int* error)
{
  uint8_t cdb[12] = {};
  const size_t length = Plat_CdCommandBlock(command, lba, cdb);
  uint8_t sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = bytes != 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
  io.cmd_len = static_cast<unsigned char>(length);
  io.cmdp = cdb;
  io.dxfer_len = static_cast<unsigned>(bytes);
  io.dxferp = data;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kTimeoutMs;
  if (ioctl(device->fd, SG_IO, &io) < 0)
    return Fail(error, errno);
  // The ioctl can succeed although the drive refused the command; the refusal then shows only in
  // these status fields.
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0)
  {
    // Sense key 2 with additional sense 0x3A: no medium.
    const bool noMedium = io.sb_len_wr >= 13 && (sense[2] & 0x0F) == 2 && sense[12] == 0x3A;
    // The additional sense code is byte 12, so at least 13 bytes must have been written before it
    // counts. Any other refusal becomes EIO.
    return Fail(error, noMedium ? ENOMEDIUM : EIO);
  }
  return true;
}
} // namespace

size_t Plat_CdCommandBlock(EPlatCdCommand command, uint32_t lba, uint8_t cdb[12])
{
  std::memset(cdb, 0, 12);
  switch (command)
  {
  case EPlatCdCommand::kReadToc: // READ TOC/PMA/ATIP: MSF, format 2 (full TOC) from session 0
    cdb[0] = 0x43;
    cdb[1] = 0x02;
    cdb[2] = 0x02;
    // The allocation length goes high byte first: 804 is 0x0324, so these bytes are 0x03 and 0x24.
    cdb[7] = static_cast<uint8_t>(kPlatCdTocBytes >> 8);
    cdb[8] = static_cast<uint8_t>(kPlatCdTocBytes & 0xFF);
    return 10;
  case EPlatCdCommand::kSetSpeed: // SET CD SPEED: 0xFFFF asks for the top speed either way
    cdb[0] = 0xBB;
    cdb[2] = cdb[3] = cdb[4] = cdb[5] = 0xFF;
    return 12;
  case EPlatCdCommand::kReadRaw: // READ CD: any sector type, one sector, all main bytes, raw P-W
    cdb[0] = 0xBE;
    // The address is big-endian: lba 1000 (0x3E8) becomes 00 00 03 E8.
    cdb[2] = static_cast<uint8_t>(lba >> 24);
    cdb[3] = static_cast<uint8_t>(lba >> 16);
    cdb[4] = static_cast<uint8_t>(lba >> 8);
    cdb[5] = static_cast<uint8_t>(lba);
    cdb[8] = 1;
    cdb[9] = 0xF8;
    cdb[10] = 0x01;
    return 12;
  }
  return 0;
}

std::vector<SPlatCdDrive> Plat_ListCdDrives()
{
  std::vector<SPlatCdDrive> drives;
  if (DIR* dir = opendir("/sys/class/block"))
  {
    while (const dirent* e = readdir(dir))
    {
      const std::string name = e->d_name;
      // Takes "sr" followed by digits only: "sr0" and "sr12" pass, "sr" and "sda" do not.
      if (name.rfind("sr", 0) != 0 || name.size() < 3 ||
          !std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      const std::string device = "/sys/class/block/" + name + "/device/";
      drives.push_back({"/dev/" + name, name + " (" + ReadTrimmed(device + "vendor") + " " +
                                            ReadTrimmed(device + "model") + ")"});
    }
    closedir(dir);
    // readdir promises no order. Paths compare as text, so /dev/sr10 comes before /dev/sr2, and
    // the fakes are appended after the sort to stay last.
    std::sort(drives.begin(), drives.end(),
              [](const SPlatCdDrive& a, const SPlatCdDrive& b) { return a.devicePath < b.devicePath; });
  }
  CdFake_List(drives);
  return drives;
}

SPlatCdDevice* Plat_OpenCdDrive(const std::string& devicePath, int* error)
{
  int fakeError = 0;
  // Fakes are asked first, so one attached under a real device's path hides that device.
  if (CdFake_Open(devicePath, &fakeError))
  {
    if (fakeError != 0)
    {
      Fail(error, fakeError);
      return nullptr;
    }
    auto* device = new SPlatCdDevice;
    device->fakeName = devicePath;
    return device;
  }
  // O_NONBLOCK lets the open succeed with no disc in the drive; the missing disc is then reported
  // by the commands.
  const int fd = open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
  {
    Fail(error, errno);
    return nullptr;
  }
  auto* device = new SPlatCdDevice;
  device->fd = fd;
  return device;
}

void Plat_CloseCdDrive(SPlatCdDevice* device)
{
  // A fake's handle has no descriptor to close, and a null device passes through to a harmless
  // delete.
  if (device != nullptr && device->fd >= 0)
    close(device->fd);
  delete device;
}

bool Plat_CdReadFullToc(SPlatCdDevice* device, uint8_t* out, int* error)
{
  // Cleared before either path runs, so a table shorter than the buffer ends in zeros.
  std::memset(out, 0, kPlatCdTocBytes);
  if (device->fd < 0)
    return CdFake_ReadToc(device->fakeName, out, error);
  return Send(device, EPlatCdCommand::kReadToc, 0, out, kPlatCdTocBytes, error);
}

bool Plat_CdSetTopSpeed(SPlatCdDevice* device, int* error)
{
  if (device->fd < 0)
    return CdFake_SetSpeed(device->fakeName, error);
  return Send(device, EPlatCdCommand::kSetSpeed, 0, nullptr, 0, error);
}

bool Plat_CdReadRaw(SPlatCdDevice* device, uint32_t lba, uint8_t* out, int* error)
{
  if (device->fd < 0)
    return CdFake_ReadRaw(device->fakeName, lba, out, error);
  return Send(device, EPlatCdCommand::kReadRaw, lba, out, kPlatCdRawBytes, error);
}
