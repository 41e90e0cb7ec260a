// A one-instruction disassembler for the processor: one line of text per word, with the o32
// register names. Any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

/// Room for the longest line the disassembler writes, NUL included.
constexpr size_t kMIPSDisasmLineSize = 64;

/// Writes one line ("mnemonic\toperands") for `word` into `out` (`capacity` bytes, cut to fit
/// and always NUL-terminated when capacity > 0). `address` is the address branch targets are
/// computed from: the delay slot's, the instruction's address + 4. Returns 4, the bytes the
/// instruction takes.
uint32_t DisassembleMIPS(char* out, size_t capacity, uint32_t word, uint32_t address);
