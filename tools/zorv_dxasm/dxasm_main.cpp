// zorv_dxasm --dxbc OUT SOURCE             assembles one program into plain DXBC
// zorv_dxasm --container OUT SOURCE [VARIANT] writes the layer's shader data container
#include "tools/zorv_dxasm/dxasm.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace
{
// Command line front end: it assembles one or two source files and writes the result as plain DXBC
// or as a container. Errors go to stderr; the exit code is 2 for wrong usage and 1 when reading,
// assembling or writing fails.
bool ReadProgram(const char* path, SDxAsmProgram* program)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    std::fprintf(stderr, "zorv_dxasm: cannot read %s\n", path);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!DxAsm_Assemble(text, program, &error))
  {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

bool Write(const char* path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps, since writing to a stream that failed to open leaves it in a
  // failed state.
  if (!out)
    std::fprintf(stderr, "zorv_dxasm: cannot write %s\n", path);
  return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool dxbc = mode == "--dxbc" && argc == 4;
  const bool container = mode == "--container" && (argc == 4 || argc == 5);
  if (!dxbc && !container)
  {
    std::fprintf(stderr, "usage: zorv_dxasm --dxbc OUT SOURCE | --container OUT SOURCE [VARIANT]\n");
    return 2;
  }
  SDxAsmProgram stage0, variant;
  // The output is opened only after all sources have assembled, so a mistake in one leaves an
  // existing output file untouched.
  if (!ReadProgram(argv[3], &stage0) || (argc == 5 && !ReadProgram(argv[4], &variant)))
    return 1;
  const std::vector<uint8_t> bytes =
      dxbc ? DxAsm_WriteDxbc(stage0) : DxAsm_WriteContainer(stage0, argc == 5 ? &variant : nullptr);
  return Write(argv[2], bytes) ? 0 : 1;
}
