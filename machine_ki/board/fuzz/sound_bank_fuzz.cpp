// A random sound bank 0 booted by the sound DSP in a machine that runs a few frames: whatever the
// program does (any instruction, any control register, any sample timer), the machine must neither
// crash nor stop advancing.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "tools/zorhard/zorhard_writer.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CKINullCpu s_cpu;
  static std::unique_ptr<CKIMachine> s_machine = std::make_unique<CKIMachine>(&s_cpu, nullptr, SKIMachineHooks{});
  if (size > 16384)
    return 0;
  SZorhardWriterInput in;
  in.contentId = kKIDemoContentIdVariant0;
  in.roms[0] = {0x0D, 0xF0, 0xAD, 0xBA};
  in.roms[1].assign(data, data + size);
  in.disk.assign(4096, 0);
  in.chunkSize = 1024;
  std::vector<uint8_t> image = Zorhard_Write(in);
  CZorhardMemorySource src(image);
  if (!s_machine->LoadContentFrom(src))
    return 0;
  s_machine->Reset();
  // The first byte also picks a number of DSP instances, so their boards run the same program.
  s_machine->CreateDSPInstances(size > 0 ? data[0] % 3 : 0);
  for (int frame = 0; frame < 3; ++frame)
  {
    s_machine->RunMachineFrame();
    s_machine->GetSoundBoard().ClearRing();
  }
  // Times restart at each frame's start; a frame that ran to its end leaves the CPU near 16,667 us.
  // One that a flood of events cut short (the frame loop's bound) stops well before that.
  if (!(s_machine->GetCpuTime() > 16000.0))
    __builtin_trap();
  s_machine->CreateDSPInstances(0);
  return 0;
}
