// The ADSP-2105 processor state: one plain record that save states, netplay and new DSP instances
// copy byte for byte. Every offset is a stored format, so each one is pinned by a static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the DSP state is stored little-endian");

inline constexpr uint32_t kADSPAddressMask = 0x3FFF; ///< both memory spaces use 14-bit addresses
inline constexpr uint32_t kADSPInternalPMWords = 1024;
inline constexpr uint32_t kADSPExternalWords = 2048;
inline constexpr uint32_t kADSPInternalDMWords = 512;
inline constexpr int32_t kADSPPCStackSize = 16;
inline constexpr int32_t kADSPLoopStackSize = 4;
inline constexpr int32_t kADSPCountStackSize = 4;
inline constexpr int32_t kADSPStatusStackSize = 4;
inline constexpr uint32_t kADSPNoLoop = 0xFFFF; ///< loop end address while no DO loop is active

/// One register bank (the active one at 0x3420, the secondary one at 0x3450).
struct SADSPBank
{
  uint16_t ax0, ax1, ay0, ay1;
  uint16_t ar, af;
  uint16_t mx0, mx1, my0, my1;
  uint8_t reserved0[4];
  int64_t mr; ///< MR0 bits 0-15, MR1 16-31, MR2 32-47; bits 48-63 only from multiplier results
  uint16_t mf;
  uint8_t reserved1[2];
  uint32_t sr; ///< SR0 bits 0-15, SR1 bits 16-31
  uint16_t si;
  int16_t se; ///< 8-bit value kept sign-extended
  int16_t sb; ///< 5-bit value kept sign-extended
  uint8_t reserved2[2];
};

/// One data address generator register set (0-3 form DAG1, 4-7 DAG2).
struct SADSPDag
{
  uint32_t i;    ///< index, 14 bits
  uint32_t l;    ///< circular length, 14 bits; 0 = linear
  int32_t m;     ///< modifier, 14-bit value kept sign-extended
  uint32_t base; ///< i AND mask, taken when i or l is written
  uint32_t mask; ///< 0x3FFF XOR (power of two at or above l, minus 1); 0x3FFF for l 0 or 1
};

/// The whole processor state, 13,792 bytes.
struct SADSPState
{
  uint32_t pm[kADSPInternalPMWords]; ///< internal program memory, 24-bit words
  uint32_t ext[kADSPExternalWords];  ///< external RAM shared by PM and DM, 24-bit words
  uint16_t dm[kADSPInternalDMWords]; ///< internal data memory, DM 0x3800-0x39FF
  uint32_t pc;                       ///< address of the next instruction to fetch
  uint32_t loopEnd;                  ///< innermost DO loop's end address, or kADSPNoLoop
  uint32_t loopCondition;            ///< innermost DO loop's termination condition
  uint32_t cntr;
  uint32_t px;
  uint32_t astat;
  uint32_t sstat;
  uint32_t mstat;
  SADSPBank bank;    ///< the bank every instruction uses
  SADSPBank altBank; ///< the other bank, swapped in by MSTAT bit 0
  int32_t pcStackDepth;
  uint32_t pcStack[kADSPPCStackSize];
  int32_t loopStackDepth;
  uint32_t loopStack[kADSPLoopStackSize]; ///< (end address << 4) OR condition
  int32_t countStackDepth;
  uint32_t countStack[kADSPCountStackSize];
  int32_t statusStackDepth;
  uint64_t statusStack[kADSPStatusStackSize]; ///< MSTAT bits 0-15, IMASK 16-31, ASTAT 32-47
  uint32_t icntl;
  uint32_t imask;
  uint32_t reserved0;
  SADSPDag dag[8];
  uint32_t irqLines;
  uint32_t irqLatched;
  uint32_t cycles;
  uint32_t earlyExits;
  uint32_t cycleTarget;
  double clockMHz;
  uint32_t runFlags;
  uint32_t reserved1;
};

static_assert(sizeof(SADSPBank) == 48);
static_assert(offsetof(SADSPBank, ax0) == 0x00 && offsetof(SADSPBank, ax1) == 0x02);
static_assert(offsetof(SADSPBank, ay0) == 0x04 && offsetof(SADSPBank, ay1) == 0x06);
static_assert(offsetof(SADSPBank, ar) == 0x08 && offsetof(SADSPBank, af) == 0x0A);
static_assert(offsetof(SADSPBank, mx0) == 0x0C && offsetof(SADSPBank, mx1) == 0x0E);
static_assert(offsetof(SADSPBank, my0) == 0x10 && offsetof(SADSPBank, my1) == 0x12);
static_assert(offsetof(SADSPBank, mr) == 0x18 && offsetof(SADSPBank, mf) == 0x20);
static_assert(offsetof(SADSPBank, sr) == 0x24 && offsetof(SADSPBank, si) == 0x28);
static_assert(offsetof(SADSPBank, se) == 0x2A && offsetof(SADSPBank, sb) == 0x2C);

static_assert(sizeof(SADSPDag) == 20);
static_assert(offsetof(SADSPDag, i) == 0x00 && offsetof(SADSPDag, l) == 0x04);
static_assert(offsetof(SADSPDag, m) == 0x08 && offsetof(SADSPDag, base) == 0x0C);
static_assert(offsetof(SADSPDag, mask) == 0x10);

static_assert(offsetof(SADSPState, pm) == 0x0000);
static_assert(offsetof(SADSPState, ext) == 0x1000);
static_assert(offsetof(SADSPState, dm) == 0x3000);
static_assert(offsetof(SADSPState, pc) == 0x3400);
static_assert(offsetof(SADSPState, loopEnd) == 0x3404);
static_assert(offsetof(SADSPState, loopCondition) == 0x3408);
static_assert(offsetof(SADSPState, cntr) == 0x340C);
static_assert(offsetof(SADSPState, px) == 0x3410);
static_assert(offsetof(SADSPState, astat) == 0x3414);
static_assert(offsetof(SADSPState, sstat) == 0x3418);
static_assert(offsetof(SADSPState, mstat) == 0x341C);
static_assert(offsetof(SADSPState, bank) == 0x3420);
static_assert(offsetof(SADSPState, altBank) == 0x3450);
static_assert(offsetof(SADSPState, pcStackDepth) == 0x3480);
static_assert(offsetof(SADSPState, pcStack) == 0x3484);
static_assert(offsetof(SADSPState, loopStackDepth) == 0x34C4);
static_assert(offsetof(SADSPState, loopStack) == 0x34C8);
static_assert(offsetof(SADSPState, countStackDepth) == 0x34D8);
static_assert(offsetof(SADSPState, countStack) == 0x34DC);
static_assert(offsetof(SADSPState, statusStackDepth) == 0x34EC);
static_assert(offsetof(SADSPState, statusStack) == 0x34F0);
static_assert(offsetof(SADSPState, icntl) == 0x3510);
static_assert(offsetof(SADSPState, imask) == 0x3514);
static_assert(offsetof(SADSPState, reserved0) == 0x3518);
static_assert(offsetof(SADSPState, dag) == 0x351C);
static_assert(offsetof(SADSPState, irqLines) == 0x35BC);
static_assert(offsetof(SADSPState, irqLatched) == 0x35C0);
static_assert(offsetof(SADSPState, cycles) == 0x35C4);
static_assert(offsetof(SADSPState, earlyExits) == 0x35C8);
static_assert(offsetof(SADSPState, cycleTarget) == 0x35CC);
static_assert(offsetof(SADSPState, clockMHz) == 0x35D0);
static_assert(offsetof(SADSPState, runFlags) == 0x35D8);
static_assert(offsetof(SADSPState, reserved1) == 0x35DC);
static_assert(sizeof(SADSPState) == 13792);

// ASTAT bits.
inline constexpr uint32_t kAstatAZ = 1u << 0;
inline constexpr uint32_t kAstatAN = 1u << 1;
inline constexpr uint32_t kAstatAV = 1u << 2;
inline constexpr uint32_t kAstatAC = 1u << 3;
inline constexpr uint32_t kAstatAS = 1u << 4;
inline constexpr uint32_t kAstatAQ = 1u << 5;
inline constexpr uint32_t kAstatMV = 1u << 6;
inline constexpr uint32_t kAstatSS = 1u << 7;
// MSTAT bits.
inline constexpr uint32_t kMstatSecReg = 1u << 0;
inline constexpr uint32_t kMstatBitRev = 1u << 1;
inline constexpr uint32_t kMstatAvLatch = 1u << 2;
inline constexpr uint32_t kMstatArSat = 1u << 3;
inline constexpr uint32_t kMstatMMode = 1u << 4;
// SSTAT bits.
inline constexpr uint32_t kSstatPCEmpty = 1u << 0;
inline constexpr uint32_t kSstatPCOverflow = 1u << 1;
inline constexpr uint32_t kSstatCountEmpty = 1u << 2;
inline constexpr uint32_t kSstatCountOverflow = 1u << 3;
inline constexpr uint32_t kSstatStatusEmpty = 1u << 4;
inline constexpr uint32_t kSstatStatusOverflow = 1u << 5;
inline constexpr uint32_t kSstatLoopEmpty = 1u << 6;
inline constexpr uint32_t kSstatLoopOverflow = 1u << 7;
inline constexpr uint32_t kSstatReset = 0x55;

/// True when every stack depth of a state from outside lies inside its stack (0 to its size).
inline bool ADSP_StackDepthsValid(const SADSPState& s)
{
  auto inside = [](int32_t depth, int32_t size) { return depth >= 0 && depth <= size; };
  return inside(s.pcStackDepth, kADSPPCStackSize) && inside(s.loopStackDepth, kADSPLoopStackSize) &&
         inside(s.countStackDepth, kADSPCountStackSize) && inside(s.statusStackDepth, kADSPStatusStackSize);
}
