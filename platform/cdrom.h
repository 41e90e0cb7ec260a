// CD-ROM drives: the few device commands a disc image needs (the full table of contents, the top
// read speed, one raw sector with its subchannel), over SG_IO on /dev/sr*. Fake drives attached
// through the test support are listed after the real ones and answer the same calls.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kPlatCdTocBytes = 804;   ///< the full table of contents' buffer
inline constexpr size_t kPlatCdRawBytes = 2448;  ///< one sector: 2352 main bytes, 96 raw P-W

struct SPlatCdDrive
{
  std::string devicePath; ///< "/dev/sr0", or a fake drive's name
  std::string label;      ///< "sr0 (vendor model)"
};

struct SPlatCdDevice;

/// The drives there are now: /dev/srN from /sys/class/block, then the attached fake drives.
ZORV_PLAT_API std::vector<SPlatCdDrive> Plat_ListCdDrives();

/// Opens a drive for reading (O_RDONLY | O_NONBLOCK). Null, with `error` set to the errno value
/// (EACCES: the user lacks read access, usually the "cdrom" group), when it does not open.
ZORV_PLAT_API SPlatCdDevice* Plat_OpenCdDrive(const std::string& devicePath, int* error);
ZORV_PLAT_API void Plat_CloseCdDrive(SPlatCdDevice* device);

/// READ TOC, format 2 (full TOC), MSF addresses, into `out` (kPlatCdTocBytes, zeroed first).
/// False with `error` (ENOMEDIUM: no disc) when the drive refuses.
ZORV_PLAT_API bool Plat_CdReadFullToc(SPlatCdDevice* device, uint8_t* out, int* error);
/// SET CD SPEED to the drive's top read speed.
ZORV_PLAT_API bool Plat_CdSetTopSpeed(SPlatCdDevice* device, int* error);
/// READ CD of one sector at device address `lba` (0 is the disc's sector 150): any sector type,
/// every main-channel byte and the raw P-W subchannel, kPlatCdRawBytes into `out`.
ZORV_PLAT_API bool Plat_CdReadRaw(SPlatCdDevice* device, uint32_t lba, uint8_t* out, int* error);

enum class EPlatCdCommand
{
  kReadToc,
  kSetSpeed,
  kReadRaw,
};
/// The command block sent for a command (12 bytes, unused ones zero); its length in bytes.
ZORV_PLAT_API size_t Plat_CdCommandBlock(EPlatCdCommand command, uint32_t lba, uint8_t cdb[12]);
