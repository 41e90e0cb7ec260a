// The test module writer: a linked i386 ELF (ld -m elf_i386 --emit-relocs) becomes a script
// module image. Every kept R_386_32 becomes a type-3 relocation, the global symbols of code sections (nm's
// "T") become the export directory (name i for function i), and "dllmain" is the entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SVMModuleWriterOptions
{
  uint32_t base = 0x400000;    ///< the address the ELF was linked for
  uint32_t alignment = 0x1000; ///< the image's section alignment
};

/// The image, or empty with the reason in *error.
std::vector<uint8_t> VMModuleWriter_FromElf(const std::vector<uint8_t>& elf, const SVMModuleWriterOptions& options,
                                            std::string* error);
