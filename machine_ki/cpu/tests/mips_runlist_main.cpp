// zorv_mips_runlist <bare kernel image> [fr]: runs a test kernel on the interpreter and prints
// the runs its decode cache holds afterwards, one "<memory offset> <words>" line each: the runs
// the program really executed, as the block generator takes them. Only runs in RAM that do not
// start as a delay slot count; one-word runs are listed too, since the generator lengthens them
// through the code the program ran after them.
#include "machine_ki/cpu/tests/test_board.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 2 || argc > 3)
  {
    std::fprintf(stderr, "usage: zorv_mips_runlist <kernel_bare.bin> [fr]\n");
    return 1;
  }
  CTestBoard board;
  if (!board.LoadFile(argv[1], 0x1000))
  {
    std::fprintf(stderr, "zorv_mips_runlist: cannot load %s\n", argv[1]);
    return 1;
  }
  board.State().pc = 0x80001000;
  if (argc == 3 && std::string(argv[2]) == "fr")
    board.State().cop0[12] |= 1ull << 26;
  board.RunProgram(20000, 2000000000ull);
  if (!board.m_done)
  {
    std::fprintf(stderr, "zorv_mips_runlist: %s did not finish\n", argv[1]);
    return 1;
  }
  const SMIPSDecodeEntry* cache = board.Cpu().DecodeCache();
  constexpr uint32_t kRamEntries = 0x880000 / 4;
  for (uint32_t i = 0; i < kRamEntries; ++i)
  {
    const SMIPSDecodeEntry& e = cache[i];
    if ((e.flags & kDecHead) && !(e.flags & kDecDelaySlot) && e.run >= 1 && e.run <= kRamEntries - i)
      std::printf("%x %u\n", i * 4, e.run);
  }
  return 0;
}
