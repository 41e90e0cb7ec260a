// The slice loop's fast forms (operands kept in the decode records) against the reference step.
// Each snippet runs inside a three-pass LOOP, so its second and third passes run from records;
// registers, flags, memory and EIP must equal the step-by-step run under every budget, including
// budgets that end a slice inside a run of fast records, and the cycles spent must be the same.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr uint32_t kOrigin = 0x100;
constexpr uint32_t kMemory = 0x4000;

struct FastCase
{
  std::string_view name;
  std::string_view body; // runs three times; leaves ECX alone
  bool protectedMode = false;
  bool codeSegment16 = false;
  bool numericError = false; // CR0.NE: an unmasked x87 exception holds the next instruction back
};

const FastCase kFastCases[] = {
    {"mov both directions, register and memory", "89 D8 89 43 04 8B 53 00 8B 44 B3 08 89 C8"},
    {"moves by operand shape: registers both ways, [base + disp] and [index * scale + disp], movzx byte [base + disp]",
     "8B C3 89 DA 8B FA 8B 43 10 8B 14 8D 00 20 00 00 89 53 20 83 C6 04 89 96 00 20 00 00 89 04 8D 40 20 00 00 "
     "0F B6 43 05 89 44 8B 60 8B 04 4D 00 20 00 00 89 14 CD 00 21 00 00 8B 96 00 20 00 00 0F B6 53 06"},
    {"moves by operand shape: the stack segment, an override, and the shapes without their own form",
     "83 C6 04 8B 44 8B 08 8B 45 04 89 44 24 F8 8B 44 24 F8 64 8B 43 08 64 89 14 8D 00 21 00 00 "
     "8B 15 00 20 00 00 0F B6 C3 0F B6 04 8D 00 20 00 00 0F B6 7C 4D 03 89 7C 8B 70 "
     "89 C7 64 0F B6 96 00 20 00 00 89 54 8B 80"},
    {"movzx from a byte register, low and high bytes, beside movsx and movzx word",
     "0F B6 C9 0F B6 C3 0F B6 D7 0F B6 F4 0F B6 FA 0F B6 C0 0F BE D3 0F B7 F0 0F BE C7 0F B6 EC 89 54 8B 40 89 7C 8B 60"},
    {"alu loads by operand shape: add, adc and xor from [base + disp], xor from [index * scale + disp], and the "
     "shapes without their own form",
     "03 44 24 08 13 54 24 0C 9C 03 43 10 13 93 00 01 00 00 9C 33 04 8D 00 20 00 00 33 14 4D 00 21 00 00 "
     "33 75 04 89 44 8B 40 89 54 8B 60 33 7C 8B 08 64 33 43 08 64 33 04 8D 00 20 00 00 2B 43 04 "
     "03 05 00 20 00 00 13 C2 33 F2 9C 89 74 8B 70"},
    {"alu r/m, r: the eight operations on registers", "01 D8 09 D0 11 F0 19 F8 21 D0 29 F0 31 D8 39 F8"},
    {"alu r/m, r: the eight operations on memory", "01 03 09 13 11 33 19 3B 21 53 04 29 73 08 31 43 0C 39 3B"},
    {"alu r, r/m on memory and registers", "03 03 0B 13 13 33 1B 3B 23 53 04 2B 73 08 33 43 0C 3B 3B 03 C2"},
    {"group 83 and 81, every operation", "83 C0 7F 83 CA 80 83 D6 01 83 DF 01 83 E0 F0 83 EA 05 83 F6 FF 83 FF 00 "
                                         "81 03 78 56 34 12 81 7B 04 00 00 00 80 83 2B 01 81 C2 FF FF FF 7F"},
    {"alu eax, imm32, every operation", "05 FF FF FF 7F 0D 00 01 00 00 15 01 00 00 00 1D 00 00 00 80 "
                                        "25 F0 F0 F0 F0 2D 05 00 00 00 35 FF FF FF FF 3D 00 00 00 80"},
    {"imul by an immediate, overflowing or not", "69 C0 03 00 00 00 69 13 00 00 01 00 6B F2 FF 6B 7B 04 80 "
                                                 "6B C2 02 69 C7 FF FF FF 7F"},
    {"test keeps AF", "85 C3 85 03 85 D2"},
    {"group F7: test, not, neg, mul and imul on registers and memory, beside the divides",
     "BD 01 00 00 00 F7 DD F7 C2 00 00 00 80 9C F7 03 01 00 00 00 9C F7 D6 F7 54 8B 04 F7 DE F7 5C 8B 20 "
     "F7 E2 9C F7 63 0C F7 EF 89 44 8B 40 89 54 8B 60 F7 6B 10 F7 73 14 F7 C8 31 ED F7 DD 9C BD 00 00 00 80 F7 DD 9C"},
    {"test r/m8 by an immediate with the high bytes, and imul r, r/m",
     "F6 C4 80 9C F6 03 0F 9C F6 C3 00 9C F6 D3 0F AF C2 0F AF 53 04 0F AF F6 0F AF 7B 08 9C"},
    {"lea forms", "8D 04 1E 8D 44 24 F8 8D 15 44 33 22 11 8D 34 75 00 01 00 00 8D 7C 9E FE"},
    {"mov immediates", "B8 78 56 34 12 BA 01 00 00 80 BF FF FF FF FF C7 C6 11 22 33 44 C7 43 08 55 66 77 88"},
    {"inc and dec", "40 43 48 4B 42 4A 47 4F 4F"},
    {"push and pop", "50 53 56 58 5B 5E 54 5C"},
    {"conditional jumps both ways, short and near",
     "39 D8 74 01 40 75 01 43 0F 84 01 00 00 00 42 0F 85 01 00 00 00 46 39 F8 7C 01 90 7F 01 90 72 00"},
    {"jumps", "EB 01 90 E9 01 00 00 00 90 40"},
    {"register alu forms with the jump after them: each operation, taken or not, short and near",
     "01 D8 72 01 40 09 D0 75 01 43 11 F0 0F 82 01 00 00 00 42 19 F8 0F 83 01 00 00 00 46 "
     "21 D0 74 01 40 29 F0 7C 01 43 31 D8 7A 01 42 39 F8 7F 01 46 03 C2 70 01 40 2B D8 73 01 43"},
    {"group 81/83 and eax, imm32 with the jump after them",
     "83 C0 7F 70 01 40 83 FA 05 7E 01 43 81 E6 F0 F0 F0 F0 79 01 42 83 D7 01 72 01 46 "
     "3D 00 00 00 80 0F 8C 01 00 00 00 40 2D 05 00 00 00 0F 87 01 00 00 00 43 83 DA FF 76 01 40"},
    {"test by an immediate with the jump after it, AF cleared",
     "BD 01 00 00 00 F7 DD F7 C5 0F 00 00 00 75 01 40 9C F7 C2 00 00 00 80 0F 84 01 00 00 00 43 9C "
     "F7 C7 00 00 00 80 78 01 42 9C"},
    {"test, inc and dec with the jump after them", "85 C3 75 01 40 85 D2 0F 88 01 00 00 00 43 "
                                                   "48 79 01 42 4F 0F 85 01 00 00 00 46 47 7B 01 40"},
    {"test r8 by an immediate with the jump after it, high bytes, AF cleared",
     "F6 C1 02 74 01 40 9C F6 C4 80 75 01 43 9C F6 C3 01 0F 84 01 00 00 00 42 9C F6 C7 FF 78 01 46 9C "
     "B6 C0 F6 C6 80 79 01 47 9C"},
    {"a pair too long for one record and a jump after a memory form",
     "81 C2 11 22 33 44 0F 85 01 00 00 00 40 3B 03 75 01 43 83 3B 00 74 01 42"},
    {"call and return", "E8 02 00 00 00 EB 01 C3 40"},
    {"group FF: inc, dec and push of r/m", "FF C0 FF CA FF 03 FF 4B 04 FF 33 5E FF 74 24 FC 58"},
    {"group FF: jump and call through a register", "E8 00 00 00 00 5A 83 C2 08 FF D2 EB 01 C3 90 "
                                                   "E8 00 00 00 00 5A 83 C2 06 FF E2 90"},
    {"group FF: call through memory", "E8 00 00 00 00 5A 83 C2 0A 89 13 FF 13 EB 01 C3 90"},
    {"byte moves with the high bytes", "88 E3 88 63 01 8A 3B 8A C7 8A 63 02 88 C4"},
    {"movzx and movsx", "0F B6 C7 0F B7 03 0F BE 43 03 0F BF C3 0F B6 F4 0F BE 7B 05"},
    {"shifts by immediate, one and CL, counts of 0 included",
     "C1 E0 03 C1 E8 00 C1 3B 1F D1 E2 D3 E0 D1 03 C1 D0 05 C1 6B 04 00 D3 FA C1 CF 21"},
    {"shifts by one write OF, SAL is SHL, rotates by one and CL", "D1 E8 9C D1 F8 9C D1 E0 C1 F0 03 9C D1 DA D1 CB D3 E3 "
                                                                   "D1 7B 04 D3 63 08 D3 C6 9C"},
    {"shld and shrd by immediate and CL, registers and memory, counts of 0 included",
     "0F A4 D8 05 0F AC 13 07 0F A5 C2 0F AD 43 04 0F A4 F7 00 0F AC 3B 20 0F AC C6 1F"},
    {"stack segment by default, overrides", "8B 45 04 89 45 08 8B 04 24 64 8B 03 3E 8B 45 00 26 01 43 04"},
    {"operands at the end of memory", "8B 05 FC 3F 00 00 8B 15 FE 3F 00 00 89 05 FE 3F 00 00 83 05 FD 3F 00 00 01"},
    {"prefixed forms keep their handlers", "66 89 03 66 89 C2 67 8B 07 66 01 D8"},
    {"protected mode refuses push and pop", "50 40 58 43", true},
    {"a 16-bit code segment reads the same bytes its own way", "01 D8 89 07 8B 47 02 83 C0 05 40", false, true},
    // x87 records: the escape's entry runs inside a run of fast records.
    {"x87 memory loads, arithmetic and stores: double, single, integer and extended",
     "DB E3 DD 03 DC 4B 08 D8 43 10 DA 4B 14 DE 73 18 DD 5B 20 DB 43 28 DF 7B 30 D9 43 38 D9 5B 3C "
     "DB 6B 40 DB 7B 50 DD 43 08 D8 0B DC 73 18 DD 53 58 DF 53 60 DB 5B 64"},
    {"x87 register moves and popping arithmetic",
     "DB E3 D9 E8 D9 EB D9 C9 D9 C1 DE C9 D9 C0 DE C1 D9 EE DE E9 D9 E9 DE F1 DD D1 DD D9 D9 E0 D9 E1 "
     "D8 C0 DC C9 D8 F1 DC E1 DD D8"},
    {"x87 compares into the status word, AX and the flags, and the conditional moves",
     "DB E3 DD 03 DD 43 08 D8 D1 DF E0 9E DE D9 DF E0 D9 E8 D9 EE DB F1 DA C1 DB D1 DF E9 DD D8 "
     "D9 E4 D9 E5 DF E0 DD 03 DC 5B 08 DF E0 DD D8"},
    {"x87 stack overflow and underflow, masked",
     "D9 E8 D9 E8 D9 E8 D9 E8 D9 E8 D9 E8 D9 E8 D9 E8 D9 E8 DE C9 D9 C9 DD D8 DD D8 DD D8 DD D8 DD D8 "
     "DD D8 DD D8 DD D8 DD D8 DD 5B 20 D9 C9"},
    {"x87 addressing: SIB, the stack segment and overrides",
     "DB E3 DD 04 24 DD 45 08 64 DD 03 DD 44 B3 08 26 DD 5C 24 F8 DD 5D 10 64 DD 5B 40 DD 1C B3"},
    {"x87 control, environment and state images, the 16-bit image through its handler",
     "DB E3 C7 43 70 7F 0F 00 00 D9 6B 70 D9 EB D9 7B 74 D9 73 40 DB E2 D9 63 40 DD 75 40 DD 65 40 "
     "66 D9 73 40 DF E0 DD D8"},
    {"x87 square root, rounding, remainder, scaling and transcendentals",
     "DB E3 DD 03 D9 FA D9 FC D9 E8 D9 C9 D9 F8 D9 F5 D9 FE D9 FF D9 F2 D9 F3 D9 F4 D9 FD D9 F1 D9 F0 "
     "D9 D0 DD C0 D9 F6 D9 F7 D9 E8 D9 FB DD D8 DD D8 DD D8"},
    {"x87 under a pending unmasked exception, and the forms that skip the check",
     "DB E3 C7 43 70 7B 03 00 00 D9 6B 70 D9 E8 D9 EE DE F9 D9 E8 DD 03 DF E0 D9 7B 74 DB E2 D9 E8 DD D8",
     false, false, true},
    {"x87 register arithmetic, every member of D8 and DE, and the DD exchange alias",
     "DB E3 DD 03 DD 43 08 D9 E8 D9 EB D8 C1 D8 CA D8 D3 D8 DB D9 E8 D8 E2 D8 EB D8 F1 D8 FA D9 EE D9 E8 D9 EB "
     "DE C1 DE CA DE E3 DE EA DE F3 DD CA DE FA DD D2 DD DA DD D8 DD D8"},
    {"x87 register forms off their quiet road: empty operands, an unmasked precision flag",
     "DB E3 D8 C1 DE C9 D9 C9 D9 C2 DD D3 DD DB D9 E8 C7 43 70 5F 03 00 00 D9 6B 70 D9 E8 D9 EB DE F9 D9 C9 "
     "D9 C1 D8 C9 DE C1 DD D1 DD D9 D9 EE D8 F1 DE F9 DD D8"},
    {"x87 register forms between integer forms, which count cycles in the run",
     "DB E3 D9 E8 D9 EE 40 D9 C9 43 D8 C1 89 C2 DE C9 01 D8 D9 C0 42 DD D9 83 C0 01 DD D1 4A DD 5B 20"},
    {"x87 entries beside the in-line forms: DE D8+i and DF E0+i other than FCOMPP and FNSTSW AX",
     "DB E3 D9 E8 D9 EE D9 E8 DE D8 DE DA DE DF DF E1 DF E7 DF E0 DE D9 DF E0 DD D8"},
    {"x87 double arithmetic from memory, every member of DC, the double and single loads and stores on an empty "
     "stack, with overrides, and a prefixed load through its handler after them",
     "DB E3 C7 43 70 00 00 00 00 C7 43 74 00 00 F0 3F C7 43 78 00 00 00 00 C7 43 7C 00 00 04 40 "
     "D9 EB DC 63 70 DC 6B 78 DC 73 78 DC 7B 70 DD 5B 60 "
     "DD 03 DC 43 08 DC 4B 10 DC 63 28 DC 6B 30 DC 73 38 DC 7B 40 DC 53 18 DC 5B 20 DD 53 48 DD 5B 50 "
     "64 DD 03 D9 43 04 DC 44 24 08 DC 3C B3 DD 5C 24 F8 26 DD 13 DD 1B DD 1B D9 43 0C DD 5B 58 66 DD 03 DD 1B"},
    {"sahf alone and with the jump after it, from AH (taken on some passes only) and from the status word",
     "88 CC 9E 72 01 40 88 CC 9E 0F 82 01 00 00 00 43 B4 D5 9E 9C 72 01 40 B4 00 9E 74 01 43 "
     "B4 41 9E 0F 86 01 00 00 00 42 B4 04 9E 7A 01 46 B4 80 9E 90 9C "
     "DB E3 D9 E8 D9 EE DE D9 DF E0 9E 76 01 40 D9 EE D9 E8 DE D9 DF E0 9E 0F 87 01 00 00 00 43 9E 9E 73 01 42 9C"},
    {"x87 empty entries with a memory operand: ModRM, SIB and displacements are all skipped",
     "DB E3 D9 8C 24 00 01 00 00 D9 48 10 DF 4B 04 D9 0D 01 00 00 00 D9 E8 DD D8"},
    {"x87 records in protected mode", "DB E3 DD 03 D9 E8 DE C9 DD 5B 20 D9 73 40", true},
    {"x87 bytes under a 16-bit code segment", "DB E3 DD 07 D9 E8 DE C1 DD 1F D9 77 40", false, true},
};

// mov ecx, 3; L: body; loop L; hlt
std::vector<uint8_t> Program(const FastCase& c)
{
  std::vector<uint8_t> code = VMTest_Hex("B9 03 00 00 00");
  const std::vector<uint8_t> body = VMTest_Hex(c.body);
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(0xE2);
  code.push_back(static_cast<uint8_t>(-static_cast<int>(body.size() + 2)));
  code.push_back(0xF4);
  return code;
}

void Prepare(CVMFlatMemory& mem, const FastCase& c)
{
  SVMCpuState& s = mem.State();
  mem.Poke(kOrigin, Program(c));
  for (uint32_t a = 0x2000; a < 0x2100; a += 4)
    mem.Poke32(a, a * 0x9E3779B9u);
  const uint32_t regs[8] = {0x80000001u, 0, 0x7FFFFFFFu, 0x2000, 0x3F00, 0x2040, 2, 0xFFFFFFF0u};
  for (uint32_t r = 0; r < 8; ++r)
    if (r != kVMReg_ECX)
      s.regs[r] = regs[r];
  VMCpu_SetFlagsFromImage(&s, 0x0895); // CF PF AF SF OF set
  s.seg[kVMSeg_SS].base = 0x40;
  s.seg[kVMSeg_FS].base = 0x80;
  if (c.protectedMode)
    s.cr[0] |= 1;
  if (c.codeSegment16)
    s.seg[kVMSeg_CS].defaultSize32 = 0;
  if (c.numericError)
    s.cr[0] |= 0x20;
  s.eip = kOrigin;
}

SVMTestSnapshot RunCase(const FastCase& c, uint32_t budget, bool step)
{
  auto mem = std::make_unique<CVMFlatMemory>(kMemory);
  Prepare(*mem, c);
  VMTest_RunTo(*mem, kOrigin + static_cast<uint32_t>(Program(c).size()), budget, step);
  return VMTest_Take(*mem);
}

// Slices of at most maxSteps instructions under an ample budget; *steps gets their sum.
SVMTestSnapshot RunCaseBySteps(const FastCase& c, uint32_t maxSteps, uint32_t* steps)
{
  auto mem = std::make_unique<CVMFlatMemory>(kMemory);
  Prepare(*mem, c);
  SVMCpuState& s = mem->State();
  const uint32_t end = kOrigin + static_cast<uint32_t>(Program(c).size());
  *steps = 0;
  for (int guard = 0; guard < 100000 && s.eip != end; ++guard)
  {
    s.cycles = 0;
    s.budget = 0x100000u;
    const uint32_t ran = VMCpu_RunSlice(&s, maxSteps);
    EXPECT_LE(ran, maxSteps);
    *steps += ran;
  }
  return VMTest_Take(*mem);
}

// Cycles up to the HLT: step by step, counting the steps, and then one slice of that many steps.
uint32_t CyclesToHalt(const FastCase& c, bool step, uint32_t* steps)
{
  auto mem = std::make_unique<CVMFlatMemory>(kMemory);
  Prepare(*mem, c);
  SVMCpuState& s = mem->State();
  s.cycles = 0;
  s.budget = 0xF0000000u;
  const uint32_t halt = kOrigin + static_cast<uint32_t>(Program(c).size()) - 1;
  if (step)
    for (*steps = 0; s.eip != halt && *steps < 100000; ++*steps)
      VMCpu_Step(&s);
  else
    EXPECT_EQ(VMCpu_RunSlice(&s, *steps), *steps);
  EXPECT_EQ(s.eip, halt);
  return s.cycles;
}

TEST(VmCpuFastForms, EveryFormEqualsTheReferenceOnRevisits)
{
  for (const FastCase& c : kFastCases)
  {
    SCOPED_TRACE(std::string(c.name));
    const SVMTestSnapshot reference = RunCase(c, 1, true);
    EXPECT_EQ(reference.eip, kOrigin + Program(c).size()) << "the reference did not reach its HLT";
    for (uint32_t budget : {1u, 2u, 3u, 5u, 9u, 17u, 64u, 0x100000u})
    {
      SCOPED_TRACE(budget);
      EXPECT_TRUE(RunCase(c, budget, false) == reference);
    }
    // Step limits that end a slice between two instructions of one record pair, or not.
    uint32_t referenceSteps = 0;
    RunCaseBySteps(c, 1, &referenceSteps);
    for (uint32_t maxSteps : {2u, 3u, 4u, 7u})
    {
      SCOPED_TRACE(maxSteps);
      uint32_t steps = 0;
      EXPECT_TRUE(RunCaseBySteps(c, maxSteps, &steps) == reference);
      EXPECT_EQ(steps, referenceSteps);
    }
    // A refusal ends the slice, so only the runs without one can be counted in a single slice.
    if (c.protectedMode)
      continue;
    uint32_t steps = 0;
    const uint32_t cycles = CyclesToHalt(c, true, &steps);
    EXPECT_EQ(CyclesToHalt(c, false, &steps), cycles);
  }
}

// Straight-line records hand over to the next one without testing the page: a record that ends
// at the page end or crosses it must still leave the run for the next page's records. Records
// at the page start are made first, so a run that wrapped to them or read past the page's
// records would meet them.
TEST(VmCpuFastForms, StraightLineCodeRunsOnAcrossThePageEnd)
{
  struct Row
  {
    std::string_view name;
    uint32_t origin;
  };
  const Row rows[] = {
      {"a record ends on the page end", 0xFEC},
      {"a record crosses the page end", 0xFE8},
      {"the first record crosses the page end", 0xFFE},
  };
  // mov ecx, 3; L: add eax, k (eight times, k differing); xor eax, edx; loop L; hlt
  std::vector<uint8_t> code = VMTest_Hex("B9 03 00 00 00");
  for (uint32_t k = 1; k <= 8; ++k)
  {
    const std::vector<uint8_t> add = {0x05, static_cast<uint8_t>(k * 0x11), 0, static_cast<uint8_t>(k), 0};
    code.insert(code.end(), add.begin(), add.end());
  }
  code.insert(code.end(), {0x31, 0xD0, 0xE2, static_cast<uint8_t>(-(8 * 5 + 4)), 0xF4});
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.name));
    const auto run = [&](uint32_t budget, bool step) {
      auto mem = std::make_unique<CVMFlatMemory>(kMemory);
      // 0: mov edx, 0x5A5A5A5A (30 times, over the first 150 bytes); jmp origin
      std::vector<uint8_t> start;
      for (uint32_t i = 0; i < 30; ++i)
        start.insert(start.end(), {0xBA, 0x5A, 0x5A, 0x5A, 0x5A});
      const uint32_t rel = row.origin - static_cast<uint32_t>(start.size() + 5);
      start.insert(start.end(), {0xE9, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), 0, 0});
      mem->Poke(0, start);
      mem->Poke(row.origin, code);
      mem->State().eip = 0;
      VMTest_RunTo(*mem, row.origin + static_cast<uint32_t>(code.size()), budget, step);
      return VMTest_Take(*mem);
    };
    const SVMTestSnapshot reference = run(1, true);
    for (uint32_t budget : {1u, 5u, 9u, 0x100000u})
    {
      SCOPED_TRACE(budget);
      EXPECT_TRUE(run(budget, false) == reference);
    }
  }
}

// The run skips the step limit test only while its budget must end it first (every fast form
// costs at least 2 cycles): a limit nearer than that still ends the slice exactly.
TEST(VmCpuFastForms, ASliceStopsAtWhicheverOfBudgetAndStepLimitComesFirst)
{
  struct Row
  {
    uint32_t budget;
    uint32_t maxSteps;
    uint32_t steps; // each MOV costs 2 cycles
  };
  const Row rows[] = {
      {100, 52, 50}, {100, 51, 50}, {100, 50, 50}, {100, 49, 49}, {100, 20, 20}, {7, 100, 4}, {8, 3, 3},
  };
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < 200; ++i)
    code.insert(code.end(), {0xB8, static_cast<uint8_t>(i), 0, 0, 0}); // mov eax, i
  code.push_back(0xF4);
  CVMFlatMemory mem(kMemory);
  mem.Poke(kOrigin, code);
  SVMCpuState& s = mem.State();
  // The first pass decodes every record; the rows then run from them.
  VMTest_RunTo(mem, kOrigin + static_cast<uint32_t>(code.size()), 0x100000, false);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "budget " << row.budget << ", step limit " << row.maxSteps);
    s.eip = kOrigin;
    s.cycles = 0;
    s.budget = row.budget;
    EXPECT_EQ(VMCpu_RunSlice(&s, row.maxSteps), row.steps);
    EXPECT_EQ(s.eip, kOrigin + 5 * row.steps);
    EXPECT_EQ(s.regs[kVMReg_EAX], row.steps - 1);
  }
}

// x87 instructions that take no cycles (an empty escape entry, and any instruction a pending
// unmasked exception holds back) still count against the step limit.
TEST(VmCpuFastForms, X87InstructionsWithoutCyclesStillMeetTheStepLimit)
{
  struct Row
  {
    std::string_view name;
    uint8_t escape, modrm;
    bool pending;
  };
  const Row rows[] = {
      {"an empty entry", 0xDF, 0xD8, false},
      {"a load held back", 0xD9, 0xE8, true},
      {"an in-line register form held back", 0xD8, 0xC1, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.name));
    std::vector<uint8_t> code;
    for (uint32_t i = 0; i < 200; ++i)
      code.insert(code.end(), {row.escape, row.modrm});
    code.push_back(0xF4);
    CVMFlatMemory mem(kMemory);
    mem.Poke(kOrigin, code);
    SVMCpuState& s = mem.State();
    if (row.pending)
    {
      s.cr[0] |= 0x20; // CR0.NE
      s.fpuStatus |= 0x0081; // IE and ES, with IM clear
      s.fpuControl = 0x037E;
    }
    // The first pass decodes every record; the slices then run from them.
    VMTest_RunTo(mem, kOrigin + static_cast<uint32_t>(code.size()), 0x100000, false);
    for (uint32_t budget : {100u, 0x100000u})
    {
      SCOPED_TRACE(budget);
      s.eip = kOrigin;
      s.cycles = 0;
      s.budget = budget;
      EXPECT_EQ(VMCpu_RunSlice(&s, 60), 60u);
      EXPECT_EQ(s.eip, kOrigin + 2 * 60);
    }
  }
}

// Double-precision x87 arithmetic rounds on the host's own SSE2 where that gives the soft-float's
// answer: a host thread left in another rounding mode must not reach the results, neither on the
// step path nor in a run of fast records (which probes the host's mode once for the whole run).
TEST(VmCpuFastForms, X87DoubleArithmeticIgnoresTheHostRoundingMode)
{
  // Under PC 2: 1/pi, times log2(e), plus 1, products, a difference, and pi times the stored
  // result from memory, each inexact.
  const FastCase c{"x87 inexact double arithmetic",
                   "DB E3 C7 43 70 7F 02 00 00 D9 6B 70 D9 E8 D9 EB D8 F9 D9 EA D8 C9 D8 C2 DE C9 DE E9 "
                   "DD 5B 20 D9 EB DC 4B 20 DD 5B 28"};
  const SVMTestSnapshot nearest = RunCase(c, 0x100000u, false);
  EXPECT_TRUE(RunCase(c, 1, true) == nearest);
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
  {
    SCOPED_TRACE(mode);
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(mode), 0);
    const SVMTestSnapshot fast = RunCase(c, 0x100000u, false), step = RunCase(c, 1, true);
    std::fesetround(saved);
    EXPECT_TRUE(fast == nearest);
    EXPECT_TRUE(step == nearest);
  }
}

// A function called again on the same memory returns through records to the host address: the
// call ends with its result each time.
TEST(VmCpuFastForms, ARepeatedCallEndsAtTheHostAddress)
{
  CVMFlatMemory mem(kMemory);
  mem.Poke(kOrigin, VMTest_Hex("8B 44 24 04 03 44 24 08 C3")); // mov eax, [esp+4]; add eax, [esp+8]; ret
  for (uint32_t call = 1; call <= 3; ++call)
  {
    SCOPED_TRACE(call);
    const uint32_t args[2] = {call, 0x100};
    bool finished = false;
    EXPECT_EQ(VMTest_CallFunction(mem, kOrigin, args, 4, &finished), call + 0x100);
    EXPECT_TRUE(finished);
  }
}

// An indirect call that reaches the host address runs the service from its record, every time.
TEST(VmCpuFastForms, AnIndirectCallToTheHostAddressRunsTheService)
{
  VMTest_InstallFakeServices();
  CVMFlatMemory mem(kMemory);
  // push 5 (b); push 7 (a); push 0 (P); push 0 (service 0: a + b); mov eax, -1; call eax;
  // add esp, 16; ret
  mem.Poke(kOrigin, VMTest_Hex("6A 05 6A 07 6A 00 6A 00 B8 FF FF FF FF FF D0 83 C4 10 C3"));
  for (uint32_t call = 1; call <= 3; ++call)
  {
    SCOPED_TRACE(call);
    bool finished = false;
    EXPECT_EQ(VMTest_CallFunction(mem, kOrigin, {}, 4, &finished), 12u);
    EXPECT_TRUE(finished);
  }
}

} // namespace
