// A machine on the real MIPS core, for tests that must take the path the guest takes: its load
// and store instructions through the processor's memory map, open-bus latch and I/O dispatch,
// and interrupts taken by the processor.
#pragma once

#include "machine_ki/board/ki_mips_cpu.h"
#include "machine_ki/board/tests/machine_fixture.h"
#include "machine_ki/cpu/tests/mips_encode.h"

#include <cstring>
#include <vector>

struct GuestMachineFixture : MachineFixture
{
  static constexpr uint32_t kCodeOffset = 0x7F000;               ///< guest code at the top of low RAM...
  static constexpr uint32_t kCodeAddress = 0x8007F000;           ///< ...run through kseg0
  static constexpr uint32_t kVectorOffset = 0x180;               ///< the exception vector with BEV clear
  static constexpr uint32_t kSpinWord = enc::I(4, 0, 0, 0xFFFF); // beq r0, r0, to itself

  CKIMipsCpu core;

  void SetUp() override
  {
    machine = std::make_unique<CKIMachine>(&core, &settings, Hooks(this));
    machine->m_host = this;
    machine->m_pfnFrameKind = [](CZorvaneMachineBase* m) { return Of(m)->frameKind; };
  }
  // The machine goes before the core it drives.
  void TearDown() override { machine.reset(); }

  SMIPSState& State() { return core.Core().state; }

  /// A demo image whose boot ROM spins at its first word, so frames run without code of interest.
  bool LoadSpinningImage(uint64_t contentId = kKIDemoContentIdVariant0)
  {
    SZorhardWriterInput in = DemoInput(contentId);
    in.roms[0].assign(8, 0);
    std::memcpy(in.roms[0].data(), &kSpinWord, 4);
    return LoadInput(in);
  }

  /// Places `words` at the code address and makes it the next instruction. Code already decoded
  /// keeps running its decoded form, so the decode cache is emptied first.
  void Place(const std::vector<uint32_t>& words)
  {
    core.Core().ClearDecodeCache();
    uint8_t* ram = machine->GetMemoryBase();
    for (size_t i = 0; i < words.size(); ++i)
      std::memcpy(ram + kCodeOffset + 4 * i, &words[i], 4);
    State().pc = kCodeAddress;
    State().delayTarget = kMIPSNoTarget;
  }

  /// Runs `word` (a load or store with base r1 and data register r2) once on `address` (a
  /// physical address below 0x20000000, reached through kseg1) in one slice of the machine.
  void RunAccess(uint32_t word, uint32_t address)
  {
    const uint32_t v = 0xA0000000u | address;
    Place({enc::Lui(1, v >> 16), enc::Ori(1, 1, v & 0xFFFF), word, kSpinWord, enc::kNop});
    machine->SyncMIPSToTime(machine->GetCpuTime() + 1.0);
  }

  /// A zero-extending load of `bytes` (ld, lwu, lhu, lbu) as the guest makes it.
  uint64_t GuestLoad(uint32_t address, uint32_t bytes)
  {
    const uint32_t op = bytes == 8 ? 55 : bytes == 4 ? 39 : bytes == 2 ? 37 : 36;
    State().gpr[2] = 0x5555555555555555ull;
    RunAccess(enc::I(op, 1, 2, 0), address);
    return State().gpr[2];
  }

  /// A store of `bytes` (sd, sw, sh, sb) as the guest makes it.
  void GuestStore(uint32_t address, uint64_t value, uint32_t bytes)
  {
    const uint32_t op = bytes == 8 ? 63 : bytes == 4 ? 43 : bytes == 2 ? 41 : 40;
    State().gpr[2] = value;
    RunAccess(enc::I(op, 1, 2, 0), address);
  }
};
