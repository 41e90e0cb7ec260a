// Random processor states and random instruction words through the DSP core: whatever a save
// state, a netplay peer or a guest program holds, the core must stay inside its arrays.
#include "machine_ki/dsp/adsp_core.h"

#include <cstring>
#include <vector>

namespace
{
uint16_t ReadAny(void*, uint32_t address)
{
  return static_cast<uint16_t>(address * 7);
}

void WriteAny(void*, uint32_t, uint16_t) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::vector<ADSPReadHandler> readers(kADSPHandlerEntries, ReadAny);
  static std::vector<ADSPWriteHandler> writers(kADSPHandlerEntries, WriteAny);
  static const uint8_t rom[0x1000] = {};
  if (size == 0)
    return 0;
  // The input fills the whole state, repeated as needed, and is also the program: small inputs
  // thus reach the instruction handlers with every state field set.
  SADSPState state{};
  auto* bytes = reinterpret_cast<uint8_t*>(&state);
  for (size_t i = 0; i < sizeof state; ++i)
    bytes[i] = data[i % size];
  SADSPOwner owner{};
  owner.romData = rom;
  owner.romSize = sizeof rom;
  owner.romWindowOffset = state.reserved1; // any offset: reads past the ROM give zero bytes
  owner.readHandlers = readers.data();
  owner.writeHandlers = writers.data();
  CADSPCore core;
  core.Attach(&state, &owner);
  // Three bytes per word; run them as the run loop would.
  for (size_t at = 0; at + 3 <= size; at += 3)
  {
    const uint32_t word = data[at] | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16);
    state.pc = (state.pc + 1) & kADSPAddressMask;
    core.DispatchInstruction(word);
  }
  return 0;
}
