// The generator's readers on arbitrary input: the first bytes are a run list, the rest the
// image. Nothing may crash or read outside the image, whatever the list says.
#include "tools/mips_blockgen/mips_blockgen.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  size_t listSize = data[0] % (size - 1);
  std::string list(reinterpret_cast<const char*>(data + 1), listSize);
  std::vector<SBlockRun> runs;
  std::string error;
  if (!BlockGen_ParseRuns(list, runs, error) || runs.size() > 64)
    return 0;
  SBlockImage image;
  image.base = 0x1000;
  image.bytes.assign(data + 1 + listSize, data + size);
  // The run list grows from the image's branches and the code after each run, then is emitted.
  BlockGen_AddBranchEntries(image, runs);
  BlockGen_ExtendRuns(image, runs);
  std::string source;
  BlockGen_Emit(image, runs, "kFuzz", source, error);
  return 0;
}
