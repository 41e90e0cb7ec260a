// Script commands with arbitrary arguments over a small VM memory taken from the input: every
// VM range and machine offset a command touches must be checked before use.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "machine_ki/board/ki_script_commands.h"
#include "tools/zorhard/zorhard_writer.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CKINullCpu s_cpu;
  static std::unique_ptr<CKIMachine> s_machine = []
  {
    auto m = std::make_unique<CKIMachine>(&s_cpu, nullptr, SKIMachineHooks{});
    SZorhardWriterInput in;
    in.disk.assign(64 * 512, 0);
    in.chunkSize = 512 * 16;
    std::vector<uint8_t> image = Zorhard_Write(in);
    CZorhardMemorySource src(image);
    m->LoadContentFrom(src);
    m->Reset();
    return m;
  }();
  if (size < 6)
    return 0;
  const uint32_t command = data[0] % 80;
  const bool withMachine = (data[1] & 1) != 0;
  uint32_t argument;
  std::memcpy(&argument, data + 2, 4);
  // The VM memory is the rest of the input; arguments mostly point inside it.
  std::vector<uint8_t> vm(data + 6, data + size);
  if (!vm.empty() && (data[1] & 2))
    argument %= static_cast<uint32_t>(vm.size());
  KIScript_Command(withMachine ? s_machine.get() : nullptr, vm.data(), static_cast<uint32_t>(vm.size()), command,
                   argument);
  // Keep the machine small: commands may create instances or store blocks.
  s_machine->CreateDSPInstances(0);
  s_machine->GetHostData().clear();
  return 0;
}
