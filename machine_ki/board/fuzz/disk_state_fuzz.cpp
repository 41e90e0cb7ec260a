// Disk state blocks from states, peers and delta files, merged into a machine with a small disk.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "tools/zorhard/zorhard_writer.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CKINullCpu s_cpu;
  static std::unique_ptr<CKIMachine> s_machine = []
  {
    auto m = std::make_unique<CKIMachine>(&s_cpu, nullptr, SKIMachineHooks{});
    SZorhardWriterInput in;
    in.disk.assign(300 * 512, 0x11); // 300 sectors: the last bitmap word reaches past the disk
    in.chunkSize = 512 * 60;
    std::vector<uint8_t> image = Zorhard_Write(in);
    CZorhardMemorySource src(image);
    m->LoadContentFrom(src);
    m->Reset();
    return m;
  }();
  size_t position = 0;
  s_machine->LoadDiskState({data, size}, &position);
  std::vector<uint8_t> out;
  s_machine->SaveDiskState(out);
  uint8_t sector[512] = {};
  CKIMachine::WriteDiskSector(sector, 299, s_machine.get());
  return 0;
}
