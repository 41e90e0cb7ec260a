// Jumps: forward chains threaded through their fields and resolved, backward jumps short or
// near, conditional jumps from flags and from jump states.
#include <cstring>
#include <string>

#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
// Fixture for tests of the jump and operand encoders. Unresolved forward jumps form a linked list
// inside the code itself: each 4-byte field holds the position of the previous field, and 0 ends
// the list, until patching replaces the links with distances.
class ScriptCcCodegen : public CcCodegenTest
{
protected:
  int32_t Field(int32_t position)
  {
    int32_t value = 0;
    // Copied bytewise because a field may start at any position, aligned or not.
    std::memcpy(&value, gCcTextSection->data + position, 4);
    return value;
  }
};

// The jump fields are at 1 and 7, and the target is 13. Distances count from the end of each
// field, so they become 13 - 5 = 8 and 13 - 11 = 2.
TEST_F(ScriptCcCodegen, ForwardChainsAreResolvedToTheirTarget)
{
  int32_t chain = CcGen_Jump(0);
  CcGen_EmitByte(0x90);
  chain = CcGen_Jump(chain);
  EXPECT_EQ(chain, 7);
  EXPECT_EQ(Field(7), 1) << "each field holds the previous one's position";
  CcGen_EmitOp(0x9090);
  CcGen_PatchChainHere(chain);
  ExpectCode("E9 08 00 00 00 90 E9 02 00 00 00 90 90", "both jumps land after the NOPs");

  gCcNoCode = 1;
  EXPECT_EQ(CcGen_Jump(5), 5) << "suppressed: the chain comes back unchanged";
  gCcNoCode = 0;
  ExpectCode("", "and nothing is written");
}

TEST_F(ScriptCcCodegen, BackwardJumpsShortOrNear)
{
  struct Case
  {
    int32_t padding;
    const char* bytes;
  };
  // A short jump is 2 bytes long and counts from its end: 126 bytes back is -128, the lowest 8-bit
  // value. With 127 the 5-byte form is needed, which makes the distance -(127 + 5) = -132, or 7C
  // FF FF FF.
  const Case kCases[] = {
      {0, "EB FE"},            // to itself
      {126, "EB 80"},          // -128 still fits
      {127, "E9 7C FF FF FF"}, // -129 does not
  };
  for (const Case& c : kCases)
  {
    const int32_t target = gCcCodePos;
    for (int32_t i = 0; i < c.padding; ++i)
      CcGen_EmitByte(0x90);
    TakeCode();
    CcGen_JumpTo(target);
    ExpectCode(c.bytes, std::to_string(c.padding) + " bytes back");
  }
  const int32_t ahead = gCcCodePos + 100;
  CcGen_JumpTo(ahead);
  ExpectCode("EB 62", "forward in range");
}

TEST_F(ScriptCcCodegen, ConditionalJumpsFromFlags)
{
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokLt);
  // The first argument inverts the condition: 0 jumps when less (JL), 1 when not less (JGE). The
  // second field holds 2, the position of the first.
  int32_t chain = CcGen_TestJump(0, 0);
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokLt);
  chain = CcGen_TestJump(1, chain);
  ExpectCode("0F 8C 00 00 00 00 0F 8D 02 00 00 00", "JL then JGE, chained");
  EXPECT_EQ(chain, 8);
  EXPECT_EQ(CcVal_Depth(), 0);

  // Backward conditional jumps for the switch dispatch.
  const int32_t target = gCcCodePos;
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokEq);
  CcGen_JumpToIfTrue(target);
  ExpectCode("74 FE", "short JE");
  // The 200 bytes put the target out of short range. The 6-byte JA ends 208 bytes after it, and
  // -208 is 30 FF FF FF.
  for (int32_t i = 0; i < 200; ++i)
    CcGen_EmitByte(0x90);
  TakeCode();
  CcVal_Set(&kCcIntType, kCcLocCmp, 0x97);
  CcGen_JumpToIfTrue(target);
  ExpectCode("0F 87 30 FF FF FF", "near JA");
  EXPECT_EQ(CcVal_Depth(), 0);
}

// A jump state is a chain whose jumps are already emitted, so testing it either links two chains
// or turns the state around with one more jump.
TEST_F(ScriptCcCodegen, ConditionalJumpsFromJumpStates)
{
  // A state whose polarity matches joins the chain without code.
  const int32_t own = CcGen_Jump(0); // field at 1
  CcGen_EmitByte(0x90);
  const int32_t outer = CcGen_Jump(0); // field at 7
  TakeCode();
  CcVal_Set(&kCcIntType, kCcLocJmp, own);
  const int32_t joined = CcGen_TestJump(0, outer);
  EXPECT_EQ(joined, own);
  EXPECT_EQ(Field(1), outer) << "the state's last field now leads to the chain";
  ExpectCode("", "no code");

  // The other polarity: a jump joins the chain and the state's own jumps land after it.
  CcVal_Set(&kCcIntType, kCcLocJmpInv, joined);
  const int32_t result = CcGen_TestJump(0, 0);
  ExpectCode("E9 00 00 00 00", "one unconditional jump");
  EXPECT_EQ(result, 12);
  // The new jump occupies 11 to 15, so both old jumps, whose fields end at 5 and 11, must lead to
  // 16.
  EXPECT_EQ(Field(1), 16 - 5) << "resolved after the new jump";
  EXPECT_EQ(Field(7), 16 - 11);
  EXPECT_EQ(CcVal_Depth(), 0);

  gCcNoCode = 1;
  // Even while code is suppressed the tested value has to be popped, or the stack would no longer
  // match the source.
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokLt);
  EXPECT_EQ(CcGen_TestJump(0, 3), 3);
  EXPECT_EQ(CcVal_Depth(), 0);
  gCcNoCode = 0;
}

TEST_F(ScriptCcCodegen, ModRmForms)
{
  SCcSym* global = CcSym_Push(CcTest_Token("g"), &kCcIntType, kCcLocGlobal, 0);
  // The first argument goes into the middle three bits of the ModRM byte: 2 with an absolute
  // address gives 15. A frame offset of 127 fits one byte, while -129 needs four.
  CcGen_EmitModRm(2, kCcLocGlobal, global, 0x10);
  CcGen_EmitModRm(1, kCcLocLocal, nullptr, 127);
  CcGen_EmitModRm(1, kCcLocLocal, nullptr, -129);
  CcGen_EmitModRm(7, kCcRegEdx | kCcLocLvalue, nullptr, 0);
  CcGen_EmitModRm(0, kCcLocConst, nullptr, 0x1234);
  ExpectCode("15 10 00 00 00 4D 7F 8D 7F FF FF FF 3A 05 34 12 00 00", "absolute, 8- and 32-bit frame, register");
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  EXPECT_EQ(gCcTextSection->reloc->dataOffset, sizeof(SCcReloc)) << "only the symbol's address is relocated";
}

TEST_F(ScriptCcCodegen, TextGrowsByDoublingAndReportsMemoryFull)
{
  for (int32_t i = 0; i < 1000; ++i)
    CcGen_EmitByte(i & 0xFF);
  EXPECT_EQ(gCcCodePos, 1000);
  EXPECT_EQ(gCcTextSection->data[999], 999 & 0xFF);
  EXPECT_GE(gCcTextSection->dataAllocated, 1000u);
  // Moving the position to the end of the buffer makes the next byte ask for more memory, and that
  // request is the one made to fail.
  gCcCodePos = int32_t(gCcTextSection->dataAllocated);
  TakeLog();
  FailAllocation(1);
  EXPECT_THROW(CcGen_EmitByte(0x90), SCcFatal);
  FailAllocation(0);
  EXPECT_NE(CcTest_LogText(TakeLog()).find("memory full"), std::string::npos);
  // The position was moved by hand, so it and the mark of the code already taken return to 0
  // together.
  gCcCodePos = 0;
  m_taken = 0;
}
} // namespace
