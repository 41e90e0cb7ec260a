// Between the Linux drive code and the fake drives of the test support.
#pragma once

#include "platform/cdrom.h"

#include <string>

struct SPlatCdDevice
{
  int fd = -1;          ///< a real drive
  std::string fakeName; ///< a fake drive, when fd is -1
};

/// The fake drives, in attachment order.
void CdFake_List(std::vector<SPlatCdDrive>& out);
/// True when `name` is a fake drive; then `error` is 0 or the injected open failure.
bool CdFake_Open(const std::string& name, int* error);
bool CdFake_ReadToc(const std::string& name, uint8_t* out, int* error);
bool CdFake_SetSpeed(const std::string& name, int* error);
bool CdFake_ReadRaw(const std::string& name, uint32_t lba, uint8_t* out, int* error);
