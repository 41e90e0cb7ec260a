// The drive's 584-byte state block as loaded from a state, followed by register traffic.
#include "machine_ki/board/ata.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static uint8_t s_disk[64 * 512];
  CEventScheduler scheduler;
  CKIATADevice ata;
  SKIATADiskCallbacks cb;
  cb.read = [](uint8_t* b, uint32_t s, void*) -> uint32_t
  {
    if (s >= 64)
      return 0;
    std::memcpy(b, s_disk + s * 512, 512);
    return 512;
  };
  cb.write = [](const uint8_t* b, uint32_t s, void*) -> uint32_t
  {
    if (s >= 64)
      return 0;
    std::memcpy(s_disk + s * 512, b, 512);
    return 512;
  };
  ata.Init(&scheduler, cb);
  ata.SetGeometry(4, 2, 8, 64);
  if (size < sizeof(SKIATARegisters) || !ata.LoadRegisters({data, sizeof(SKIATARegisters)}))
    return 0;
  // The rest of the input drives the registers: (register, value) pairs and event steps.
  for (size_t i = sizeof(SKIATARegisters); i + 1 < size; i += 2)
  {
    const uint32_t reg = data[i] & 7;
    if (data[i] & 0x80)
      scheduler.RunNextEvent();
    else if (data[i] & 0x40)
      ata.ReadRegister(reg);
    else
      ata.WriteRegister(reg, data[i + 1]);
  }
  for (int n = 0; n < 600 && scheduler.RunNextEvent(); ++n)
  {
  }
  return 0;
}
