// zorhard: writes a ".zorhard" image from a boot ROM, optional sound ROMs and a disk.
//   zorhard --out FILE [--content-id HEX|demo0|demo1|e2e] [--boot FILE] [--sound N FILE]... [--disk FILE]
//           [--disk-bytes N] [--chunk-size N] [--chunks raw|zlib|mixed] [--break NAME]
#include "tools/zorhard/zorhard_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace
{
bool ReadWhole(const char* path, std::vector<uint8_t>* out)
{
  std::ifstream f(path, std::ios::binary);
  if (!f)
    return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Written to a temporary file beside the target and renamed over it, so a failed run never
// leaves half an image under the real name.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0)
  {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

int Fail(const char* what, const char* arg)
{
  std::fprintf(stderr, "zorhard: %s%s%s\n", what, arg ? ": " : "", arg ? arg : "");
  return 1;
}

bool ParseNumber(const char* text, uint64_t* out)
{
  char* end = nullptr;
  *out = std::strtoull(text, &end, 0);
  return end && *end == 0 && end != text;
}

// The project's own demo images go by name, so build rules never repeat the ids.
bool ParseContentId(const char* text, uint64_t* out)
{
  static constexpr std::pair<const char*, uint64_t> kNames[] = {
      {"demo0", kKIDemoContentIdVariant0}, {"demo1", kKIDemoContentIdVariant1}, {"e2e", kKIEndToEndContentId}};
  for (const auto& [name, id] : kNames)
    if (std::strcmp(text, name) == 0)
    {
      *out = id;
      return true;
    }
  return ParseNumber(text, out);
}

} // namespace

int main(int argc, char** argv)
{
  SZorhardWriterInput in;
  std::string outPath;
  EZorhardBreak fault = EZorhardBreak::None;
  uint64_t diskBytes = 0;
  for (int i = 1; i < argc; ++i)
  {
    std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    uint64_t n = 0;
    if (!value)
      return Fail("missing value for", opt.c_str());
    ++i;
    if (opt == "--out")
      outPath = value;
    else if (opt == "--content-id" && ParseContentId(value, &n))
      in.contentId = n;
    else if (opt == "--boot")
    {
      if (!ReadWhole(value, &in.roms[0]))
        return Fail("cannot read", value);
    }
    else if (opt == "--sound" && ParseNumber(value, &n) && n < 8 && i + 1 < argc)
    {
      if (!ReadWhole(argv[++i], &in.roms[1 + n]))
        return Fail("cannot read", argv[i]);
    }
    else if (opt == "--disk")
    {
      if (!ReadWhole(value, &in.disk))
        return Fail("cannot read", value);
    }
    else if (opt == "--disk-bytes" && ParseNumber(value, &n) && n <= (1ull << 30))
      diskBytes = n;
    else if (opt == "--chunk-size" && ParseNumber(value, &n) && n >= 512 && n <= (1u << 20) && n % 512 == 0)
      in.chunkSize = static_cast<uint32_t>(n);
    else if (opt == "--chunks" &&
             (std::strcmp(value, "raw") == 0 || std::strcmp(value, "zlib") == 0 || std::strcmp(value, "mixed") == 0))
      in.chunkMode = value[0] == 'r'   ? EZorhardChunkMode::Raw
                     : value[0] == 'z' ? EZorhardChunkMode::Zlib
                                       : EZorhardChunkMode::Mixed;
    else if (opt == "--break" && Zorhard_ParseBreak(value))
      fault = *Zorhard_ParseBreak(value);
    else
      return Fail("bad option or value", opt.c_str());
  }
  if (outPath.empty())
    return Fail("no --out given", nullptr);
  if (in.roms[0].size() > kZorhardMaxRomBytes)
    return Fail("boot ROM larger than 512 KB", nullptr);
  if (in.disk.size() < diskBytes)
    in.disk.resize(diskBytes, 0);
  for (uint32_t i = 0; i < kZorhardRomEntries; ++i)
    in.romIds[i] = in.contentId * 0x100000001B3ull + i; // distinct per entry, stable per image
  in.diskId = in.contentId ^ 0xD15Cull;
  if (!WriteWhole(outPath, Zorhard_Write(in, fault)))
    return Fail("cannot write", outPath.c_str());
  return 0;
}
