// The value stack and register allocation: the bytes each load, store and spill writes, the
// flags flush before pushes, 64-bit values in two registers, floating constants placed in data,
// and the stack's bounds.
#include <cstring>
#include <functional>
#include <string>

#include "host/script_compiler/tests/cc_codegen_test_util.h"

namespace
{
class ScriptCcValueStack : public CcCodegenTest
{
protected:
  std::string Log() { return CcTest_LogText(TakeLog()); }
  SCcSym* GlobalInt(const char* name)
  {
    const SCcType type = CcTest_Basic(kCcTypeInt);
    return CcSym_Push(CcTest_Token(name), &type, kCcLocGlobal, 0);
  }
};

struct SGolden
{
  const char* what;
  // Kept as a function so that a row's code is written inside the loop, right before its check,
  // and not while the table is built.
  std::function<void()> build;
  const char* bytes;
};

TEST_F(ScriptCcValueStack, LoadsByKindAndWidth)
{
  const int32_t u = kCcTypeUnsigned;
  // Offsets from EBP take one byte from -128 to 127 and four outside it, so -200 becomes 38 FF FF
  // FF and +128 becomes 80 00 00 00. Narrow integers are widened while loading, 0F BE with the
  // sign and 0F B6 with zeros. A comparison first puts 0 in the register and then sets its low
  // byte; the 0 comes from a mov, since xor would change the flags that are still to be read. The
  // comparison's constant is the second byte of the set instruction, as 0x97 shows.
  const SGolden kCases[] = {
      {"float lvalue", [&] { PushLocal(kCcTypeFloat, -8); CcVal_ToReg(kCcRcFloat); }, "D9 45 F8"},
      {"double lvalue", [&] { PushLocal(kCcTypeDouble, -8); CcVal_ToReg(kCcRcFloat); }, "DD 45 F8"},
      {"long double lvalue", [&] { PushLocal(kCcTypeLDouble, -12); CcVal_ToReg(kCcRcFloat); }, "DB 6D F4"},
      {"signed char", [&] { PushLocal(kCcTypeByte, -1); CcVal_ToReg(kCcRcInt); }, "0F BE 45 FF"},
      {"unsigned char", [&] { PushLocal(kCcTypeByte | u, -1); CcVal_ToReg(kCcRcInt); }, "0F B6 45 FF"},
      {"_Bool", [&] { PushLocal(kCcTypeBool, -1); CcVal_ToReg(kCcRcInt); }, "0F BE 45 FF"},
      {"short", [&] { PushLocal(kCcTypeShort, -2); CcVal_ToReg(kCcRcInt); }, "0F BF 45 FE"},
      {"unsigned short", [&] { PushLocal(kCcTypeShort | u, -2); CcVal_ToReg(kCcRcInt); }, "0F B7 45 FE"},
      {"const volatile int", [&] { PushLocal(kCcTypeInt | kCcTypeConst | kCcTypeVolatile, -4); CcVal_ToReg(kCcRcInt); },
       "8B 45 FC"},
      {"long", [&] { PushLocal(kCcTypeInt | kCcTypeLong, -4); CcVal_ToReg(kCcRcInt); }, "8B 45 FC"},
      {"pointer", [&] { PushLocal(kCcTypePtr, 8); CcVal_ToReg(kCcRcInt); }, "8B 45 08"},
      {"int at -128 (8-bit offset)", [&] { PushLocal(kCcTypeInt, -128); CcVal_ToReg(kCcRcInt); }, "8B 45 80"},
      {"int at -200 (32-bit offset)", [&] { PushLocal(kCcTypeInt, -200); CcVal_ToReg(kCcRcInt); },
       "8B 85 38 FF FF FF"},
      {"int at +128", [&] { PushLocal(kCcTypeInt, 128); CcVal_ToReg(kCcRcInt); }, "8B 85 80 00 00 00"},
      {"into ECX", [&] { PushLocal(kCcTypeInt, -4); CcVal_ToReg(kCcRcEcx); }, "8B 4D FC"},
      {"into EDX", [&] { PushLocal(kCcTypeInt, -4); CcVal_ToReg(kCcRcEdx); }, "8B 55 FC"},
      {"constant", [&] { CcVal_PushInt(200); CcVal_ToReg(kCcRcInt); }, "B8 C8 00 00 00"},
      {"negative constant into EDX", [&] { CcVal_PushInt(-1); CcVal_ToReg(kCcRcEdx); }, "BA FF FF FF FF"},
      {"frame address", [&] { CcVal_Set(&kCcIntType, kCcLocLocal, -8); CcVal_ToReg(kCcRcInt); }, "8D 45 F8"},
      {"frame address, far", [&] { CcVal_Set(&kCcIntType, kCcLocLocal, -300); CcVal_ToReg(kCcRcEcx); },
       "8D 8D D4 FE FF FF"},
      {"frame address 0", [&] { CcVal_Set(&kCcIntType, kCcLocLocal, 0); CcVal_ToReg(kCcRcEcx); }, "89 E9"},
      {"comparison", [&] { CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokLt); CcVal_ToReg(kCcRcInt); },
       "B8 00 00 00 00 0F 9C C0"},
      {"comparison into EDX", [&] { CcVal_Set(&kCcIntType, kCcLocCmp, 0x97); CcVal_ToReg(kCcRcEdx); },
       "BA 00 00 00 00 0F 97 C2"},
      {"register to register", [&] { PushRegister(kCcTypeInt, kCcRegEcx); CcVal_ToReg(kCcRcEax); }, "89 C8"},
      {"EDX to ECX", [&] { PushRegister(kCcTypeInt, kCcRegEdx); CcVal_ToReg(kCcRcEcx); }, "89 D1"},
      {"already in a register of the class", [&] { PushRegister(kCcTypeInt, kCcRegEdx); CcVal_ToReg(kCcRcInt); }, ""},
      {"memory at ECX", [&] { PushRegister(kCcTypeInt, kCcRegEcx); gCcValueTop->location |= kCcLocLvalue;
                              CcVal_ToReg(kCcRcInt); },
       "8B 01"},
      {"spilled address, int", [&] { CcVal_Set(&kCcIntType, kCcLocLLocal | kCcLocLvalue, -12); CcVal_ToReg(kCcRcInt); },
       "8B 45 F4 8B 00"},
      {"spilled address, float", [&] { const SCcType f = CcTest_Basic(kCcTypeFloat);
                                      CcVal_Set(&f, kCcLocLLocal | kCcLocLvalue, -12); CcVal_ToReg(kCcRcFloat); },
       "8B 45 F4 D9 00"},
      {"spilled address, unsigned char", [&] { const SCcType c = CcTest_Basic(kCcTypeByte | u);
                                              // CcVal_LvalueBits carries the byte width and the
                                              // sign into the location, so the second load is the
                                              // zero-extending 0F B6. ECX serves for the address
                                              // and then for the result.
                                              CcVal_Set(&c, kCcLocLLocal | CcVal_LvalueBits(c.word), -12);
                                              CcVal_ToReg(kCcRcEcx); },
       "8B 4D F4 0F B6 09"},
  };
  for (const SGolden& c : kCases)
  {
    c.build();
    ExpectCode(c.bytes, c.what);
    EXPECT_EQ(CcVal_Depth(), 1) << c.what;
    // Frees the registers, so the next row starts with EAX again.
    CcVal_Reset();
  }
}

TEST_F(ScriptCcValueStack, LoadOfAGlobalCarriesAnAbsoluteRelocation)
{
  SCcSym* global = GlobalInt("counter");
  CcVal_PushSymbol(&kCcIntType, global);
  // The 8 is an offset from the symbol and ends up in the instruction's address field, where the
  // relocation adds the symbol's address to it.
  gCcValueTop->constant.i = 8;
  gCcValueTop->location |= kCcLocLvalue;
  CcVal_ToReg(kCcRcInt);
  CcVal_PushSymbol(&kCcIntType, global);
  CcVal_ToReg(kCcRcInt);
  ExpectCode("8B 05 08 00 00 00 B9 00 00 00 00", "lvalue, then the address");
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  const auto* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  ASSERT_EQ(gCcTextSection->reloc->dataOffset, 2 * sizeof(SCcReloc));
  // The first instruction is 8B 05 plus four address bytes, so its field starts at 2; the second
  // begins at 6 with one opcode byte, which puts its field at 7.
  EXPECT_EQ(relocs[0].r_offset, 2u);
  // An ELF r_info holds the symbol index above the low eight bits, and the type 1 there is
  // R_386_32, an absolute address.
  EXPECT_EQ(relocs[0].r_info, (uint32_t(global->value) << 8) | 1);
  EXPECT_EQ(relocs[1].r_offset, 7u);
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, JumpStateBecomesZeroOrOne)
{
  struct Case
  {
    uint16_t kind;
    const char* bytes;
  };
  // The jump ends at 5 and skips 7 bytes to 12, where the value for the taken case is loaded. The
  // path that falls through loads the other value at 5 and passes over the second load with EB 05,
  // to 17, the end.
  const Case kCases[] = {
      {kCcLocJmp, "E9 07 00 00 00 B8 00 00 00 00 EB 05 B8 01 00 00 00"},
      {kCcLocJmpInv, "E9 07 00 00 00 B8 01 00 00 00 EB 05 B8 00 00 00 00"},
  };
  for (const Case& c : kCases)
  {
    // The code position and the mark of what was already checked go back together, so each row
    // writes from 0 and its chain has the same value.
    gCcCodePos = 0;
    m_taken = 0;
    // The chain is the place of the jump's four-byte field, right after the E9 opcode at 0; the
    // load to a register fills that field in.
    const int32_t chain = CcGen_Jump(0);
    EXPECT_EQ(chain, 1);
    CcVal_Set(&kCcIntType, c.kind, chain);
    CcVal_ToReg(kCcRcInt);
    ExpectCode(c.bytes, c.kind == kCcLocJmp ? "taken gives 1" : "taken gives 0");
    CcVal_Reset();
  }
}

TEST_F(ScriptCcValueStack, StoresByWidth)
{
  SCcSym* global = GlobalInt("stored");
  // float and double are stored without popping ST0. The x87 can store 80 bits only with a pop, so
  // the long double row first pushes a copy with D9 C0, and ST0 still holds the value afterwards.
  // The 66 prefix narrows a store to 16 bits, and the zeros in the global's row are left for its
  // relocation.
  const SGolden kCases[] = {
      {"float", [&] { PushLocal(kCcTypeFloat, -8); CcGen_Store(kCcRegSt0, gCcValueTop); }, "D9 55 F8"},
      {"double", [&] { PushLocal(kCcTypeDouble, -8); CcGen_Store(kCcRegSt0, gCcValueTop); }, "DD 55 F8"},
      {"long double", [&] { PushLocal(kCcTypeLDouble, -12); CcGen_Store(kCcRegSt0, gCcValueTop); }, "D9 C0 DB 7D F4"},
      {"short from ECX", [&] { PushLocal(kCcTypeShort, -2); CcGen_Store(kCcRegEcx, gCcValueTop); }, "66 89 4D FE"},
      {"char from EDX", [&] { PushLocal(kCcTypeByte, -1); CcGen_Store(kCcRegEdx, gCcValueTop); }, "88 55 FF"},
      {"_Bool from EAX", [&] { PushLocal(kCcTypeBool, -1); CcGen_Store(kCcRegEax, gCcValueTop); }, "88 45 FF"},
      {"int far", [&] { PushLocal(kCcTypeInt, -400); CcGen_Store(kCcRegEax, gCcValueTop); }, "89 85 70 FE FF FF"},
      {"int to a global", [&] { CcVal_PushSymbol(&kCcIntType, global); gCcValueTop->location |= kCcLocLvalue;
                                CcGen_Store(kCcRegEcx, gCcValueTop); },
       "89 0D 00 00 00 00"},
      {"int into memory at EDX", [&] { PushRegister(kCcTypeInt, kCcRegEdx); gCcValueTop->location |= kCcLocLvalue;
                                       // With the flag set, EDX is an address and the store writes
                                       // through it; without it, as in the next row, EDX itself is
                                       // the target.
                                       CcGen_Store(kCcRegEax, gCcValueTop); },
       "89 02"},
      {"int into another register", [&] { PushRegister(kCcTypeInt, kCcRegEdx); CcGen_Store(kCcRegEax, gCcValueTop); },
       "89 C2"},
      {"int into the same register", [&] { PushRegister(kCcTypeInt, kCcRegEdx); CcGen_Store(kCcRegEdx, gCcValueTop); },
       "89"},
      {"through a spilled address", [&] { CcVal_Set(&kCcIntType, kCcLocLLocal | kCcLocLvalue, -16);
                                          CcGen_Store(kCcRegEcx, gCcValueTop); },
       "8B 45 F0 89 08"},
  };
  for (const SGolden& c : kCases)
  {
    c.build();
    ExpectCode(c.bytes, c.what);
    CcVal_Reset();
  }
}

TEST_F(ScriptCcValueStack, SpillsTheLowestUserAndReusesItsSlot)
{
  // Spill slots are taken below this offset, so it has to lie under the variables or a spill would
  // overwrite them.
  gCcFrameOffset = -32; // the variables below live at -4 .. -28
  for (int32_t i = 0; i < 3; ++i)
  {
    PushLocal(kCcTypeInt, -4 * (i + 1));
    CcVal_ToReg(kCcRcInt);
  }
  ExpectCode("8B 45 FC 8B 4D F8 8B 55 F4", "three registers");
  PushLocal(kCcTypeInt, -16);
  CcVal_ToReg(kCcRcInt);
  // EAX (the bottom entry) goes to a new slot below the frame, then takes the fourth value.
  ExpectCode("89 45 DC 8B 45 F0", "the bottom entry spilled");
  EXPECT_EQ(gCcValueStack[1].location, kCcLocLocal | kCcLocLvalue);
  EXPECT_EQ(gCcValueStack[1].constant.i, -36);
  EXPECT_EQ(gCcFrameOffset, -36);
  EXPECT_EQ(gCcTempLocalCount, 1);

  // The spilled value is used up; the next spill of the same shape takes the same slot.
  CcVal_RotateDown(4);
  CcVal_Pop();
  PushLocal(kCcTypeInt, -24);
  CcVal_ToReg(kCcRcInt);
  ExpectCode("89 4D DC 8B 4D E8", "ECX spilled into the slot that was freed");
  EXPECT_EQ(gCcFrameOffset, -36) << "no new slot";

  // While a slot is still in use, a second one is made.
  PushLocal(kCcTypeInt, -28);
  CcVal_ToReg(kCcRcInt);
  // The entry that held ECX still occupies -36, so the new slot lies at -40, which is D8.
  ExpectCode("89 55 D8 8B 55 E4", "EDX spilled to a second slot");
  EXPECT_EQ(gCcTempLocalCount, 2);
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, SpillsKeepTheirShape)
{
  // A double in ST0 is stored whole and popped from the x87 stack; an int lvalue in a register
  // keeps its address in the slot.
  gCcFrameOffset = -16;
  PushLocal(kCcTypeDouble, -8);
  CcVal_ToReg(kCcRcFloat);
  PushLocal(kCcTypeDouble, -16);
  CcVal_ToReg(kCcRcFloat);
  // DD 55 E8 stores ST0 at -16 - 8 = -24, DD D8 pops it, and only then is the second double
  // loaded.
  ExpectCode("DD 45 F8 DD 55 E8 DD D8 DD 45 F0", "ST0 spilled as a double");
  EXPECT_EQ(gCcValueStack[1].location, kCcLocLocal | kCcLocLvalue);
  EXPECT_EQ(gCcValueStack[1].constant.i, -24);
  CcVal_Reset();

  // The frame offset is set back, but the 8-byte slot made at -24 is still known and free.
  gCcFrameOffset = -16;
  PushRegister(kCcTypeInt, kCcRegEcx);
  gCcValueTop->location |= kCcLocLvalue | kCcLocLvalShort | kCcLocBounded;
  CcVal_SaveReg(kCcRegEcx);
  ExpectCode("89 4D EC", "the address is stored; the 8-byte slot does not fit its alignment");
  // The register held an address, so its slot is marked kCcLocLLocal: one more load is needed to
  // reach the value. The width flag stays for that load, while kCcLocBounded is dropped.
  EXPECT_EQ(gCcValueTop->location, kCcLocLLocal | kCcLocLvalue | kCcLocLvalShort);
  CcVal_AddressOf();
  EXPECT_EQ(gCcValueTop->location, kCcLocLocal | kCcLocLvalue) << "the slot holds the address";
  CcVal_Reset();

  // A 64-bit value spills both words, low then high.
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  CcVal_Set(&ll, kCcRegEax, 0);
  // location2 is the register with the high word; naming it in the call below is enough to have
  // both words saved.
  gCcValueTop->location2 = kCcRegEdx;
  CcVal_SaveReg(kCcRegEdx);
  ExpectCode("89 45 E8 89 55 EC", "both words, into the free 8-byte slot");
  EXPECT_EQ(gCcValueTop->location2, kCcLocConst);
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, SixtyFourBitValuesTakeTwoRegisters)
{
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  CcVal_Set(&ll, kCcLocConst, int64_t(0x9ABCDEF012345678ull));
  CcVal_ToReg(kCcRcInt);
  ExpectCode("B8 78 56 34 12 B9 F0 DE BC 9A", "a constant, low word first");
  EXPECT_EQ(gCcValueTop->location, kCcRegEax);
  EXPECT_EQ(gCcValueTop->location2, kCcRegEcx);
  EXPECT_EQ(CcVal_Depth(), 1);
  CcVal_Reset();

  PushLocal(kCcTypeLLong, -16);
  CcVal_ToReg(kCcRcEax);
  ExpectCode("8B 45 F0 8B 55 F4", "a frame lvalue: EDX takes the high word");
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeLLong);
  CcVal_Reset();

  PushRegister(kCcTypeLLong, kCcRegEcx);
  gCcValueTop->location |= kCcLocLvalue;
  CcVal_ToReg(kCcRcInt);
  // ECX can be changed because the entry that held the address is being replaced; the high word
  // lies 4 bytes further on.
  ExpectCode("8B 01 83 C1 04 8B 11", "memory at ECX: the address moves on by 4");
  EXPECT_EQ(gCcValueTop->location, kCcRegEax);
  EXPECT_EQ(gCcValueTop->location2, kCcRegEdx);
  CcVal_Reset();

  CcVal_Set(&ll, kCcRegEdx, 0);
  gCcValueTop->location2 = kCcRegEcx;
  CcVal_ToReg(kCcRcEax);
  // The order matters: EDX holds the low word and has to be copied to EAX before the high word
  // from ECX overwrites it.
  ExpectCode("89 D0 89 CA", "EDX:ECX into EAX:EDX");
  CcVal_Reset();

  // Split into halves (high on top) and joined again.
  CcVal_Set(&ll, kCcLocConst, int64_t(0x0000000500000007ull));
  CcVal_SplitLong();
  ASSERT_EQ(CcVal_Depth(), 2);
  EXPECT_EQ(gCcValueTop->constant.i, 5);
  EXPECT_EQ(gCcValueTop[-1].constant.i & 0xFFFFFFFF, 7);
  CcVal_JoinLong(kCcTypeLLong | kCcTypeUnsigned);
  ExpectCode("B8 07 00 00 00 B9 05 00 00 00", "halves into registers");
  ASSERT_EQ(CcVal_Depth(), 1);
  EXPECT_EQ(gCcValueTop->location, kCcRegEax);
  EXPECT_EQ(gCcValueTop->location2, kCcRegEcx);
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeLLong | kCcTypeUnsigned);
  CcVal_Reset();

  PushLocal(kCcTypeLLong | kCcTypeUnsigned, -8);
  CcVal_SplitLong();
  EXPECT_EQ(gCcValueTop->constant.i, -4);
  EXPECT_EQ(gCcValueTop->type.word, kCcTypeInt | kCcTypeUnsigned);
  ExpectCode("", "a frame lvalue splits without code");
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, FloatingConstantsArePlacedInData)
{
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  SCcConstValue value = {};
  value.d = 1.5;
  CcVal_Push(&d, kCcLocConst, &value);
  const uint32_t before = gCcDataSection->dataOffset;
  CcVal_ToReg(kCcRcFloat);
  ExpectCode("DD 05 00 00 00 00", "read from data");
  // Rounds up to the double's alignment of 8: 5 becomes 12 and, with the low bits cleared, 8,
  // while 16 stays 16.
  const uint32_t at = (before + 7) & ~7u;
  ASSERT_EQ(gCcDataSection->dataOffset, at + 8);
  double stored = 0;
  std::memcpy(&stored, gCcDataSection->data + at, 8);
  EXPECT_EQ(stored, 1.5);
  ASSERT_NE(gCcValueTop->sym, nullptr);
  // The entry now refers to a symbol whose value is its index in the symbol table; that record
  // says where the constant lies.
  EXPECT_EQ(CcObj_Symbol(gCcSymtabSection, uint32_t(gCcValueTop->sym->value))->st_value, at);
  EXPECT_EQ(CcObj_Symbol(gCcSymtabSection, uint32_t(gCcValueTop->sym->value))->st_size, 8u);
  EXPECT_EQ(CcVal_Depth(), 1);
  CcVal_Reset();

  const SCcType f = CcTest_Basic(kCcTypeFloat);
  value.f = -2.25f;
  CcVal_Push(&f, kCcLocConst, &value);
  CcVal_ToReg(kCcRcFloat);
  ExpectCode("D9 05 00 00 00 00", "a float constant");
  CcVal_Reset();

  // Where no static data is wanted (sizeof) the constant gets no storage and no code.
  gCcNoCode = 1;
  const uint32_t size = gCcDataSection->dataOffset;
  CcVal_Push(&d, kCcLocConst, &value);
  CcVal_ToReg(kCcRcFloat);
  EXPECT_EQ(gCcDataSection->dataOffset, size);
  ExpectCode("", "no code");
  CcVal_Reset();
  gCcNoCode = 0;
}

// Later instructions overwrite the CPU flags, so a comparison still held in them has to move to a
// register before other values go on top.
TEST_F(ScriptCcValueStack, FlagsBecomeARegisterBeforeAPushOrSwap)
{
  PushLocal(kCcTypeInt, -4);
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokEq);
  CcVal_Dup();
  ExpectCode("", "a copy does not flush");
  CcVal_Pop();
  // The comparison goes below the local, so it is first turned into 0 or 1 in EAX.
  CcVal_Swap();
  ExpectCode("B8 00 00 00 00 0F 94 C0", "swap flushes");
  EXPECT_EQ(gCcValueTop[-1].location, kCcRegEax);
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokNe);
  CcVal_PushInt(3);
  ExpectCode("B9 00 00 00 00 0F 95 C1", "push flushes");
  CcVal_Reset();

  gCcNoCode = 0x20000000;
  CcVal_Set(&kCcIntType, kCcLocCmp, kCcTokNe);
  CcVal_PushInt(3);
  EXPECT_EQ(gCcValueTop[-1].location, kCcLocCmp) << "nothing flushed in suppressed code";
  ExpectCode("", "suppressed");
  gCcNoCode = 0;
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, PopsRotationsAndBounds)
{
  PushLocal(kCcTypeDouble, -8);
  CcVal_ToReg(kCcRcFloat);
  // Discards the bytes of the load, so the next check sees only what the pop writes.
  TakeCode();
  CcVal_Pop();
  // The x87 stack has eight registers, and a value dropped only from the value stack would keep
  // one of them.
  ExpectCode("DD D8", "an x87 value is popped off the FPU too");

  for (int32_t i = 1; i <= 4; ++i)
    CcVal_PushInt(i);
  CcVal_RotateDown(3); // 1 2 3 4 -> 1 3 4 2
  EXPECT_EQ(gCcValueTop[0].constant.i, 2);
  EXPECT_EQ(gCcValueTop[-1].constant.i, 4);
  EXPECT_EQ(gCcValueTop[-2].constant.i, 3);
  CcVal_RotateUp(4); // 1 3 4 2 -> 2 1 3 4
  EXPECT_EQ(gCcValueTop[0].constant.i, 4);
  EXPECT_EQ(gCcValueTop[-3].constant.i, 2);
  EXPECT_EQ(gCcValueTop[-2].constant.i, 1);
  CcVal_Reset();

  for (int32_t i = 0; i < kCcValueStackSize; ++i)
    CcVal_PushInt(i);
  // Clears earlier lines, so the text found below comes from this overflow.
  TakeLog();
  EXPECT_THROW(CcVal_PushInt(0), SCcFatal);
  EXPECT_NE(Log().find("memory full (vstack)"), std::string::npos);
  EXPECT_EQ(CcVal_Depth(), kCcValueStackSize);
  EXPECT_THROW(CcVal_Dup(), SCcFatal);
  CcVal_Reset();
  EXPECT_THROW(CcVal_Pop(), SCcFatal) << "an empty stack";
}

TEST_F(ScriptCcValueStack, TwoOperandsKeepTheirOrderRule)
{
  PushLocal(kCcTypeInt, -4);
  PushLocal(kCcTypeInt, -8);
  CcVal_ToReg2(kCcRcInt, kCcRcInt);
  ExpectCode("8B 45 FC 8B 4D F8", "lower first");
  EXPECT_EQ(gCcValueTop[-1].location, kCcRegEax);
  EXPECT_EQ(gCcValueTop->location, kCcRegEcx);
  CcVal_Reset();

  PushLocal(kCcTypeInt, -4);
  PushLocal(kCcTypeInt, -8);
  CcVal_ToReg2(kCcRcEax, kCcRcEcx);
  ExpectCode("8B 45 FC 8B 4D F8", "EAX (4) before ECX (16)");
  CcVal_Reset();

  PushLocal(kCcTypeInt, -4);
  PushLocal(kCcTypeInt, -8);
  // The lower entry asks for ECX and the top for EAX, so -8 is loaded before -4; each value still
  // ends in the class asked for it, and the entries keep their places.
  CcVal_ToReg2(kCcRcEcx, kCcRcEax);
  ExpectCode("8B 45 F8 8B 4D FC", "the top first when its class is lower");
  EXPECT_EQ(gCcValueTop[-1].location, kCcRegEcx);
  EXPECT_EQ(gCcValueTop->location, kCcRegEax);
  CcVal_Reset();
}

TEST_F(ScriptCcValueStack, SuppressedCodeWritesAndSpillsNothing)
{
  gCcNoCode = 1;
  // Five values exceed the three integer registers, so with code enabled this would spill; here
  // each gets EAX, although earlier entries name it too, because no instruction is written that
  // depends on it.
  for (int32_t i = 0; i < 5; ++i)
  {
    PushLocal(kCcTypeInt, -4 * (i + 1));
    EXPECT_EQ(CcVal_ToReg(kCcRcInt), kCcRegEax) << "handed out without checks";
  }
  EXPECT_EQ(gCcCodePos, 0);
  EXPECT_EQ(gCcTempLocalCount, 0);
  EXPECT_EQ(gCcValueStack[1].location, kCcRegEax);
  gCcNoCode = 0;
  CcVal_Reset();
}
} // namespace
