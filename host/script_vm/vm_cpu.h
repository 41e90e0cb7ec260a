// The script VM's processor: a sandboxed interpreter of 32-bit x86 code over one flat block of VM
// memory. Interpreted code reaches nothing but that block: every instruction byte and operand goes
// through the bounds rule below, and the state holds no pointer that guest values can steer.
//
// There is no exception or interrupt model. An opcode without a handler is skipped, an instruction
// refused in the current mode ends the slice, a call to 0xFFFFFFFF runs a host service and a
// return to 0xFFFFFFFF leaves the script call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "host/script_vm/xfloat/xfloat.h"

static_assert(std::endian::native == std::endian::little, "VM memory and registers assume a little-endian host");

class CZorvaneVM;
struct SVMCpuState;

/// Memory accessors: a width-w access at a is admitted only when a + w <= memory size. A refused
/// read gives 0, a refused write is dropped. Values are little-endian, zero-extended.
using VMCpuReadFn = uint64_t (*)(SVMCpuState* state, uint32_t address);
using VMCpuWriteFn = void (*)(SVMCpuState* state, uint32_t address, uint64_t value);
/// One opcode handler: EIP is just past the opcode byte.
using VMCpuOpHandler = void (*)(SVMCpuState* state, uint32_t opcode);
/// One host service: P is a host view of VM memory at the pointer argument, or null.
using VMHostServiceFn = int32_t (*)(SVMCpuState* state, uint8_t* p, int32_t a, int32_t b);
/// The script host's native call-out check: returns true when it was armed and ran instead of a
/// service. Null means never armed.
using VMHostCalloutFn = bool (*)(SVMCpuState* state);

struct SVMSegment
{
  uint16_t selector;
  uint16_t attributes;
  uint32_t base;
  uint32_t limit;
  uint32_t defaultSize32; ///< nonzero: 32-bit
};
static_assert(sizeof(SVMSegment) == 16);

/// One x87 data register: an 80-bit value in a 16-byte slot.
struct SVMFpuReg
{
  uint8_t bytes[16];
};

enum : uint32_t
{
  kVMReg_EAX = 0,
  kVMReg_ECX,
  kVMReg_EDX,
  kVMReg_EBX,
  kVMReg_ESP,
  kVMReg_EBP,
  kVMReg_ESI,
  kVMReg_EDI,
};
enum : uint32_t
{
  kVMSeg_ES = 0,
  kVMSeg_CS,
  kVMSeg_SS,
  kVMSeg_DS,
  kVMSeg_FS,
  kVMSeg_GS,
};
/// Index of each flag byte in SVMCpuState::flags.
enum : uint32_t
{
  kVMFlag_CF = 0,
  kVMFlag_DF,
  kVMFlag_SF,
  kVMFlag_OF,
  kVMFlag_ZF,
  kVMFlag_PF,
  kVMFlag_AF,
  kVMFlag_IF,
  kVMFlag_TF,
  kVMFlag_IOPL0,
  kVMFlag_IOPL1,
  kVMFlag_NT,
  kVMFlag_RF,
  kVMFlag_VM,
  kVMFlag_AC,
  kVMFlag_VIF,
  kVMFlag_VIP,
  kVMFlag_ID,
  kVMFlag_Count
};
/// Run-flag bits.
enum : uint32_t
{
  kVMRun_Refused = 1u << 0, ///< set by refused instructions, cleared only by reset
  kVMRun_Leave = 1u << 1,   ///< the code returned to the host or a service asked to stop
};

inline constexpr uint32_t kVMHostAddress = 0xFFFFFFFFu;
inline constexpr uint32_t kVMHostServiceCount = 340;
inline constexpr uint32_t kVMCpuOpcodeCount = 0x200;
inline constexpr uint32_t kVMCpuTableSize = kVMCpuOpcodeCount + kVMHostServiceCount; // 852
inline constexpr uint32_t kVMCpuSliceCycles = 0x100000;
inline constexpr uint32_t kVMCpuDefaultMaxSteps = 1u << 20;
inline constexpr uint32_t kVMDecodeCacheDefaultLimit = 64u << 20;

/// The processor state, embedded in the VM object. Fields 1-19 keep their order and widths: they
/// are layout. Our own fields follow.
struct SVMDecodeCache;
struct SVMDecoded;

struct SVMCpuState
{
  uint32_t regs[8];     // 1: EAX..EDI; AL..BL are byte 0, AH..BH byte 1 of regs[0..3]
  uint32_t eip;         // 2
  uint32_t cr[5];       // 3
  uint32_t dr[8];       // 4
  uint32_t reserved[8]; // 5
  SVMSegment seg[6];    // 6: ES CS SS DS FS GS
  uint32_t addrSize32;  // 7: per-instruction decode state
  uint32_t opSize32;
  uint32_t addrPrefixSeen;
  uint32_t opPrefixSeen;
  uint32_t segOverride;
  uint32_t overrideSeg;
  uint8_t flags[kVMFlag_Count]; // 8: one byte per flag, 0 or 1
  uint32_t eflagsMask;          // 9
  uint8_t cpl;                  // 10
  uint32_t cpuSignature;        // 11
  uint32_t currentOpcode;       // 12
  uint32_t cycles;              // 13
  uint32_t budget;              // 14
  uint32_t instrStartEip;       // 15
  SVMFpuReg fpuRegs[8];         // 16: the x87 unit
  uint16_t fpuControl;
  uint16_t fpuStatus;
  uint16_t fpuTag;
  uint16_t fpuDataSelector;
  uint16_t fpuInstrSelector;
  uint16_t fpuLastOpcode;
  uint32_t fpuReserved;
  uint32_t fpuInstrPointer;
  uint32_t fpuDataPointer;
  uint8_t fpuModRM;
  uint32_t runFlags; // 17
  VMCpuReadFn read8; // 18
  VMCpuReadFn read16;
  VMCpuReadFn read32;
  VMCpuReadFn read64;
  VMCpuWriteFn write8;
  VMCpuWriteFn write16;
  VMCpuWriteFn write32;
  VMCpuWriteFn write64;
  uint8_t* memBase; // 19
  uint32_t memSize;
  CZorvaneVM* vm;
  // Our own fields.
  uint32_t pendingDispatch;      ///< set by a prefix or 0x0F: the step fetches and dispatches again
  VMHostCalloutFn nativeCallout; ///< installed by the script host; null = never armed
  SVMDecodeCache* decodeCache;   ///< made by the first VMCpu_RunSlice; freed by VMCpu_ReleaseDecodeCache
  uint32_t decodeCacheLimit;     ///< host bytes the decode cache may hold; 0 = kVMDecodeCacheDefaultLimit
  uint32_t decodeGeneration;     ///< changes whenever decode-cache pages are freed
  SXFloatEnv fpuEnv;             ///< the x87 soft-float's rounding mode and flags, per VM
  const SVMDecoded* fpuOperand;  ///< while an x87 record runs from the slice loop: its decoded operand; else null
  uint8_t fpuHostNearest;        ///< while a run of fast records runs: 1 when the host rounded to nearest at its start; else 0
};

static_assert(offsetof(SVMCpuState, eip) == 32);
static_assert(offsetof(SVMCpuState, cr) == 36);
static_assert(offsetof(SVMCpuState, dr) == 56);
static_assert(offsetof(SVMCpuState, reserved) == 88);
static_assert(offsetof(SVMCpuState, seg) == 120);
static_assert(offsetof(SVMCpuState, addrSize32) == 216);
static_assert(offsetof(SVMCpuState, flags) == 240);
static_assert(offsetof(SVMCpuState, eflagsMask) == 260);
static_assert(offsetof(SVMCpuState, cpl) == 264);
static_assert(offsetof(SVMCpuState, cpuSignature) == 268);
static_assert(offsetof(SVMCpuState, currentOpcode) == 272);
static_assert(offsetof(SVMCpuState, cycles) == 276);
static_assert(offsetof(SVMCpuState, budget) == 280);
static_assert(offsetof(SVMCpuState, instrStartEip) == 284);
static_assert(offsetof(SVMCpuState, fpuRegs) == 288);
static_assert(offsetof(SVMCpuState, fpuControl) == 416);
static_assert(offsetof(SVMCpuState, fpuReserved) == 428);
static_assert(offsetof(SVMCpuState, fpuModRM) == 440);
static_assert(offsetof(SVMCpuState, runFlags) == 444);
static_assert(offsetof(SVMCpuState, read8) == 448);
static_assert(offsetof(SVMCpuState, memBase) == 512);
static_assert(offsetof(SVMCpuState, pendingDispatch) > offsetof(SVMCpuState, vm));

/// The one handler table: 0x000-0x0FF one-byte opcodes, 0x100-0x1FF the 0x0F opcodes, then host
/// services 0-339 (entry 0x200 + N). Filled by VMCpu_InitTables; the service half returns 0 until
/// VMHost_InstallServices fills it.
struct SVMCpuOpcodeTable
{
  VMCpuOpHandler opcodes[kVMCpuOpcodeCount];
  VMHostServiceFn services[kVMHostServiceCount];
};
static_assert(sizeof(SVMCpuOpcodeTable) == kVMCpuTableSize * sizeof(void*));
extern SVMCpuOpcodeTable VMCpu_OpcodeTable;

/// One ModRM byte's register operands: reg field then r/m field, 8-, 16- and 32-bit numbers.
struct SVMModRMEntry
{
  uint8_t reg8, reg16, reg32, rm8, rm16, rm32;
};
extern uint8_t VMCpu_ParityTable[256];
extern SVMModRMEntry VMCpu_ModRMTable[256];

/// Builds the tables once per process (thread-safe); later calls return at once.
void VMCpu_InitTables();
/// Puts the state into its reset values; accessors, memory base and size, back pointer and our
/// own hook fields keep their values.
void VMCpu_Reset(SVMCpuState* state);
/// Executes one instruction, its prefixes included.
void VMCpu_Step(SVMCpuState* state);
/// Runs while cycles < budget, the leave bit is clear and fewer than maxSteps instructions ran;
/// returns the number of instructions run.
uint32_t VMCpu_RunSlice(SVMCpuState* state, uint32_t maxSteps = kVMCpuDefaultMaxSteps);
/// Host code wrote [address, address + length) of VM memory. Decoded code there is dropped.
void VMCpu_InvalidateCode(SVMCpuState* state, uint32_t address, uint32_t length);

/// Drops every decoded instruction (a new memory block, a reset).
void VMCpu_FlushCode(SVMCpuState* state);
/// Frees the decode cache; the next VMCpu_RunSlice makes a fresh one. Safe on a state without one.
void VMCpu_ReleaseDecodeCache(SVMCpuState* state);
/// Host bytes the decode cache holds now (pages and directories).
uint32_t VMCpu_DecodeCacheBytes(const SVMCpuState* state);

/// Operand decoding: EIP is just past the ModRM byte (mod 0-2 only) and moves past SIB and
/// displacement. DecodeEA adds the segment base; DecodeEAOffset gives the offset and, when
/// segment is not null, the segment index that applies.
uint32_t VMCpu_DecodeEA(SVMCpuState* state, uint32_t modrm);
uint32_t VMCpu_DecodeEAOffset(SVMCpuState* state, uint32_t modrm, uint32_t* segment);
void VMCpu_DecodeSIB(SVMCpuState* state, uint32_t mod, uint32_t* offset, uint32_t* segment);

/// The eight accessors the VM object installs; each applies the bounds rule to state->memBase and
/// state->memSize.
uint64_t VM_Read8(SVMCpuState* state, uint32_t address);
uint64_t VM_Read16(SVMCpuState* state, uint32_t address);
uint64_t VM_Read32(SVMCpuState* state, uint32_t address);
uint64_t VM_Read64(SVMCpuState* state, uint32_t address);
void VM_Write8(SVMCpuState* state, uint32_t address, uint64_t value);
void VM_Write16(SVMCpuState* state, uint32_t address, uint64_t value);
void VM_Write32(SVMCpuState* state, uint32_t address, uint64_t value);
void VM_Write64(SVMCpuState* state, uint32_t address, uint64_t value);
/// Installs the eight accessors above into the state.
void VMCpu_InstallAccessors(SVMCpuState* state);

/// The host-service gate, called by every call instruction after its jump: does nothing unless
/// EIP is 0xFFFFFFFF; otherwise runs the service named by the block at ESP + blockOffset, puts
/// its result in EAX and pops the return address. No cycles, no flags.
void VMHost_Dispatch(SVMCpuState* state, uint32_t blockOffset);
/// Fills the service half of the table: entries [0, count) from services (null entries and the
/// rest return 0). Called once by the script host before any interpretation.
void VMHost_InstallServices(const VMHostServiceFn* services, uint32_t count);

/// The EFLAGS image of the flag bytes: standard bit positions, bit 1 set, masked.
uint32_t VMCpu_GetEflags(const SVMCpuState* state);
/// Sets every flag byte from an image (already masked by the caller's rule).
void VMCpu_SetFlagsFromImage(SVMCpuState* state, uint32_t image);
