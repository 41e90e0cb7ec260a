// Each native routine against the interpreter running the words it replaces, from random register
// and memory states: circular buffers, bit-reversed DAG1 addresses, both multiplier modes, AV
// latching and AR saturation. The states must match apart from what the routines are allowed to
// leave out, and the cycle counts must be exact.
#include "machine_ki/sound/tests/sound_fixture.h"

#include <cstring>
#include <random>

namespace
{
class SoundNativeDiff : public SoundFixture
{
protected:
  SoundNativeDiff()
  {
    m_host.routines[0] = KISound_Routine0;
    m_host.routines[1] = KISound_Routine1;
    m_host.routines[2] = KISound_Routine2;
    m_host.routines[3] = KISound_Routine3;
    m_board.SetEscapeHost(&m_host);
  }

  /// A random but self-consistent state for routine `n`, with the PC at its pattern.
  void RandomState(uint32_t n, std::mt19937& rng, SADSPState* s)
  {
    auto r = [&rng](uint32_t bound) { return static_cast<uint32_t>(rng() % bound); };
    std::memset(s, 0, sizeof *s);
    for (uint16_t& w : s->dm)
      w = static_cast<uint16_t>(rng());
    for (uint32_t& w : s->ext)
      w = rng() & 0xFFFFFF;
    for (SADSPBank* bank : {&s->bank, &s->altBank})
    {
      for (uint16_t* reg : {&bank->ax0, &bank->ax1, &bank->ay0, &bank->ay1, &bank->ar, &bank->af, &bank->mx0,
                            &bank->mx1, &bank->my0, &bank->my1, &bank->mf, &bank->si})
        *reg = static_cast<uint16_t>(rng());
      bank->mr = (static_cast<int64_t>(static_cast<uint64_t>(rng()) << 32 | rng()) << 24) >> 24; // 40 bits
      bank->sr = rng();
      bank->se = static_cast<int16_t>(static_cast<int8_t>(rng()));
      bank->sb = static_cast<int16_t>(static_cast<int32_t>(r(32)) - 16);
    }
    s->astat = r(256);
    s->mstat = r(32) & ~kMstatSecReg; // bit-reverse, AV latch, AR saturation, integer multiplies
    s->sstat = kSstatReset;
    const uint32_t lengths[] = {0, 0, 8, 16, 32, 64};
    for (SADSPDag& d : s->dag)
    {
      d.l = lengths[r(6)];
      d.mask = ADSP_CircularMask(d.l);
      d.i = 0x3800 + r(0x200);
      d.base = d.i & d.mask;
      d.m = static_cast<int32_t>(r(5)) - 2;
    }
    s->cntr = (n == 1 || n == 3) ? 1 + r(24) : r(0x4000);
    // Stacks below full, with loop ends far from every pattern so no stale loop end fires.
    s->pcStackDepth = static_cast<int32_t>(r(10));
    for (uint32_t& e : s->pcStack)
      e = r(0x4000);
    s->countStackDepth = static_cast<int32_t>(r(3));
    for (uint32_t& e : s->countStack)
      e = r(0x4000);
    s->loopStackDepth = static_cast<int32_t>(r(3));
    for (uint32_t& e : s->loopStack)
      e = ((0x300 + r(0x100)) << 4) | r(16);
    s->loopEnd = s->loopStackDepth ? s->loopStack[s->loopStackDepth - 1] >> 4 : kADSPNoLoop;
    s->loopCondition = s->loopStackDepth ? s->loopStack[s->loopStackDepth - 1] & 15 : 0;
    s->statusStackDepth = static_cast<int32_t>(r(4));
    s->clockMHz = 10.0;
    if (n == 0)
    {
      // The code the routine replaces: a linear I0 stepping by M1 = 1 without bit reversal.
      s->mstat &= ~kMstatBitRev;
      s->dag[0].l = 0;
      s->dag[0].mask = ADSP_CircularMask(0);
      s->dag[1].m = 1;
    }
    s->pc = KISound_Patterns()[n].address;
  }

  /// Clears what the routine may leave differently from the interpreter.
  static void Normalise(uint32_t n, SADSPState* s)
  {
    const SKISoundPattern& p = KISound_Patterns()[n];
    if (p.address < 0x400)
      s->pm[p.address] = 0;
    else
      s->ext[p.address & 0x7FF] = 0;
    // Stale entries above each depth: the interpreter's pushes and pops leave them behind.
    for (int32_t k = s->pcStackDepth; k < kADSPPCStackSize; ++k)
      s->pcStack[k] = 0;
    for (int32_t k = s->loopStackDepth; k < kADSPLoopStackSize; ++k)
      s->loopStack[k] = 0;
    for (int32_t k = s->countStackDepth; k < kADSPCountStackSize; ++k)
      s->countStack[k] = 0;
    s->sstat &= ~(kSstatPCEmpty | kSstatCountEmpty | kSstatLoopEmpty);
    if (n == 0)
      s->dag[0].base = 0; // not recomputed by the routine
    if (n == 2)
      s->bank.my0 = 0; // the routine reads the Y input without loading MY0
    if (n == 3)
    {
      s->bank.af = 0;                        // AF = AR + 0 sets flags only
      s->bank.mr &= int64_t{0xFFFFFFFF};     // MR2 keeps the product's sign extension
      s->astat &= ~kAstatMV;                 // so MV may differ too
    }
  }

  SKISoundEscapeHost m_host;
};

TEST_F(SoundNativeDiff, RoutinesMatchTheInterpreter)
{
  struct SRoutine
  {
    uint32_t n;
    uint32_t (*interpretedCycles)(const SADSPState& s);
    uint32_t extraEscapeCycles; // the escape counts this many more than the code it replaces
  };
  const SRoutine routines[] = {
      {0, [](const SADSPState&) { return 261u; }, 1},
      {1, [](const SADSPState& s) { return 1 + 9 * s.cntr; }, 0},
      {2, [](const SADSPState&) { return 3u + 4 * 256; }, 0},
      {3, [](const SADSPState& s) { return 1 + 6 * s.cntr; }, 0},
  };
  auto start = std::make_unique<SADSPState>();
  auto interpreted = std::make_unique<SADSPState>();
  for (const SRoutine& routine : routines)
  {
    std::mt19937 rng(1234 + routine.n);
    for (int trial = 0; trial < 200; ++trial)
    {
      RandomState(routine.n, rng, start.get());
      const SKISoundPattern& p = KISound_Patterns()[routine.n];
      const uint32_t cycles = routine.interpretedCycles(*start);

      std::memcpy(&State(), start.get(), sizeof(SADSPState));
      LoadProgram(p.address, std::vector<uint32_t>(p.words.begin(), p.words.end()));
      ASSERT_EQ(m_dsp.RunSoundDSPUntil(cycles), cycles);
      ASSERT_EQ(State().pc, routine.n == 0 ? 0x25u : routine.n == 1 ? 0x117u : routine.n == 2 ? 0x12Au : 0xA00u)
          << "routine " << routine.n << " trial " << trial;
      std::memcpy(interpreted.get(), &State(), sizeof(SADSPState));

      std::memcpy(&State(), start.get(), sizeof(SADSPState));
      LoadProgram(p.address, std::vector<uint32_t>(p.words.begin(), p.words.end()));
      LoadProgram(p.address, {kKISoundEscapeTop + routine.n});
      ASSERT_EQ(m_dsp.RunSoundDSPUntil(1), cycles + routine.extraEscapeCycles)
          << "routine " << routine.n << " trial " << trial;

      Normalise(routine.n, interpreted.get());
      Normalise(routine.n, &State());
      if (std::memcmp(interpreted.get(), &State(), sizeof(SADSPState)) != 0)
      {
        const uint8_t* a = reinterpret_cast<const uint8_t*>(interpreted.get());
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&State());
        size_t at = 0;
        while (a[at] == b[at])
          ++at;
        FAIL() << "routine " << routine.n << " trial " << trial << ": first difference at state offset 0x"
               << std::hex << at;
      }
    }
  }
}
} // namespace
