// Internals of the disassembler: the output record its formatters fill, and the names.
#pragma once

#include "machine_ki/cpu/mips_disasm.h"

namespace mips
{
/// Where a formatter writes its line.
struct SDisasmOut
{
  char* text;
  size_t capacity;
};

/// A formatter: writes the line for one word and returns the bytes consumed (4).
using MIPSFormatter = uint32_t (*)(SDisasmOut& out, uint32_t word, uint32_t address);

extern const char* const kGprNames[32];
extern const char* const kCop0Names[32];
/// "$f<n>", in a slot of the shared ring.
const char* FprName(uint32_t n);
/// "<name>.<suffix>", in a slot of the shared ring.
const char* SuffixedMnemonic(const char* name, const char* suffix);
} // namespace mips
