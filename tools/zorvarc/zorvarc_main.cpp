// zorvarc [--damage=<kind>] <out.zarc> <name>=<file> ...
// Packs files into a ZorvArc archive; each <name> is the entry's path below the program folder
// ('/' separators). --damage makes a deliberately broken archive for tests (bad-magic, bad-version,
// table-outside, names-outside, name-unended, name-offset-out, data-outside, truncated-31).
#include "host/files/archive_format.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
int Usage()
{
  std::fprintf(stderr, "usage: zorvarc [--damage=<kind>] <out.zarc> <name>=<file> ...\n");
  return 2;
}

bool ReadSource(const std::string& argument, SZorvArcSource& out)
{
  size_t eq = argument.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  std::ifstream in(argument.substr(eq + 1), std::ios::binary);
  if (!in)
    return false;
  out.name = argument.substr(0, eq);
  out.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
  int arg = 1;
  EZorvArcDamage damage = EZorvArcDamage::None;
  if (arg < argc && std::strncmp(argv[arg], "--damage=", 9) == 0)
  {
    if (!ZorvArc_ParseDamageName(argv[arg] + 9, damage))
      return Usage();
    ++arg;
  }
  if (arg >= argc)
    return Usage();
  std::string outPath = argv[arg++];
  std::vector<SZorvArcSource> sources;
  for (; arg < argc; ++arg)
  {
    SZorvArcSource source;
    if (!ReadSource(argv[arg], source))
    {
      std::fprintf(stderr, "zorvarc: cannot read %s\n", argv[arg]);
      return 1;
    }
    sources.push_back(std::move(source));
  }
  if (!WriteFile(outPath, ZorvArc_Build(sources, damage)))
  {
    std::fprintf(stderr, "zorvarc: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
