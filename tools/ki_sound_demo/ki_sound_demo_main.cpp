// ki_sound_demo: writes the demo sound program's boot page, for sound bank 0 of an image.
//   ki_sound_demo --out FILE [--rate 31250|62500]
#include "tools/ki_sound_demo/ki_sound_demo.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
  const char* out = nullptr;
  uint32_t rate = 31250;
  for (int i = 1; i < argc; ++i)
  {
    const std::string opt = argv[i];
    if (opt == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (opt == "--rate" && i + 1 < argc)
      rate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
    {
      std::fprintf(stderr, "usage: ki_sound_demo --out FILE [--rate 31250|62500]\n");
      return 2;
    }
  }
  if (!out)
  {
    std::fprintf(stderr, "ki_sound_demo: --out is required\n");
    return 2;
  }
  std::vector<uint32_t> words;
  std::string error;
  if (!KISoundDemo_Program(rate, &words, &error))
  {
    std::fprintf(stderr, "ki_sound_demo: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed over it, so a failed run leaves no half page behind.
  const std::vector<uint8_t> page = KISoundDemo_BootPage(words);
  const std::string tmp = std::string(out) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  bool ok = f && std::fwrite(page.data(), 1, page.size(), f) == page.size();
  if (f && std::fclose(f) != 0)
    ok = false;
  if (!ok || std::rename(tmp.c_str(), out) != 0)
  {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "ki_sound_demo: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
