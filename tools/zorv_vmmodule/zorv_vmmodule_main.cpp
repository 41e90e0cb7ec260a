// zorv_vmmodule [--base HEX] [--align HEX] [--container] <linked.elf> <output>
// Writes a script module image (or, with --container, a stored .zorvcvm container) from an i386
// ELF linked with "ld -m elf_i386 --emit-relocs". Exit status 1 with a message on refusal.
#include "host/script_host/vm_object.h"
#include "tools/zorv_vmmodule/vm_module_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

int Usage()
{
  std::fprintf(stderr, "usage: zorv_vmmodule [--base HEX] [--align HEX] [--container] <linked.elf> <output>\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  SVMModuleWriterOptions options;
  bool container = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i)
  {
    if (std::strcmp(argv[i], "--container") == 0)
      container = true;
    else if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc)
      options.base = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
    else if (std::strcmp(argv[i], "--align") == 0 && i + 1 < argc)
      options.alignment = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
    else
      return Usage();
  }
  if (argc - i != 2)
    return Usage();
  std::ifstream in(argv[i], std::ios::binary);
  if (!in)
  {
    std::fprintf(stderr, "zorv_vmmodule: cannot read %s\n", argv[i]);
    return 1;
  }
  const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  std::vector<uint8_t> image = VMModuleWriter_FromElf(elf, options, &error);
  if (image.empty())
  {
    std::fprintf(stderr, "zorv_vmmodule: %s: %s\n", argv[i], error.c_str());
    return 1;
  }
  if (container)
    image = VMModule_MakeContainer(image.data(), static_cast<uint32_t>(image.size()));
  std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out || image.empty())
  {
    std::fprintf(stderr, "zorv_vmmodule: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
