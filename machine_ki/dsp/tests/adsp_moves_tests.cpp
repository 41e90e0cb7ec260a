// Data moves and multifunction instructions: field decoding and the order of effects.
#include "machine_ki/dsp/tests/adsp_fixture.h"
#include "tools/adsp_encode/adsp_assemble.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <gtest/gtest.h>

#include <string>

using namespace adspenc;

namespace
{
class ADSPMovesTest : public ADSPFixture
{
};

TEST_F(ADSPMovesTest, ImmediateLoads)
{
  Run(0x4FFFF9);
  EXPECT_EQ(static_cast<uint16_t>(State().bank.se), 0xFFFF);
  Run(LoadData(kRegSE, 0x0180));
  EXPECT_EQ(static_cast<uint16_t>(State().bank.se), 0xFF80);
  Run(LoadData(kRegMY1, 0xBEEF));
  EXPECT_EQ(State().bank.my1, 0xBEEF);

  Run(LoadRegister(1, 0, 0x0105)); // I0
  Run(LoadRegister(1, 8, 8));      // L0
  EXPECT_EQ(State().dag[0].base, 0x0100u);
  EXPECT_EQ(State().dag[0].mask, 0x3FF8u);
  Run(LoadRegister(1, 0, 0x0203));
  EXPECT_EQ(State().dag[0].base, 0x0200u);

  Run(LoadRegister(2, 5, 0x3FFF)); // M5 = -1
  EXPECT_EQ(State().dag[5].m, -1);
  State().dag[5].i = 0x3805;
  Run(ComputeDM(Mac(kMacNone, 0, 0), true, false, kRegAX0, 1, 1));
  EXPECT_EQ(State().dag[5].i, 0x3804u);

  Run(LoadRegister(3, 5, 258)); // CNTR = 258, as the sound program's 0x3C1025
  EXPECT_EQ(State().cntr, 258u);
  Run(LoadRegister(3, 6, 0x3FF0)); // SB from a negative 14-bit value
  EXPECT_EQ(static_cast<uint16_t>(State().bank.sb), 0xFFF0);
}

TEST_F(ADSPMovesTest, RegisterMovesAndDirectAccess)
{
  State().dag[4].m = -2;
  Run(Move(0, kRegAX0, 2, 4));
  EXPECT_EQ(State().bank.ax0, 0xFFFE);
  State().bank.ar = 0x4321;
  Run(Move(3, 7, 0, kRegAR)); // PX takes 8 bits
  EXPECT_EQ(State().px, 0x21u);

  m_owner.rom.assign(0x1000, 0);
  m_owner.rom[0] = 0x42;
  m_owner.owner.romData = m_owner.rom.data();
  m_owner.owner.romSize = m_owner.rom.size();
  Run(LoadDirect(0, kRegAY1, 0x2000));
  EXPECT_EQ(State().bank.ay1, 0xFF42);
  State().dag[2].m = -5;
  Run(StoreDirect(1, 6, 0x3810)); // M2 stored as 16 bits
  EXPECT_EQ(State().dm[0x10], 0xFFFB);
  Run(LoadDirect(2, 2, 0x3810)); // I6 from memory keeps 14 bits
  EXPECT_EQ(State().dag[6].i, 0x3FFBu);
}

TEST_F(ADSPMovesTest, DagStoresOfImmediates)
{
  State().mstat = kMstatBitRev;
  State().dag[2] = {0x0002, 0, 0, 0x0002, 0x3FFF};
  State().dag[3].m = 4; // M3
  State().ext[0] = 0xABCDEF;
  Run(StoreImmediateDag(false, 2, 3, 0x1234));
  EXPECT_EQ(State().ext[0], 0x1234EFu) << "bit-reversed 0x0002 is 0x1000, external word 0";
  EXPECT_EQ(State().dag[2].i, 0x0006u);
  Run(ModifyAddress(false, 2, 3));
  EXPECT_EQ(State().dag[2].i, 0x000Au);
  State().dag[6] = {0x3808, 0, 0, 0x3808, 0x3FFF};
  Run(StoreImmediateDag(true, 2, 0, 0x7777));
  EXPECT_EQ(State().dm[8], 0x7777) << "DAG2 never reverses";
}

TEST_F(ADSPMovesTest, MultifunctionOrderOfEffects)
{
  // MR = MR + MX0 * MY0 (SS), MX0 = DM(I0, M0): the product uses the old MX0.
  State().mstat = kMstatMMode;
  State().bank.mx0 = 3;
  State().bank.my0 = 5;
  State().bank.mr = 1;
  State().dag[0] = {0x3800, 0, 1, 0x3800, 0x3FFF};
  State().dm[0] = 100;
  Run(ComputeDM(Mac(kMacAddSS, kMX0, kMY0), false, false, kRegMX0, 0, 0));
  EXPECT_EQ(State().bank.mr, 16);
  EXPECT_EQ(State().bank.mx0, 100);
  EXPECT_EQ(State().dag[0].i, 0x3801u);

  // AR = AX0 + AY0, DM(I4, M4) = AR: the store takes the old AR.
  State().bank.ar = 0x1111;
  State().bank.ax0 = 1;
  State().bank.ay0 = 2;
  State().dag[4] = {0x3810, 0, 0, 0x3810, 0x3FFF};
  Run(ComputeDM(Alu(kAluXPlusY, kAX0, kAY0), true, true, kRegAR, 0, 0));
  EXPECT_EQ(State().dm[0x10], 0x1111);
  EXPECT_EQ(State().bank.ar, 3);

  // A load into the result register wins.
  State().dm[1] = 0x5555;
  Run(ComputeDM(Alu(kAluXPlusY, kAX0, kAY0), false, false, kRegAR, 0, 0));
  EXPECT_EQ(State().bank.ar, 0x5555);

  // AR = AX0 + AY0, AX0 = AR: the move copies the old AR.
  State().bank.ar = 7;
  Run(ComputeMove(Alu(kAluXPlusY, kAX0, kAY0), kRegAX0, kRegAR));
  EXPECT_EQ(State().bank.ax0, 7);
  EXPECT_EQ(State().bank.ar, 3);

  // A left-out ALU function still moves.
  State().bank.ax1 = 9;
  Run(ComputeMove(Alu(kAluNotY, kAX0, kAY0), kRegAY1, kRegAX1));
  EXPECT_EQ(State().bank.ay1, 9);
}

TEST_F(ADSPMovesTest, ProgramMemoryAccessThroughDag2)
{
  State().ext[0x400] = 0xABCD12;
  State().dag[4] = {0x0400, 0, 1, 0x0400, 0x3FFF};
  Run(ComputePMRead(Mac(kMacNone, 0, 0), kRegAX0, 0, 0));
  EXPECT_EQ(State().bank.ax0, 0xABCD);
  EXPECT_EQ(State().px, 0x12u);
  EXPECT_EQ(State().dag[4].i, 0x0401u);
  State().dag[4].i = 0x2000;
  Run(ComputePMRead(Mac(kMacNone, 0, 0), kRegAX0, 0, 0));
  EXPECT_EQ(State().bank.ax0, 0);
  EXPECT_EQ(State().px, 0u);

  State().dag[6] = {0x03FF, 0, 0, 0x03FF, 0x3FFF};
  State().bank.ar = 0xABCD;
  State().px = 0x12;
  Run(MacPMWrite(Mac(kMacMulSS, kXAR, kMY0), kRegAR, 2, 0));
  EXPECT_EQ(State().pm[0x3FF], 0xABCD12u);
}

// Words of the KI sound program with their published mnemonics, as the encoder writes them.
struct SGolden
{
  const char* text;
  uint32_t word;
};

// Words of a real sound program with their published mnemonics.
const SGolden kGolden[] = {
    {"CNTR = 258", 0x3C1025},
    {"I0 = 0x3800", 0x378000},
    {"DO 0x0024 UNTIL CE", 0x14024E},
    {"DM(I0, M1) = 0", 0xA00001},
    {"MR = MX0 * MY0 (SS), MX1 = DM(I1, M1)", 0x608035},
    {"MR = MR - MX1 * MY1 (RND), AY0 = DM(I0, M1)", 0x606941},
    {"MR = MX1 * MY0 (SS), AX0 = MR1", 0x28810C},
    {"AR = AY0 - AX0, MX0 = DM(I1, M1)", 0x632025},
    {"AR = AX0 + AY0, DM(I0, M1) = AR", 0x6A60A1},
    {"DM(I2, M1) = AR", 0x6800A9},
    {"MY0 = DM(0x390E)", 0x8390E6},
    {"MR = MX0 * MY0 (SU)", 0x20A00F},
    {"IF MV SAT MR", 0x050000},
    {"DM(I0, M1) = MR1", 0x6800C1},
    {"MX0 = MR0", 0x0D002B},
    {"I0 = 0x390", 0x343900},
    {"DO 0x0116 UNTIL CE", 0x14116E},
    {"MR = MR + MX0 * MY1 (RND), AY1 = DM(I0, M0)", 0x604850},
    {"AR = AY1 - MR1, DM(I2, M1) = AR", 0x6B2CA9},
    {"AR = MR1 + AY1, DM(I0, M1) = AR", 0x6A6CA1},
    {"CNTR = 256", 0x3C1005},
    {"DO 0x0129 UNTIL CE", 0x14129E},
    {"MX0 = DM(I0, M0)", 0x600020},
    {"DO 0x09FF UNTIL CE", 0x149FFE},
    {"AF = AR + 0, AR = DM(I2, M1)", 0x667AA9},
    {"MR = AR * MY0 (SU)", 0x20A20F},
    {"MR1 = DM(I3, M0)", 0x6000CC},
    {"MR = MR + MX0 * MY1 (SU)", 0x21280F},
    {"DM(I3, M2) = MR1", 0x6800CE},
    {"I1 = 0x3BC", 0x343BC1},
};

TEST_F(ADSPMovesTest, AssemblerWritesTheSoundProgramsWords)
{
  for (const SGolden& g : kGolden)
  {
    uint32_t word = 0;
    std::string error;
    EXPECT_TRUE(Assemble(g.text, &word, &error)) << g.text << ": " << error;
    EXPECT_EQ(word, g.word) << g.text;
  }
}
} // namespace
