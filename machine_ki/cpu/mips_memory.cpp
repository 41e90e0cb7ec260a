// The slow half of the load and store paths (I/O window, boot ROM, hole, open bus) and the
// load/store instruction handlers.
#include "machine_ki/cpu/mips_cpu_private.h"

#include <algorithm>

namespace mips
{
namespace
{
// Each table row covers 16 bytes of the window, and the handler gets the full address to tell
// registers within a row apart. The row index is not range-checked here, so p must already have
// passed InIo. A null table or a null handler reads as 0.
uint64_t ReadIo(CMIPSCpu& cpu, uint32_t p, uint32_t width)
{
  const auto* table = cpu.m_link.ioRead;
  if (!table)
    return 0;
  MIPSIoReadFn fn = table[(p - kIoStart) >> 4][width];
  return fn ? fn(cpu.m_link.machine, p) : 0;
}

// Uses the same row and width lookup as ReadIo; a write with no handler is dropped and leaves
// openBus alone.
void WriteIo(CMIPSCpu& cpu, uint32_t p, uint32_t width, uint64_t value)
{
  const auto* table = cpu.m_link.ioWrite;
  if (!table)
    return;
  MIPSIoWriteFn fn = table[(p - kIoStart) >> 4][width];
  if (fn)
    fn(cpu.m_link.machine, p, value);
}

/// A data load from the boot ROM stalls; with the random-cycles option the stall jitters by
/// -5..+7 cycles, stepped by the ANSI C rand generator.
void PayRomReadCost(CMIPSCpu& cpu)
{
  int32_t cost = kRomReadCost;
  if (cpu.boardOptions & 4)
  {
    cpu.randSeed = (cpu.randSeed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    // Bits 24 to 27 of the new seed are read as a signed nibble: 0..7 stay, 8..15 become -8..-1.
    // The clamp below then turns -8..-5 into -5, so a nibble of 9 gives -7 and then -5.
    int32_t j = static_cast<int32_t>((cpu.randSeed >> 24) & 0xF);
    if (j >= 8)
      j -= 16;
    cost += std::max(j, -5);
  }
  cpu.state.executed += static_cast<uint32_t>(cost);
}

template<unsigned W> uint64_t WidthMask()
{
  // Width 8 is split off because shifting a 64-bit value by 64 is undefined.
  return W == 8 ? ~0ull : ((1ull << (W * 8)) - 1);
}

bool InIo(uint32_t p)
{
  return p >= kIoStart && p < kIoEnd;
}
bool InRom(uint32_t p)
{
  return p >= kRomStart && p < kRomEnd;
}
bool InHole(uint32_t p)
{
  return p >= kLowRamEnd && p < kRamStart;
}
} // namespace

// Results come back zero-extended to 64 bits, so sign extension is up to the caller. RAM is not
// tested for here: an address outside the three windows reads the last openBus value, cut to the
// width.
template<unsigned W> uint64_t LoadSlow(CMIPSCpu& cpu, uint32_t p, bool romCost)
{
  using T = typename SWidth<W>::Type;
  if (InHole(p))
    return 0;
  if (InIo(p))
    return ReadIo(cpu, p, SWidth<W>::kIo) & WidthMask<W>();
  if (InRom(p))
  {
    if (romCost)
      PayRomReadCost(cpu);
    return ReadMem<T>(cpu.m_link.memory, p - kRomToOffset);
  }
  return cpu.openBus & WidthMask<W>();
}

template<unsigned W> void StoreSlow(CMIPSCpu& cpu, uint32_t p, uint64_t value)
{
  if (InHole(p))
    return;
  if (InIo(p))
    return WriteIo(cpu, p, SWidth<W>::kIo, value);
  // The boot ROM is not writable: a store there only reaches the bus.
  cpu.openBus = value;
}

// Read-modify-write of the aligned unit holding v, for the partial stores below. The data must
// already be shifted into place, and keep marks the bits of the old contents that survive.
template<unsigned W> void StoreMerged(CMIPSCpu& cpu, uint32_t v, uint64_t data, uint64_t keep, uint64_t openBusValue)
{
  using T = typename SWidth<W>::Type;
  uint32_t t = cpu.m_pageTable[v >> 12].translation;
  // Without translation bit 1 the store vanishes before it reaches memory, I/O or openBus.
  if (!(t & 2))
    return;
  uint32_t p = (t & 0xFFFFF000u) | (v & 0xFFFu & ~(W - 1));
  uint32_t offset;
  if (p < kLowRamEnd)
    offset = p;
  else if (p - kRamStart < kRamEnd - kRamStart)
    offset = p - kRamToOffset;
  else if (InHole(p))
    return;
  else if (InIo(p))
  {
    // The merge needs the old value, so a partial store to I/O runs the read handler too, with any
    // side effects it has.
    uint64_t old = ReadIo(cpu, p, SWidth<W>::kIo);
    return WriteIo(cpu, p, SWidth<W>::kIo, ((old & keep) | data) & WidthMask<W>());
  }
  else
  {
    // The bus receives the whole unshifted register, not the merged value.
    cpu.openBus = openBusValue;
    return;
  }
  T old = ReadMem<T>(cpu.m_link.memory, offset);
  WriteMem<T>(cpu.m_link.memory, offset, static_cast<T>((old & keep) | data));
}

// The template bodies live in this source file, so other source files can only link to the widths
// instantiated here.
template uint64_t LoadSlow<1>(CMIPSCpu&, uint32_t, bool);
template uint64_t LoadSlow<2>(CMIPSCpu&, uint32_t, bool);
template uint64_t LoadSlow<4>(CMIPSCpu&, uint32_t, bool);
template uint64_t LoadSlow<8>(CMIPSCpu&, uint32_t, bool);
template void StoreSlow<1>(CMIPSCpu&, uint32_t, uint64_t);
template void StoreSlow<2>(CMIPSCpu&, uint32_t, uint64_t);
template void StoreSlow<4>(CMIPSCpu&, uint32_t, uint64_t);
template void StoreSlow<8>(CMIPSCpu&, uint32_t, uint64_t);

// Load and store handlers. The access happens even when the destination is r0 (an I/O read
// handler still runs, the boot-ROM cost is still paid).

void Op_Lwu(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rt(w), Load<4>(cpu, EffectiveAddress(cpu, w)));
}

void Op_Lwl(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint32_t word = static_cast<uint32_t>(Load<4>(cpu, v));
  // With v & 3 == 1, s is 16: the low half of the word moves to the top and the old low 16 bits
  // stay. At 3 the shift is 0 and the whole word is replaced.
  uint32_t s = (3 - (v & 3)) * 8;
  uint32_t old = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
  SetReg(cpu, Rt(w), Sext32((word << s) | (old & ((1u << s) - 1))));
}

// lwr zero-extends the merged word on this core (the upper half of rt becomes 0).
void Op_Lwr(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint32_t word = static_cast<uint32_t>(Load<4>(cpu, v));
  uint32_t s = (v & 3) * 8;
  uint32_t old = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
  SetReg(cpu, Rt(w), (word >> s) | (old & ~(0xFFFFFFFFu >> s)));
}

void Op_Ldl(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint64_t d = Load<8>(cpu, v);
  uint32_t s = (7 - (v & 7)) * 8;
  SetReg(cpu, Rt(w), (cpu.state.gpr[Rt(w)] & ~(~0ull << s)) | (d << s));
}

void Op_Ldr(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint64_t d = Load<8>(cpu, v);
  uint32_t s = (v & 7) * 8;
  // With v & 7 == 7, s is 56: the top byte of d lands in the low byte and the upper 56 bits of rt
  // stay.
  SetReg(cpu, Rt(w), (cpu.state.gpr[Rt(w)] & ~(~0ull >> s)) | (d >> s));
}

void Op_Swl(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint32_t r = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
  uint32_t s = (3 - (v & 3)) * 8;
  // With v & 3 == 1, the upper half of r goes into the low two bytes and keep is 0xFFFF0000.
  StoreMerged<4>(cpu, v, r >> s, ~(0xFFFFFFFFu >> s) & 0xFFFFFFFFu, r);
}

void Op_Swr(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint32_t r = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
  uint32_t s = (v & 3) * 8;
  StoreMerged<4>(cpu, v, static_cast<uint32_t>(r << s), (1u << s) - 1, r);
}

void Op_Sdl(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint64_t r = cpu.state.gpr[Rt(w)];
  uint32_t s = (7 - (v & 7)) * 8;
  StoreMerged<8>(cpu, v, r >> s, ~(~0ull >> s), r);
}

void Op_Sdr(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = EffectiveAddress(cpu, w);
  uint64_t r = cpu.state.gpr[Rt(w)];
  uint32_t s = (v & 7) * 8;
  // With v & 7 == 3, r moves up 24 bits and the low three bytes in memory are kept.
  StoreMerged<8>(cpu, v, r << s, (1ull << s) - 1, r);
}

void Op_Cache(CMIPSCpu&, uint32_t) {}
} // namespace mips
