// zorv_mips_blockgen --image <file> --base <hex offset> (--runs <run list> | --code-cache <file>)
//                    --name <symbol> --out <file.cpp>
// Reads a memory image and the runs a program executed in it (a run list, or the decode-cache
// file the machine wrote after running it), and writes one C++ block per run.
#include "tools/mips_blockgen/mips_blockgen.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
// Inputs come from outside: cap what is read so a wrong path cannot exhaust memory.
constexpr size_t kMaxInputBytes = 64u << 20;

bool ReadFile(const std::string& path, std::string& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxInputBytes)
    return false;
  in.seekg(0);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof();
}

int Fail(const std::string& message)
{
  std::fprintf(stderr, "zorv_mips_blockgen: %s\n", message.c_str());
  return 1;
}
} // namespace

int main(int argc, char** argv)
{
  std::string imagePath, runsPath, cachePath, name, outPath, base;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--image")
      imagePath = value;
    else if (key == "--base")
      base = value;
    else if (key == "--runs")
      runsPath = value;
    else if (key == "--code-cache")
      cachePath = value;
    else if (key == "--name")
      name = value;
    else if (key == "--out")
      outPath = value;
    else
      return Fail("unknown option " + key);
  }
  if (argc % 2 != 1 || imagePath.empty() || runsPath.empty() == cachePath.empty() || name.empty() || outPath.empty() || base.empty())
    return Fail("usage: --image <file> --base <hex offset> (--runs <file> | --code-cache <file>) --name <symbol> --out <file.cpp>");
  char* end = nullptr;
  unsigned long long baseValue = std::strtoull(base.c_str(), &end, 16);
  if (!end || *end || baseValue > 0xFFFFFFFFull)
    return Fail("--base must be a hexadecimal offset below 2^32");
  std::string imageBytes, runsText;
  if (!ReadFile(imagePath, imageBytes))
    return Fail("cannot read the image " + imagePath);
  std::vector<SBlockRun> runs;
  std::string error;
  if (!cachePath.empty())
  {
    if (!ReadFile(cachePath, runsText))
      return Fail("cannot read the decode-cache file " + cachePath);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(runsText.data()), runsText.size());
    if (!BlockGen_RunsFromCodeCache(bytes, runs, error))
      return Fail(cachePath + ": " + error);
  }
  else
  {
    if (!ReadFile(runsPath, runsText))
      return Fail("cannot read the run list " + runsPath);
    if (!BlockGen_ParseRuns(runsText, runs, error))
      return Fail(runsPath + ": " + error);
  }
  SBlockImage image{{imageBytes.begin(), imageBytes.end()}, static_cast<uint32_t>(baseValue)};
  BlockGen_AddBranchEntries(image, runs);
  BlockGen_ExtendRuns(image, runs);
  std::string source;
  if (!BlockGen_Emit(image, runs, name, source, error))
    return Fail(error);
  std::ofstream out(outPath, std::ios::binary);
  out << source;
  if (!out)
    return Fail("cannot write " + outPath);
  return 0;
}
