// The x87 environment and state images in their four layouts (operand size x mode): what
// FNSTENV and FNSAVE write, what FLDENV and FRSTOR take back, FRSTOR's TOP rotation and rounding,
// and the status word stores.
#include "host/script_vm/tests/vm_fpu_test_values.h"
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace
{

using namespace vmfputest;

// The image sits well clear of the test code, which is poked at address 0.
constexpr uint32_t kImage = 0x2000;

// One environment image and what survives a trip through it. The real-mode forms split each linear
// pointer: FIP 0x12345 becomes 0x2345, and its top digit goes to bits 12 to 15 of the next word,
// joined with the opcode as 0x11C0. They carry no selectors, so FCS and FDS come back as 0. The
// 16-bit protected form has selectors but no room for the opcode or the upper offset bits, so FOP
// comes back as 0 and FIP as 0x2345.
struct LayoutCase
{
  std::string_view name;
  uint32_t cr0;
  uint8_t vmFlag;
  bool wide;         ///< 32-bit operand size (no 0x66 prefix)
  uint32_t words[7]; ///< the image, 16-bit words for the narrow layouts
  uint32_t cycles;   ///< of FNSTENV: CR0.PE alone decides
  // What FLDENV takes back.
  uint32_t fip;
  uint16_t fcs;
  uint16_t fop;
  uint32_t fdp;
  uint16_t fds;
};

// CW 0x0A72, SW 0x3821, TW 0x5A5A, FIP 0x12345, FCS 0x0008, FOP 0x1C0, FDP 0x6789A, FDS 0x0010.
constexpr LayoutCase kLayouts[] = {
    {"16-bit real",
     0,
     0,
     false,
     {0x0A72, 0x3821, 0x5A5A, 0x2345, 0x11C0, 0x789A, 0x6000},
     67,
     0x12345,
     0,
     0x1C0,
     0x6789A,
     0},
    {"16-bit protected",
     1,
     0,
     false,
     {0x0A72, 0x3821, 0x5A5A, 0x2345, 0x0008, 0x789A, 0x0010},
     56,
     0x2345,
     8,
     0,
     0x789A,
     0x10},
    {"32-bit real",
     0,
     0,
     true,
     {0xFFFF0A72, 0xFFFF3821, 0xFFFF5A5A, 0xFFFF2345, 0x000011C0, 0xFFFF789A, 0x00006000},
     67,
     0x12345,
     0,
     0x1C0,
     0x6789A,
     0},
    {"32-bit protected",
     1,
     0,
     true,
     {0xFFFF0A72, 0xFFFF3821, 0xFFFF5A5A, 0x00012345, 0x01C00008, 0x0006789A, 0xFFFF0010},
     56,
     0x12345,
     8,
     0x1C0,
     0x6789A,
     0x10},
    {"32-bit virtual-8086: real layout, protected cycles",
     1,
     1,
     true,
     {0xFFFF0A72, 0xFFFF3821, 0xFFFF5A5A, 0xFFFF2345, 0x000011C0, 0xFFFF789A, 0x00006000},
     56,
     0x12345,
     0,
     0x1C0,
     0x6789A,
     0},
};

// The control word goes through VMFpu_SetControlWord so that the soft-float rounding follows it;
// 0x0A72 has RC 2, which is up. The status is written directly with IE set and ES clear although
// that control word leaves IE unmasked, which lets the tests see whether a load recomputes ES.
void SetUnit(SVMCpuState& s)
{
  VMFpu_SetControlWord(&s, 0x0A72);
  s.fpuStatus = 0x3821;
  s.fpuTag = 0x5A5A;
  s.fpuInstrPointer = 0x12345;
  s.fpuInstrSelector = 0x0008;
  s.fpuLastOpcode = 0x1C0;
  s.fpuDataPointer = 0x6789A;
  s.fpuDataSelector = 0x0010;
}

// Each field gets a value that differs from what the tables expect back, so a load that skipped a
// field would fail its check.
void Garble(SVMCpuState& s)
{
  VMFpu_SetControlWord(&s, 0x037F);
  s.fpuStatus = 0;
  s.fpuTag = 0xFFFF;
  s.fpuInstrPointer = 0xDEADBEEF;
  s.fpuInstrSelector = 0xAAAA;
  s.fpuLastOpcode = 0x7FF;
  s.fpuDataPointer = 0xCAFEF00D;
  s.fpuDataSelector = 0xBBBB;
}

/// Two instructions, each with 0x66 for the 16-bit layouts.
void Prepare(CVMFlatMemory& mem, const LayoutCase& c, std::string_view first, std::string_view second)
{
  mem.ResetState();
  SVMCpuState& s = mem.State();
  // Both instructions need the prefix: a 14-byte image read back in the 28-byte layout would take
  // each field after the first from the wrong offset.
  const std::string prefix = c.wide ? "" : "66 ";
  mem.Poke(0, VMTest_Hex(prefix + std::string(first) + " " + prefix + std::string(second)));
  s.cr[0] = c.cr0;
  s.flags[kVMFlag_VM] = c.vmFlag;
  s.regs[kVMReg_EAX] = kImage;
}

TEST(VmFpuState, EnvironmentLayouts)
{
  CVMFlatMemory mem(0x10000);
  for (const LayoutCase& c : kLayouts)
  {
    SCOPED_TRACE(c.name);
    Prepare(mem, c, "D9 30", "D9 20"); // fnstenv [eax]; fldenv [eax]
    SVMCpuState& s = mem.State();
    SetUnit(s);
    VMCpu_Step(&s);
    for (uint32_t k = 0; k < 7; ++k)
    {
      // Cleared for each word because the narrow layouts copy only two bytes, and the upper half
      // must be 0 to match the table. The copy relies on a little-endian host.
      uint32_t word = 0;
      std::memcpy(&word, mem.Base() + kImage + (c.wide ? 4 : 2) * k, c.wide ? 4 : 2);
      EXPECT_EQ(word, c.words[k]) << "word " << k;
    }
    // Setting the six mask bits turns 0x0A72 into 0x0A7F; RC and PC stay as they were.
    EXPECT_EQ(s.fpuControl, 0x0A7F) << "FNSTENV masks everything";
    EXPECT_EQ(s.cycles, c.cycles);
    Garble(s);
    VMCpu_Step(&s);
    EXPECT_EQ(s.fpuControl, 0x0A72);
    EXPECT_EQ(s.fpuEnv.roundingMode, kXFloatRound_Up);
    // Of the two loaded flags, PE is masked by 0x0A72 and IE is not, so 0x3821 becomes 0x38A1.
    EXPECT_EQ(s.fpuStatus, 0x3821 | 0x80) << "the loaded unmasked IE sets ES";
    EXPECT_EQ(s.fpuTag, 0x5A5A);
    EXPECT_EQ(s.fpuInstrPointer, c.fip);
    EXPECT_EQ(s.fpuInstrSelector, c.fcs);
    EXPECT_EQ(s.fpuLastOpcode, c.fop);
    EXPECT_EQ(s.fpuDataPointer, c.fdp);
    EXPECT_EQ(s.fpuDataSelector, c.fds);
    // The counter is not reset between the two steps, so the difference is the cost of FLDENV
    // alone. Virtual-8086 mode again counts as protected.
    EXPECT_EQ(s.cycles - c.cycles, c.cycles == 56 ? 34u : 44u);
  }
}

// Includes both kinds of NaN, an infinity and a negative zero, whose exact bits would show a
// conversion or a quietening on the way through memory.
const SXFloat80 kEight[8] = {kOne, kTwo, kThree, kFive, kQNaN, kSNaN, kInf, Ext(0x8000, 0)};

TEST(VmFpuState, SaveAndRestoreRoundTripsInEveryForm)
{
  CVMFlatMemory mem(0x10000);
  for (const LayoutCase& c : kLayouts)
  {
    SCOPED_TRACE(c.name);
    Prepare(mem, c, "DD 30", "DD 20"); // fnsave [eax]; frstor [eax]
    SVMCpuState& s = mem.State();
    SetUnit(s);
    // TOP 3 instead of SetUnit's 7, so that ST(0) is R3 and the register area starts in the middle
    // of the file.
    s.fpuStatus = static_cast<uint16_t>((s.fpuStatus & ~0x3800u) | (3u << 11)); // TOP 3
    for (uint32_t r = 0; r < 8; ++r)
      VMFpu_WriteReg(&s, r, kEight[r]);
    // This is 0x1821, with IE unmasked and ES clear. FLDENV would add 0x80 here; FRSTOR must give
    // back the same word.
    const uint16_t sw = s.fpuStatus;
    VMCpu_Step(&s);
    // FNSAVE ends as FNINIT does, keeping the selectors and registers.
    EXPECT_EQ(s.fpuControl, 0x037F);
    EXPECT_EQ(s.fpuStatus, 0);
    EXPECT_EQ(s.fpuTag, 0xFFFF);
    EXPECT_EQ(s.fpuInstrPointer, 0u);
    EXPECT_EQ(s.fpuLastOpcode, 0);
    EXPECT_EQ(s.fpuInstrSelector, 0x0008);
    EXPECT_EQ(s.fpuDataSelector, 0x0010);
    EXPECT_TRUE(VMFpu_ReadReg(&s, 0) == kOne);
    // Slot 0 holds ST(0) = R3, significand first.
    const uint32_t area = kImage + (c.wide ? 28 : 14);
    uint64_t signif = 0;
    uint16_t signExp = 0;
    std::memcpy(&signif, mem.Base() + area, 8);
    std::memcpy(&signExp, mem.Base() + area + 8, 2);
    EXPECT_EQ(signif, kFive.signif);
    EXPECT_EQ(signExp, kFive.signExp);
    // FNSAVE leaves the register contents in place, so they are wiped here; otherwise the final
    // comparison would pass without FRSTOR loading anything.
    for (uint32_t r = 0; r < 8; ++r)
      VMFpu_WriteReg(&s, r, kZero);
    Garble(s);
    VMCpu_Step(&s);
    EXPECT_EQ(s.fpuControl, 0x0A72);
    EXPECT_EQ(s.fpuStatus, sw) << "ES is not recomputed";
    // The stored tags deliberately disagree with the values: 0x5A5A gives R3 tag 1, zero, while it
    // holds 5. Tags rebuilt from the contents would fail here.
    EXPECT_EQ(s.fpuTag, 0x5A5A) << "tags as stored";
    EXPECT_EQ(s.fpuInstrPointer, c.fip);
    EXPECT_EQ(s.fpuInstrSelector, c.fcs);
    EXPECT_EQ(s.fpuLastOpcode, c.fop);
    EXPECT_EQ(s.fpuDataPointer, c.fdp);
    EXPECT_EQ(s.fpuDataSelector, c.fds);
    for (uint32_t r = 0; r < 8; ++r)
      EXPECT_TRUE(VMFpu_ReadReg(&s, r) == kEight[r]) << "R" << r;
  }
}

TEST(VmFpuState, FrstorRotatesByTheLoadedTopAndSetsRounding)
{
  // A 32-bit real-mode image whose SW has TOP 3 and CW RC 3 (toward zero), slots k = value k+1.
  CVMFlatMemory mem(0x10000);
  for (uint16_t rc = 0; rc < 4; ++rc)
  {
    mem.ResetState();
    SVMCpuState& s = mem.State();
    mem.Poke(0, VMTest_Hex("DD 20"));
    s.regs[kVMReg_EAX] = kImage;
    // 28 bytes of environment and eight 10-byte registers. CW is at 0, SW at 4 and TW at 8; TW
    // stays 0, which marks each register as valid.
    uint8_t image[108] = {};
    const uint32_t cw = 0x037Fu | (uint32_t{rc} << 10), sw = 3u << 11;
    std::memcpy(image, &cw, 2);
    std::memcpy(image + 4, &sw, 2);
    for (uint32_t k = 0; k < 8; ++k)
    {
      const SXFloat80 v = XFloat80_FromInt32(static_cast<int32_t>(k + 1));
      std::memcpy(image + 28 + 10 * k, &v.signif, 8);
      std::memcpy(image + 36 + 10 * k, &v.signExp, 2);
    }
    mem.Poke(kImage, image);
    VMCpu_Step(&s);
    constexpr uint8_t kExpected[4] = {kXFloatRound_NearestEven, kXFloatRound_Down, kXFloatRound_Up,
                                      kXFloatRound_TowardZero};
    EXPECT_EQ(s.fpuEnv.roundingMode, kExpected[rc]);
    // Slot k belongs in R((TOP + k) & 7). With TOP 3, slot 0 goes to R3, and slot 5, holding 6,
    // wraps round to R0.
    EXPECT_TRUE(VMFpu_ReadReg(&s, 3) == XFloat80_FromInt32(1)) << "slot 0 in R3";
    EXPECT_TRUE(VMFpu_ReadReg(&s, 0) == XFloat80_FromInt32(6)) << "slot 5 in R0";
    EXPECT_EQ(s.cycles, 44u);
  }
}

TEST(VmFpuState, FrstorOfAPendingFlagLeavesEsForTheNextStore)
{
  // PE set, ES clear, PM clear: FRSTOR keeps ES clear; the next FST m64 writes nothing, sets ES.
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0, VMTest_Hex("DD 20 DD 10"));
  s.regs[kVMReg_EAX] = kImage;
  uint8_t image[108] = {};
  // TOP 7 with only R7 tagged in use, so slot 0 of the image becomes ST(0) and the store has a
  // valid source.
  const uint16_t cw = 0x035F, sw = 0x0020 | (7u << 11), tw = 0x3FFF;
  std::memcpy(image, &cw, 2);
  std::memcpy(image + 4, &sw, 2);
  std::memcpy(image + 8, &tw, 2);
  std::memcpy(image + 28, &kOne.signif, 8);
  std::memcpy(image + 36, &kOne.signExp, 2);
  mem.Poke(kImage, image);
  VMCpu_Step(&s);
  EXPECT_EQ(s.fpuStatus, sw);
  VMCpu_Step(&s);
  EXPECT_EQ(s.fpuStatus & 0x80u, 0x80u);
  uint64_t stored = 0;
  std::memcpy(&stored, mem.Base() + kImage, 8);
  // The first eight bytes still hold CW at 0 and SW at 4. A completed store would have put the
  // double 1.0 there.
  EXPECT_EQ(stored, 0x035Full | (0x0020ull | (7ull << 11)) << 32) << "the image, not the value";
}

TEST(VmFpuState, PendingExceptionStopsFrstorButNotTheStores)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  mem.Poke(0, VMTest_Hex("DD 20 DF E0 DD 38 DD 30"));
  s.cr[0] = 0x20;
  // This address lies outside the 64 KB block, so the skipped FRSTOR has no image to load. Its
  // upper half also shows that FNSTSW AX changes only the low 16 bits.
  s.regs[kVMReg_EAX] = 0x12345678;
  LoadStack(s, 0x035F, 0x00A0, 1, kOne, kZero); // PE and ES; TOP 7
  const uint16_t sw = s.fpuStatus;
  // With CR0.NE set, the pending ES stops FRSTOR: EIP moves past its two bytes, but no cycles are
  // added and the status stays.
  VMCpu_Step(&s);
  EXPECT_EQ(s.eip, 2u);
  EXPECT_EQ(s.cycles, 0u);
  EXPECT_EQ(s.fpuStatus, sw);
  VMCpu_Step(&s); // fnstsw ax
  EXPECT_EQ(s.regs[kVMReg_EAX], 0x12340000u | sw);
  EXPECT_EQ(s.cycles, 3u);
  s.regs[kVMReg_EAX] = kImage;
  VMCpu_Step(&s); // fnstsw [eax]
  uint16_t stored = 0;
  std::memcpy(&stored, mem.Base() + kImage, 2);
  EXPECT_EQ(stored, sw);
  VMCpu_Step(&s); // fnsave [eax] clears ES through its re-initialisation
  EXPECT_EQ(s.fpuStatus, 0);
  // Two status stores at 3 cycles each, then FNSAVE at its real-mode cost of 67, since CR0 has PE
  // clear.
  EXPECT_EQ(s.cycles, 3u + 3u + 67u);
}

// Starts from a full stack, where a push would fault. FNSAVE must empty the tags so that eight
// FLD1 fit exactly, leaving all tags 0 again. The mask 0x7F covers the six exception flags and SF.
TEST(VmFpuState, EightLoadsAfterFnsaveRaiseNoStackFault)
{
  CVMFlatMemory mem(0x10000);
  SVMCpuState& s = mem.State();
  std::string code = "DD 30";
  for (int k = 0; k < 8; ++k)
    code += " D9 E8";
  mem.Poke(0, VMTest_Hex(code));
  s.regs[kVMReg_EAX] = kImage;
  LoadStack(s, 0x037F, 0, 2, kOne, kTwo);
  s.fpuTag = 0; // every register in use
  for (int k = 0; k < 9; ++k)
    VMCpu_Step(&s);
  EXPECT_EQ(s.fpuStatus & 0x7Fu, 0u);
  EXPECT_EQ(s.fpuTag, 0u);
}

} // namespace
