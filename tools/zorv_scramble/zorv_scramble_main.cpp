// zorv_scramble --asset <in> <out>
// zorv_scramble --words <selectorA> <selectorB> [--raw] <in> <out>
// Deflates <in> (zlib stream, or raw deflate with --raw) and scrambles the result: --asset with the
// repeating asset key (built-in assets), --words with the word tables and two selectors (payloads
// the machine plug-in stores and inflates through host entry 24; the output is padded with zeros to
// whole 64-bit words before scrambling).
#include "tools/zorv_scramble/scramble_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
int Usage()
{
  std::fprintf(stderr, "usage: zorv_scramble --asset <in> <out>\n"
                       "       zorv_scramble --words <selectorA> <selectorB> [--raw] <in> <out>\n");
  return 2;
}

bool Compress(const std::vector<uint8_t>& in, bool raw, std::vector<uint8_t>& out)
{
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END;
}
} // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  bool words = !args.empty() && args[0] == "--words";
  bool asset = !args.empty() && args[0] == "--asset";
  bool raw = words && args.size() == 6 && args[3] == "--raw";
  if (!(asset && args.size() == 3) && !(words && (args.size() == 5 || raw)))
    return Usage();
  const std::string& inPath = args[args.size() - 2];
  const std::string& outPath = args[args.size() - 1];
  std::ifstream in(inPath, std::ios::binary);
  if (!in)
  {
    std::fprintf(stderr, "zorv_scramble: cannot read %s\n", inPath.c_str());
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> packed;
  if (!Compress(data, raw, packed))
    return 1;
  if (asset)
    Scramble_ApplyAssetKey(packed.data(), packed.size());
  else
  {
    packed.resize((packed.size() + 7) / 8 * 8, 0);
    Scramble_ApplyWords(packed.data(), packed.size(), uint32_t(std::strtoul(args[1].c_str(), nullptr, 0)),
                        uint32_t(std::strtoul(args[2].c_str(), nullptr, 0)));
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  if (!out)
  {
    std::fprintf(stderr, "zorv_scramble: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
