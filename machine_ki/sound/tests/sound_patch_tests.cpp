// Program patching, escape execution, the DSP hook list and the native routines' edge cases.
#include "machine_ki/sound/tests/sound_fixture.h"

#include <cstring>

namespace
{
// Fixture that wires an escape host into the sound DSP: native routines 0 to 3, a hook list, and a
// script callback that records its calls and returns m_scriptResult. A test plants a pattern or an
// escape word in program memory, sets registers through State(), runs one slice and checks the
// state left behind.
class SoundPatchTest : public SoundFixture
{
protected:
  SoundPatchTest()
  {
    for (uint32_t n = 0; n < 4; ++n)
      m_host.routines[n] = kRoutines[n];
    m_host.hooks = &m_hooks;
    m_host.user = this;
    // The lambda has no captures; it finds the fixture through the user pointer set just above.
    // The call is recorded before m_duringCall runs, so the record stands whatever that callback
    // does to the hooks.
    m_host.callScript = [](void* self, uint32_t routine, uint32_t escape) -> uint32_t
    {
      auto& t = *static_cast<SoundPatchTest*>(self);
      t.m_calls.push_back({routine, escape});
      if (t.m_duringCall)
        t.m_duringCall(t);
      return t.m_scriptResult;
    };
    m_board.SetEscapeHost(&m_host);
  }

  void PlacePattern(uint32_t n)
  {
    const SKISoundPattern& p = KISound_Patterns()[n];
    LoadProgram(p.address, std::vector<uint32_t>(p.words.begin(), p.words.end()));
  }

public:
  // The members from here on are public because a test's lambda reaches them through a
  // SoundPatchTest&, which protected access from the derived test class would not allow.
  static constexpr PFN_KISoundNative kRoutines[4] = {KISound_Routine0, KISound_Routine1, KISound_Routine2,
                                                      KISound_Routine3};
  SKISoundEscapeHost m_host;
  CKIDSPHookList m_hooks;
  uint32_t m_scriptResult = 0;
  std::vector<std::pair<uint32_t, uint32_t>> m_calls;
  void (*m_duringCall)(SoundPatchTest&) = nullptr;
};

TEST_F(SoundPatchTest, PatternTableIsBuiltOnceWithTheSixLoops)
{
  const auto patterns = KISound_Patterns();
  ASSERT_EQ(patterns.size(), 6u);
  // The same data pointer from a second call shows that the table is not rebuilt.
  EXPECT_EQ(patterns.data(), KISound_Patterns().data());
  const uint32_t addresses[] = {0x0021, 0x010D, 0x0123, 0x09F9, 0x0170, 0x0182};
  const size_t lengths[] = {4, 10, 7, 7, 1, 1};
  for (size_t n = 0; n < 6; ++n)
  {
    EXPECT_EQ(patterns[n].address, addresses[n]) << n;
    EXPECT_EQ(patterns[n].words.size(), lengths[n]) << n;
  }
}

TEST_F(SoundPatchTest, MatchingPatternsGetTheirEscapeWord)
{
  struct SCase
  {
    uint32_t pattern;
    bool allSix; // an instance's table rather than the embedded DSP's
    bool expectPatched;
  };
  const SCase cases[] = {
      {0, false, true}, {1, false, true}, {2, false, true}, {3, false, true},
      {4, false, false}, {5, false, false}, {4, true, true}, {5, true, true},
  };
  for (const SCase& c : cases)
  {
    // A pattern left over from the case before could be counted too, so each case starts from a
    // reset and expects a count of 0 or 1.
    m_dsp.ResetSoundDSP();
    PlacePattern(c.pattern);
    SKISoundEscapeHost host = m_host;
    if (c.allSix)
      host.routines[4] = host.routines[5] = KISound_Routine0; // any non-empty entry
    EXPECT_EQ(KISound_ApplyPatterns(m_dsp.Core(), host), c.expectPatched ? 1u : 0u) << c.pattern;
    const SKISoundPattern& p = KISound_Patterns()[c.pattern];
    const uint32_t word = m_dsp.Core().ReadProgramMemory(p.address);
    // A patched pattern has its first word replaced by 0x010000 plus its index, so pattern 3 gives
    // 0x010003. Patterns 4 and 5 keep their first word unless the host has an entry for them.
    EXPECT_EQ(word, c.expectPatched ? 0x010000u + c.pattern : p.words[0]) << c.pattern;
  }
}

TEST_F(SoundPatchTest, OneChangedWordLeavesThePatternAlone)
{
  PlacePattern(0);
  // Pattern 0 covers 0x0021 to 0x0024, so this flips one bit in its third word.
  State().pm[0x0023] ^= 1;
  PlacePattern(3);
  // External program memory starts at 0x0800 here, so index 0x1FF is address 0x09FF, the last of
  // pattern 3's seven words. A match must therefore compare the whole pattern.
  State().ext[0x1FF] ^= 0x10;
  EXPECT_EQ(KISound_ApplyPatterns(m_dsp.Core(), m_host), 0u);
  EXPECT_EQ(State().pm[0x0021], 0x3C1025u);
  EXPECT_EQ(State().ext[0x1F9], 0x149FFEu);
}

TEST_F(SoundPatchTest, Routine0ClearsTheBufferIn262Cycles)
{
  PlacePattern(0);
  KISound_ApplyPatterns(m_dsp.Core(), m_host);
  ASSERT_EQ(State().pm[0x0021], 0x010000u);
  std::fill(std::begin(State().dm), std::end(State().dm), 0x5555);
  State().cntr = 0x77;
  State().dag[0].base = 0x1234;
  State().pc = 0x0021;
  // The slice asks for one cycle, but an escape runs its routine whole and is charged for the loop
  // it stands for. PC then lands just past the four replaced words: 0x0021 + 4 = 0x0025.
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 262u);
  EXPECT_EQ(State().pc, 0x0025u);
  EXPECT_EQ(State().dag[0].i, 0x3902u);
  EXPECT_EQ(State().dag[0].base, 0x1234u) << "the base is not recomputed";
  EXPECT_EQ(State().cntr, 0x77u);
  EXPECT_EQ(State().countStackDepth, 0);
  EXPECT_EQ(State().dm[0x101], 0);
  EXPECT_EQ(State().dm[0x102], 0x5555) << "DM 0x3902 is past the buffer";
}

TEST_F(SoundPatchTest, Routine1RunsTheBodyCntrTimesAndPopsTheCount)
{
  State().cntr = 4;
  State().countStackDepth = 1;
  State().countStack[0] = 0x99;
  State().pm[0x010D] = 0x010001;
  State().pc = 0x010D;
  // One cycle plus nine per pass: 1 + 4 * 9 = 37. The count stack must then give back 0x99, as the
  // end of the replaced loop would.
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 37u);
  EXPECT_EQ(State().cntr, 0x99u);
  EXPECT_EQ(State().countStackDepth, 0);
  EXPECT_EQ(State().pc, 0x0117u);
}

TEST_F(SoundPatchTest, Routine2HalvesEachWordInFractionalMode)
{
  // The factor 0x4000 is one half in 1.15 format, and the product is truncated, not rounded: 3
  // becomes 1, and 0xFFFF (-1) stays 0xFFFF because -0.5 goes down to -1.
  const uint16_t in[] = {0x0003, 0xFFFF, 0x8000, 0x4000};
  const uint16_t out[] = {0x0001, 0xFFFF, 0xC000, 0x2000};
  State().dm[0x10E] = 0x4000;
  State().mstat = 0; // fractional
  // A 16-bit data word sits in bits 8 to 23 of an external memory word, hence the shift here and
  // the one back in the check.
  for (size_t k = 0; k < 256; ++k)
    State().ext[k] = uint32_t{in[k % 4]} << 8; // DM 0x0000 upward
  State().dag[0] = SADSPDag{0, 0, 0, 0, ADSP_CircularMask(0)};
  State().dag[1].m = 1; // M1: the write-back walks on
  State().bank.my0 = 0x1111;
  State().cntr = 5;
  State().pm[0x0123] = 0x010002;
  State().pc = 0x0123;
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1027u);
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(static_cast<uint16_t>(State().ext[k] >> 8), out[k % 4]) << k;
  EXPECT_EQ(State().bank.my0, 0x1111) << "MY0 is not written";
  EXPECT_EQ(State().cntr, 5u);
  EXPECT_EQ(State().astat & kAstatMV, 0u);
  EXPECT_EQ(State().pc, 0x012Au);
}

TEST_F(SoundPatchTest, Routine3WithNoCountRunsNothingButPops)
{
  State().cntr = 0;
  State().countStackDepth = 2;
  // With two counts stacked, the top one is at index 1; popping it leaves a depth of 1.
  State().countStack[1] = 0x42;
  State().bank.ar = 0x1234;
  State().ext[0x1F9] = 0x010003;
  State().pc = 0x09F9;
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1u);
  EXPECT_EQ(State().cntr, 0x42u);
  EXPECT_EQ(State().countStackDepth, 1);
  EXPECT_EQ(State().bank.ar, 0x1234);
  EXPECT_EQ(State().pc, 0x0A00u);
}

TEST_F(SoundPatchTest, EscapeWithoutARoutineCostsOneCycle)
{
  for (uint32_t word : {0x010004u, 0x010005u, 0x01FFFFu})
  {
    m_dsp.ResetSoundDSPRegisters();
    SADSPState before;
    State().pm[0] = word;
    // Taken after the word is planted, so only PC may differ. memcpy also carries any padding
    // bytes over, which the memcmp below would otherwise trip on.
    std::memcpy(&before, &State(), sizeof before);
    EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1u) << std::hex << word;
    before.pc = 1;
    EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0) << std::hex << word;
  }
}

TEST_F(SoundPatchTest, HookEscapesCallTheScriptAndMayRunTheReplacedWord)
{
  struct SCase
  {
    const char* what;
    uint32_t replaced;
    uint32_t result;
    int32_t ar;        // AR afterwards, or -1 when the routine's own work sets it
    uint32_t cycles;   // the slice's count
  };
  const SCase cases[] = {
      {"result 0 skips the replaced word", 0x22000F /* AR = AY1 + 1 */, 0, 0x0000, 1},
      {"result 1 runs it", 0x22000F, 1, 0x0008, 1},
      {"a built-in escape word runs its routine", 0x010001, 1, -1, 1 + 9 * 2},
  };
  uint32_t arIncrement = 0;
  ASSERT_TRUE(adspenc::Assemble("AR = AY1 + 1", &arIncrement, nullptr));
  for (const SCase& c : cases)
  {
    m_dsp.ResetSoundDSPRegisters();
    m_hooks.Clear();
    m_calls.clear();
    // 0x22000F in the table only marks the rows that want the assembled instruction; the word
    // actually hooked comes from the assembler.
    const uint32_t replaced = c.replaced == 0x22000F ? arIncrement : c.replaced;
    m_hooks.Add({0x010006, 0x3C0005, 0x0200, 0x1111}); // another hook first
    // Hooks are numbered from 6, so escape 0x010007 selects the second entry, index 1. The script
    // then receives that entry's routine, 0x2222, and the escape number 7.
    m_hooks.Add({0x010007, replaced, 0x0000, 0x2222});
    m_scriptResult = c.result;
    State().bank.ar = 0;
    State().bank.ay1 = 7;
    State().cntr = 2;
    State().pm[0] = 0x010007;
    EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), c.cycles) << c.what;
    ASSERT_EQ(m_calls.size(), 1u) << c.what;
    EXPECT_EQ(m_calls[0], std::make_pair(0x2222u, 7u)) << c.what;
    if (c.ar >= 0)
    {
      EXPECT_EQ(State().bank.ar, c.ar) << c.what;
    }
    else
    {
      // Routine 1 sets PC to the end of its own loop, 0x0117, even though the escape stood at
      // address 0.
      EXPECT_EQ(State().pc, 0x0117u) << c.what;
    }
  }
}

TEST_F(SoundPatchTest, HookNumberPastTheListDoesNothing)
{
  m_hooks.Add({0x010006, 0, 0, 1});
  m_scriptResult = 1;
  // Escape 7 means index 1, one past the end of a list with a single entry.
  State().pm[0] = 0x010007;
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1u);
  EXPECT_TRUE(m_calls.empty());
}

TEST_F(SoundPatchTest, HookReplacingItsOwnEscapeStopsAfterTheListSize)
{
  m_hooks.Add({0x010006, 0x010007, 0, 1});
  m_hooks.Add({0x010007, 0x010007, 0, 2}); // replaced by its own escape
  m_scriptResult = 1;
  State().pm[0] = 0x010006;
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1u);
  // The list size, 2, bounds the nesting: hook 6 runs, then hook 7, then hook 7 once more, and the
  // next replacement is not followed.
  EXPECT_EQ(m_calls.size(), 3u) << "the first hook and two levels of the second";
}

TEST_F(SoundPatchTest, ScriptMayChangeTheHookListDuringItsCall)
{
  // The entry is copied out and the lock released before the script runs, so a script that
  // adds a hook from inside its call neither deadlocks nor sees a torn entry.
  m_hooks.Add({0x010006, 0x000000, 0, 5});
  // Being free of captures, the lambda converts to the plain function pointer m_duringCall, so it
  // gets the fixture as its argument.
  m_duringCall = [](SoundPatchTest& t) { t.m_hooks.Add({0x010007, 0, 0, 6}); };
  m_scriptResult = 1;
  State().pm[0] = 0x010006;
  EXPECT_EQ(m_dsp.RunSoundDSPUntil(1), 1u);
  EXPECT_EQ(m_hooks.Size(), 2u);
}

TEST_F(SoundPatchTest, InstanceLoadsRecomputeTheBase)
{
  State().dag[0].l = 16;
  State().dag[0].mask = ADSP_CircularMask(16);
  State().dag[1].l = 8;
  State().dag[1].mask = ADSP_CircularMask(8);
  KISound_LoadI0(m_dsp.Core());
  KISound_LoadI1(m_dsp.Core());
  EXPECT_EQ(State().dag[0].i, 0x390u);
  EXPECT_EQ(State().dag[0].base, 0x390u);
  EXPECT_EQ(State().dag[1].i, 0x3BCu);
  // The base is the index with the buffer's low bits cleared: for length 8, 0x3BC loses its low
  // three bits and gives 0x3B8. Routine 0, by contrast, leaves the base as it was.
  EXPECT_EQ(State().dag[1].base, 0x3B8u);
}
} // namespace
