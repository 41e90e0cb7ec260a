// Machine states from save files, peers and the host's buffers: random streams, and a state the
// machine saved itself with fields overwritten and its end cut. A load either succeeds or is
// refused with the machine unchanged; either way the machine runs on.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_null_cpu.h"
#include "tools/zorhard/zorhard_writer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
std::vector<uint8_t> SaveOf(CKIMachine& m)
{
  SMachineStateBuffer probe{nullptr, 0, 0, 0};
  m.SaveState(&probe, true);
  std::vector<uint8_t> out(probe.position);
  SMachineStateBuffer w{out.data(), static_cast<uint32_t>(out.size()), 0, 0};
  m.SaveState(&w, true);
  return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CKINullCpu s_cpu;
  static std::vector<uint8_t> s_good;
  static std::unique_ptr<CKIMachine> s_machine = []
  {
    static SZorvaneHostApi s_host{};
    s_host.HostApi_GetSpatialTailLength = [] { return 64u; };
    SKIMachineHooks hooks;
    hooks.hostApi = &s_host;
    auto m = std::make_unique<CKIMachine>(&s_cpu, nullptr, hooks);
    SZorhardWriterInput in;
    in.disk.assign(300 * 512, 0x11);
    in.chunkSize = 512 * 60;
    std::vector<uint8_t> image = Zorhard_Write(in);
    CZorhardMemorySource src(image);
    m->LoadContentFrom(src);
    m->Reset();
    uint8_t sector[512] = {0x5A};
    CKIMachine::WriteDiskSector(sector, 130, m.get());
    m->CreateDSPInstances(2);
    m->RunMachineFrame();
    m->GetHostData()[7] = {1, 2, 3, 4};
    s_good = SaveOf(*m);
    return m;
  }();
  if (size == 0)
    return 0;
  std::vector<uint8_t> stream;
  if (data[0] & 1)
    stream.assign(data + 1, data + size);
  else
  {
    // (offset, value) pairs over the saved state, then its length cut by the last pair's value.
    stream = s_good;
    for (size_t i = 1; i + 8 <= size; i += 8)
    {
      uint32_t offset, value;
      std::memcpy(&offset, data + i, 4);
      std::memcpy(&value, data + i + 4, 4);
      // RAM is opaque to the loader: edits land in the fields behind it.
      constexpr uint32_t kFieldsStart = 4 + 0x80000 + 0x800000;
      offset = kFieldsStart + offset % static_cast<uint32_t>(stream.size() - kFieldsStart - 3);
      std::memcpy(stream.data() + offset, &value, 4);
      if (i + 16 > size && (value & 0x80000000u))
        stream.resize(value % stream.size());
    }
  }
  SMachineStateBuffer r{stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
  if (s_machine->LoadState(&r))
  {
    s_machine->RunMachineFrame();
    // Put the machine back, so each input starts from the same state.
    SMachineStateBuffer back{s_good.data(), static_cast<uint32_t>(s_good.size()), 0, 0};
    if (!s_machine->LoadState(&back))
      __builtin_trap();
  }
  return 0;
}
