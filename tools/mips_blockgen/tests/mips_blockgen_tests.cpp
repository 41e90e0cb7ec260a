// The generator's readers and refusals: run lists and images come from outside.
#include "tools/mips_blockgen/mips_blockgen.h"

#include "machine_ki/cpu/mips_hot_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace
{
struct SRunListCase
{
  const char* name;
  const char* text;
  bool ok;
  size_t runs;
};

constexpr SRunListCase kRunListCases[] = {
    {"two runs, comments and blank lines", "# runs\n1000 4\n\n  1010 2 # tail\n", true, 2},
    {"CR line ends", "1000 4\r\n", true, 1},
    {"empty list", "", true, 0},
    {"misaligned offset", "1002 4\n", false, 0},
    {"zero words", "1000 0\n", false, 0},
    {"too many words", "1000 100000\n", false, 0},
    {"offset past 32 bits", "100000000 2\n", false, 0},
    {"trailing junk", "1000 4 x\n", false, 0},
    {"missing length", "1000\n", false, 0},
    {"not a number", "zz 4\n", false, 0},
};

TEST(MipsBlockGen, RunListsAreChecked)
{
  for (const SRunListCase& c : kRunListCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SBlockRun> runs;
    std::string error;
    EXPECT_EQ(BlockGen_ParseRuns(c.text, runs, error), c.ok);
    if (c.ok)
      EXPECT_EQ(runs.size(), c.runs);
    else
      EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

SBlockImage ImageOf(std::initializer_list<uint32_t> words, uint32_t base)
{
  SBlockImage image;
  image.base = base;
  image.bytes.resize(words.size() * 4);
  std::memcpy(image.bytes.data(), words.begin(), image.bytes.size());
  return image;
}

TEST(MipsBlockGen, RunsOutsideTheImageOrWithExceptionsAreRefused)
{
  SBlockImage image = ImageOf({0x24080001, 0x24090002, 0x0000000C, 0x03E00008, 0}, 0x1000);
  struct SCase
  {
    const char* name;
    SBlockRun run;
    bool ok;
  } const cases[] = {
      {"inside", {0x1000, 2}, true},           {"before the image", {0xFFC, 2}, false},
      {"past the end", {0x1008, 4}, false},    {"far past the end", {0xFFFFFFFC, 2}, false},
      {"holds a syscall", {0x1004, 2}, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string source, error;
    EXPECT_EQ(BlockGen_Emit(image, {c.run}, "kBlocks", source, error), c.ok) << error;
  }
  // A block goes on past a conditional branch whose delay slot is register-only, and past
  // nothing else: a run list that goes on past a jump, or past a branch whose slot needs its
  // handler, is refused.
  struct SBranchCase
  {
    const char* name;
    uint32_t branch, slot;
    bool ok;
  } const branches[] = {
      {"bne, addiu in the slot", 0x14400002, 0x24420001, true},
      {"bgezall, addiu in the slot", 0x04530002, 0x24420001, true},
      {"j", 0x08000400, 0x24420001, false},
      {"jr", 0x03E00008, 0x24420001, false},
      {"bc1t", 0x45010002, 0x24420001, false},
      {"bne, lw in the slot", 0x14400002, 0x8C430000, false},
  };
  for (const SBranchCase& c : branches)
  {
    SCOPED_TRACE(c.name);
    SBlockImage code = ImageOf({0x24420001, c.branch, c.slot, 0x24420001, 0x03E00008, 0}, 0x1000);
    std::string source, error;
    EXPECT_EQ(BlockGen_Emit(code, {{0x1000, 6}}, "kBlocks", source, error), c.ok) << error;
  }
}

// Runs grow through the code the program ran after them, past conditional branches whose slot
// is register-only, and stop at everything a block cannot go on past.
TEST(MipsBlockGen, RunsGoOnThroughTheCodeThatRanAfterThem)
{
  constexpr uint32_t kAddiu = 0x24420001, kBnel = 0x54400002, kBeq = 0x10400002, kJ = 0x08000400,
                     kLw = 0x8C430000, kMtc0Status = 0x40826000, kSyscall = 0x0000000C, kJr = 0x03E00008;
  struct SCase
  {
    const char* name;
    std::array<uint32_t, 7> code; ///< at `base`
    std::vector<SBlockRun> runs, extended;
    uint32_t maxWords = kBlockGenMaxExtendedWords;
    uint32_t base = 0x1000;
  } const cases[] = {
      {"a likely branch not taken when decoded: its slot and the run after it join",
       {kAddiu, kBnel, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 2}, {0x100C, 4}},
       {{0x1000, 7}, {0x100C, 4}}},
      {"the code after the slot never ran: the run ends on the branch and its slot",
       {kAddiu, kBnel, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 2}},
       {{0x1000, 3}}},
      {"a branch and its slot, then the code that ran after them",
       {kAddiu, kBeq, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x100C, 4}},
       {{0x1000, 7}, {0x100C, 4}}},
      {"a run cut short by a word decoded before it, through two more runs",
       {kAddiu, kAddiu, kBeq, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 1}, {0x1004, 3}, {0x1010, 3}},
       {{0x1000, 7}, {0x1004, 6}, {0x1010, 3}}},
      {"into the middle of a run that ran", {kAddiu, kBeq, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x1008, 5}}, {{0x1000, 7}, {0x1008, 5}}},
      {"a jump stops it", {kAddiu, kJ, kAddiu, kAddiu, kAddiu, kJr, 0}, {{0x1000, 3}, {0x100C, 4}},
       {{0x1000, 3}, {0x100C, 4}}},
      {"a slot that needs its handler stops it", {kAddiu, kBeq, kLw, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x100C, 4}}, {{0x1000, 3}, {0x100C, 4}}},
      {"a word that ends the interpreter's runs stops it", {kAddiu, kAddiu, kMtc0Status, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x100C, 4}}, {{0x1000, 3}, {0x100C, 4}}},
      {"a syscall ahead stops it; its one-word run is dropped", {kAddiu, kBeq, kAddiu, kSyscall, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x100C, 1}, {0x1010, 3}}, {{0x1000, 3}, {0x1010, 3}}},
      {"a one-word run that cannot go on is dropped", {kAddiu, kAddiu, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1014, 1}}, {}},
      {"no run grows past the limit", {kAddiu, kBeq, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1000, 3}, {0x100C, 4}}, {{0x1000, 3}, {0x100C, 4}}, 6},
      {"at the end of the image", {kAddiu, kAddiu, kAddiu, kAddiu, kAddiu, kAddiu, kBnel}, {{0x1018, 1}}, {}},
      {"not into the next page", {kAddiu, kBeq, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1FF4, 3}, {0x2000, 4}}, {{0x1FF4, 3}, {0x2000, 4}}, kBlockGenMaxExtendedWords, 0x1FF4},
      {"a slot in the next page is not joined", {kAddiu, kBnel, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1FF8, 2}, {0x2004, 4}}, {{0x1FF8, 2}, {0x2004, 4}}, kBlockGenMaxExtendedWords, 0x1FF8},
      {"up to the end of a page", {kAddiu, kBeq, kAddiu, kAddiu, kAddiu, kJr, 0},
       {{0x1FE4, 3}, {0x1FF0, 4}}, {{0x1FE4, 7}, {0x1FF0, 4}}, kBlockGenMaxExtendedWords, 0x1FE4},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SBlockImage image;
    image.base = c.base;
    image.bytes.resize(sizeof c.code);
    std::memcpy(image.bytes.data(), c.code.data(), sizeof c.code);
    std::vector<SBlockRun> runs = c.runs;
    BlockGen_ExtendRuns(image, runs, c.maxWords);
    ASSERT_EQ(runs.size(), c.extended.size());
    for (size_t i = 0; i < runs.size(); ++i)
    {
      EXPECT_EQ(runs[i].offset, c.extended[i].offset) << i;
      EXPECT_EQ(runs[i].words, c.extended[i].words) << i;
    }
  }
}

// The table lists each block with its code, length and offset, and ends with a null entry.
TEST(MipsBlockGen, EmitsOneFunctionPerRunAndTheTable)
{
  SBlockImage image = ImageOf({0x3C088000, 0x35080010, 0x03E00008, 0}, 0x2000);
  std::string source, error;
  ASSERT_TRUE(BlockGen_Emit(image, {{0x2000, 4}, {0x2008, 2}}, "kB", source, error)) << error;
  EXPECT_NE(source.find("void kB_0(CMIPSCpu& cpu, uint32_t)"), std::string::npos);
  EXPECT_NE(source.find("void kB_1(CMIPSCpu& cpu, uint32_t)"), std::string::npos);
  EXPECT_NE(source.find("{kB_1, kB_1_code, 2u, 0x2008u}"), std::string::npos);
  EXPECT_NE(source.find("{nullptr, nullptr, 0, 0}"), std::string::npos);
  // lui is folded into a constant.
  EXPECT_NE(source.find("s.gpr[8] = 0xFFFFFFFF80000000ull;"), std::string::npos);
}

// A branch into the middle of a run (a loop back into its own run, or a branch into another) gets
// a run from the target, since the interpreter enters the decoded run there; other final branches
// add nothing.
TEST(MipsBlockGen, BranchesIntoTheMiddleOfARunGetARunFromTheirTarget)
{
  constexpr uint32_t kNop = 0, kAddiu = 0x24420001; // addiu v0, v0, 1
  struct SCase
  {
    const char* name;
    uint32_t branch; ///< the word before the run's delay slot (word 4 of 6)
    std::vector<SBlockRun> added;
  } const cases[] = {
      {"bne back to word 2", 0x1440FFFD, {{0x1008, 4}}},
      {"beql back to word 1", 0x5040FFFC, {{0x1004, 5}}},
      {"bgez (REGIMM) back to word 3", 0x0441FFFE, {{0x100C, 3}}},
      {"a branch to itself", 0x1000FFFF, {{0x1010, 2}}},
      {"back to the first word", 0x1440FFFB, {}},
      {"before the run", 0x1440FFF0, {}},
      {"forward past the run", 0x14400004, {}},
      {"onto the delay slot", 0x14400000, {}},
      {"j (absolute target)", 0x08000402, {}},
      {"jr", 0x03E00008, {}},
      {"no branch", kAddiu, {}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SBlockImage image = ImageOf({kAddiu, kAddiu, kAddiu, kAddiu, c.branch, kNop}, 0x1000);
    std::vector<SBlockRun> runs = {{0x1000, 6}};
    BlockGen_AddBranchEntries(image, runs);
    ASSERT_EQ(runs.size(), 1 + c.added.size());
    for (size_t i = 0; i < c.added.size(); ++i)
    {
      EXPECT_EQ(runs[1 + i].offset, c.added[i].offset);
      EXPECT_EQ(runs[1 + i].words, c.added[i].words);
    }
  }
  // A branch into the middle of another run gets a run from there to that run's end, also from
  // a run that is only the branch and its delay slot.
  struct SIntoAnother
  {
    std::vector<SBlockRun> runs;
    SBlockRun added;
  } const intoAnother[] = {
      {{{0x1000, 3}, {0x100C, 5}}, {0x1010, 4}},
      {{{0x1004, 2}, {0x100C, 5}}, {0x1010, 4}},
  };
  for (const SIntoAnother& c : intoAnother)
  {
    SBlockImage image = ImageOf({kAddiu, 0x14400002, kNop, kAddiu, kAddiu, kAddiu, 0x03E00008, kNop}, 0x1000);
    std::vector<SBlockRun> runs = c.runs;
    BlockGen_AddBranchEntries(image, runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].offset, c.added.offset);
    EXPECT_EQ(runs[2].words, c.added.words);
  }
  // A listed run is not added twice, and a run outside the image is left alone.
  SBlockImage image = ImageOf({kAddiu, kAddiu, kAddiu, kAddiu, 0x1440FFFD, kNop}, 0x1000);
  std::vector<SBlockRun> runs = {{0x1000, 6}, {0x1008, 4}, {0x2000, 6}};
  BlockGen_AddBranchEntries(image, runs);
  EXPECT_EQ(runs.size(), 3u);
}

// A block calls the processor's inline handler by name for the frequent instructions; each name
// must be the handler the interpreter's dispatch gives that word, or the block would run another
// instruction.
TEST(MipsBlockGen, HandlersCalledByNameAreTheInterpretersOwn)
{
#define MIPS_HOT_FORM_NAME(name, touchesMemory) {"mips::Op_" #name "(cpu, ", mips::Op_##name},
  const std::pair<std::string, MIPSHandler> named[] = {MIPS_HOT_FORMS(MIPS_HOT_FORM_NAME)};
#undef MIPS_HOT_FORM_NAME
  std::vector<uint32_t> words;
  for (uint32_t op = 2; op < 64; ++op)
    words.push_back(op << 26 | 0x00A40010); // rs 5, rt 4, offset 16
  for (uint32_t funct = 0; funct < 64; ++funct)
    words.push_back(0x00A41800 | 2 << 6 | funct); // rs 5, rt 4, rd 3, sa 2
  for (uint32_t rt = 0; rt < 32; ++rt)
    words.push_back(1u << 26 | 5u << 21 | rt << 16 | 0x10);
  // COP1: the moves (rt 4, fs 3), bc1 with every sense, likely bit and a nonzero cc, and every
  // funct of the s, d, w and l formats (ft 4, fs 3, fd 2).
  for (uint32_t rs : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u})
    words.push_back(17u << 26 | rs << 21 | 4u << 16 | 3u << 11);
  for (uint32_t rt = 0; rt < 32; ++rt)
    words.push_back(17u << 26 | 8u << 21 | rt << 16 | 0x10);
  for (uint32_t fmt : {16u, 17u, 20u, 21u})
    for (uint32_t funct = 0; funct < 64; ++funct)
      words.push_back(17u << 26 | fmt << 21 | 4u << 16 | 3u << 11 | 2u << 6 | funct);
  // A COP1 word's handler is the group's, whatever it runs; its form is the interpreter's
  // choice of body, so a named COP1 body must be the form the decoder gives the word.
#define MIPS_COP1_FORM_NAME(name, touches) std::string("mips::Op_" #name "(cpu, "),
  const std::string cop1Named[] = {MIPS_COP1_FORMS(MIPS_COP1_FORM_NAME)};
#undef MIPS_COP1_FORM_NAME
  std::set<uint32_t> cop1FormsCalled;
  uint32_t calledByName = 0;
  for (uint32_t w : words)
  {
    if (w >> 26 == 0 && ((w & 63) == 12 || (w & 63) == 13))
      continue; // syscall and break never go into a block
    SCOPED_TRACE(w);
    SBlockImage image = ImageOf({w, 0x24420001}, 0x1000);
    std::string source, error;
    ASSERT_TRUE(BlockGen_Emit(image, {{0x1000, 2}}, "kB", source, error)) << error;
    for (const auto& [call, handler] : named)
      if (source.find(call) != std::string::npos)
      {
        EXPECT_EQ(handler, mips::DecodeHandler(w)) << call;
        ++calledByName;
      }
    for (uint32_t form = 0; form < mips::kCop1Forms; ++form)
      if (source.find(cop1Named[form]) != std::string::npos)
      {
        EXPECT_EQ(mips::DecodeForm(w), mips::kHotForms + form) << cop1Named[form];
        cop1FormsCalled.insert(form);
      }
  }
  EXPECT_GE(calledByName, 30u);
  EXPECT_EQ(cop1FormsCalled.size(), mips::kCop1Forms);
}

// A block runs COP1 arithmetic through the arithmetic table of the current register model; for
// every COP1 word it does so for, that must run what the group handler runs, in both models.
TEST(MipsBlockGen, Cop1ArithmeticThroughItsTableRunsAsTheGroupHandler)
{
  auto cpuA = std::make_unique<CMIPSCpu>(), cpuB = std::make_unique<CMIPSCpu>();
  uint32_t viaTable = 0;
  for (uint32_t rs = 0; rs < 32; ++rs)
    for (uint32_t funct = 0; funct < 64; ++funct)
    {
      const uint32_t w = 17u << 26 | rs << 21 | 4u << 16 | 3u << 11 | 2u << 6 | funct;
      SCOPED_TRACE(w);
      SBlockImage image = ImageOf({w, 0x24420001}, 0x1000);
      std::string source, error;
      ASSERT_TRUE(BlockGen_Emit(image, {{0x1000, 2}}, "kB", source, error)) << error;
      if (source.find("kCop1ArithTables[") == std::string::npos)
        continue;
      ++viaTable;
      const std::string call = "[" + std::to_string(rs & 1) + "][" + std::to_string(funct) + "](cpu, ";
      EXPECT_NE(source.find(call), std::string::npos);
      for (bool fr : {false, true})
      {
        for (CMIPSCpu* cpu : {cpuA.get(), cpuB.get()})
        {
          cpu->ResetMIPS();
          for (uint32_t r = 0; r < 32; ++r)
            cpu->state.fpr[r] = 0x3FF0000000000000ull + r * 0x0001000000000000ull + r * 0x10001u;
          cpu->state.cop0[mips::kCop0Status] = fr ? mips::kStatusFR : 0;
        }
        mips::Op_Cop1(*cpuA, w);
        mips::kCop1ArithTables[fr][rs & 1][funct](*cpuB, w);
        EXPECT_EQ(std::memcmp(&cpuA->state, &cpuB->state, sizeof(SMIPSState)), 0) << (fr ? "FR set" : "FR clear");
      }
    }
  EXPECT_GE(viaTable, 4u * 64u);
}

// A decode-cache file from outside: a stored head's run length is trusted only where the stored
// run holds all of it, and runs holding syscall or break are left to the interpreter.
class CCacheFile
{
public:
  CCacheFile(uint64_t magic = 0xFA57A55BC6969696ull)
  {
    Put(&magic, 8);
    Put32(3);
    Put32(0x240000);
  }
  /// One stored run of (opcode, flags, run) words from word index `first`.
  void Run(uint32_t first, const std::vector<std::array<uint32_t, 3>>& words)
  {
    uint16_t count = static_cast<uint16_t>(words.size());
    Put(&count, 2);
    Put32(first);
    for (const auto& w : words)
      for (uint32_t v : w)
        Put32(v);
  }
  std::vector<uint8_t> bytes;

private:
  void Put(const void* p, size_t n)
  {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void Put32(uint32_t v) { Put(&v, 4); }
};

constexpr uint32_t kHead = 0x003;     // decoded, run head
constexpr uint32_t kFollower = 0x001; // decoded
constexpr uint32_t kNop = 0, kSyscall = 0x0000000C;

TEST(MipsBlockGen, RunsComeFromTheDecodeCacheFileHeads)
{
  CCacheFile f;
  f.Run(0x400, {{kNop, kHead, 3}, {kNop, kFollower, 0x400}, {kNop, kFollower, 0x400}, // taken
                {kNop, kHead, 2}, {kSyscall, kFollower, 0x403},                        // syscall
                {kNop, kHead, 1},                                                     // one word
                {kNop, kHead, 9}, {kNop, kFollower, 0x406}});                         // past the stored run
  f.Run(0x800, {{kNop, kHead, 2}, {kNop, kFollower, 0x800}});
  std::vector<SBlockRun> runs;
  std::string error;
  ASSERT_TRUE(BlockGen_RunsFromCodeCache(f.bytes, runs, error)) << error;
  // A one-word run is taken too: the generator may lengthen it (BlockGen_ExtendRuns).
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].offset, 0x1000u);
  EXPECT_EQ(runs[0].words, 3u);
  EXPECT_EQ(runs[1].offset, 0x1014u);
  EXPECT_EQ(runs[1].words, 1u);
  EXPECT_EQ(runs[2].offset, 0x2000u);
  EXPECT_EQ(runs[2].words, 2u);
}

TEST(MipsBlockGen, UnusableDecodeCacheFilesAreRefused)
{
  CCacheFile wrongMagic(1);
  CCacheFile intoRom;
  intoRom.Run(0x880000 / 4 - 1, {{kNop, kHead, 2}, {kNop, kFollower, 0}});
  CCacheFile runFieldOutside;
  runFieldOutside.Run(0x400, {{kNop, kHead, 0x240000}});
  std::vector<uint8_t> shortHeader(10, 0);
  for (const std::vector<uint8_t>* file : {&wrongMagic.bytes, &intoRom.bytes, &runFieldOutside.bytes, &shortHeader})
  {
    std::vector<SBlockRun> runs;
    std::string error;
    EXPECT_FALSE(BlockGen_RunsFromCodeCache(*file, runs, error));
    EXPECT_FALSE(error.empty());
  }
}
} // namespace
