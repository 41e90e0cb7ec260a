// zorv_e2e_expected: the picture the demo must show after a list of key presses, drawn by the
// demo's own scene code compiled for the host, and the exact comparison of a screenshot the
// program wrote with it. The end-to-end script drives the real program and asks this tool
// whether what it saw is right; there is no stored image.
//
//   zorv_e2e_expected write <out.tga> <boots> [press...]
//   zorv_e2e_expected compare <screenshot.tga> <boots> [press...]
//   zorv_e2e_expected busy-count <screenshot.tga>
//
// A press is up, down, left, right or busy: one fresh press each, in order, as E2E_Step takes
// them. compare exits 0 when every pixel matches, 1 when the picture differs (it then writes the
// expected picture beside the screenshot as <screenshot>.expected.tga for a person to look at)
// and 2 for bad arguments or an unreadable file. busy-count prints the frame count a busy-mode
// screenshot shows (each digit matched exactly against the demo's own glyphs), for benchmarks.
#include "machine_ki/demo/tests/e2e_expected.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr size_t kTgaHeaderBytes = 18;
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaTopDown = 0x20;
constexpr uint8_t kTgaRightToLeft = 0x10;

struct SPicture
{
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb; // rows top to bottom, R, G, B per pixel
};

struct SPress
{
  std::string_view name;
  uint32_t bit;
};
constexpr SPress kPresses[] = {
    {"up", E2E_KEY_UP},       {"down", E2E_KEY_DOWN}, {"left", E2E_KEY_LEFT},
    {"right", E2E_KEY_RIGHT}, {"busy", E2E_KEY_BUSY},
};

std::optional<uint32_t> ParseCount(const char* text)
{
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (!*text || *end || v > 9999)
    return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The view after the presses, or nothing when a press is not known.
std::optional<SE2EView> ViewAfter(uint32_t boots, int count, char** presses)
{
  SE2EView view = E2ETestView(boots);
  for (int i = 0; i < count; ++i)
  {
    uint32_t bit = 0;
    for (const SPress& p : kPresses)
    {
      if (p.name == presses[i])
        bit = p.bit;
    }
    if (!bit)
    {
      std::fprintf(stderr, "unknown press '%s' (up, down, left, right or busy)\n", presses[i]);
      return std::nullopt;
    }
    E2E_Step(&view, bit, 0);
  }
  return view;
}

SPicture ExpectedPicture(const SE2EView& view)
{
  const std::vector<uint8_t> rgba = E2ETestFrame(view);
  SPicture pic{E2E_WIDTH, E2E_HEIGHT, {}};
  pic.rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i < rgba.size(); i += 4)
    pic.rgb.insert(pic.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return pic;
}

uint32_t Le16(const uint8_t* p)
{
  return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

// Reads an uncompressed true-colour TGA of 24 or 32 bits in either row order.
std::optional<SPicture> ReadTga(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail())
    return std::nullopt;
  if (file.size() < kTgaHeaderBytes || file[1] != 0 || file[2] != kTgaTrueColour ||
      (file[16] != 24 && file[16] != 32) || (file[17] & kTgaRightToLeft))
  {
    std::fprintf(stderr, "%s: not an uncompressed left-to-right true-colour TGA\n", path.c_str());
    return std::nullopt;
  }
  SPicture pic{Le16(&file[12]), Le16(&file[14]), {}};
  const size_t bytesPerPixel = file[16] / 8u;
  const size_t first = kTgaHeaderBytes + file[0];
  const size_t rowBytes = pic.width * bytesPerPixel;
  if (file.size() < first + rowBytes * pic.height)
  {
    std::fprintf(stderr, "%s: %zu bytes, too short for %ux%u pixels\n", path.c_str(), file.size(), pic.width,
                 pic.height);
    return std::nullopt;
  }
  const bool topDown = file[17] & kTgaTopDown;
  pic.rgb.resize(size_t{pic.width} * pic.height * 3);
  for (uint32_t y = 0; y < pic.height; ++y)
  {
    const uint8_t* row = &file[first + rowBytes * (topDown ? y : pic.height - 1 - y)];
    for (uint32_t x = 0; x < pic.width; ++x)
    {
      const uint8_t* bgr = row + x * bytesPerPixel;
      uint8_t* out = &pic.rgb[(size_t{y} * pic.width + x) * 3];
      out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
    }
  }
  return pic;
}

// Writes a 24-bit top-down TGA through a temporary file renamed into place.
bool WriteTga(const std::string& path, const SPicture& pic)
{
  uint8_t header[kTgaHeaderBytes] = {};
  header[2] = kTgaTrueColour;
  header[12] = static_cast<uint8_t>(pic.width), header[13] = static_cast<uint8_t>(pic.width >> 8);
  header[14] = static_cast<uint8_t>(pic.height), header[15] = static_cast<uint8_t>(pic.height >> 8);
  header[16] = 24;
  header[17] = kTgaTopDown;
  std::vector<uint8_t> bgr(pic.rgb.size());
  for (size_t i = 0; i + 2 < pic.rgb.size(); i += 3)
    bgr[i] = pic.rgb[i + 2], bgr[i + 1] = pic.rgb[i + 1], bgr[i + 2] = pic.rgb[i];
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    out.write(reinterpret_cast<const char*>(bgr.data()), static_cast<std::streamsize>(bgr.size()));
    if (!out.flush())
    {
      std::remove(temp.c_str());
      return false;
    }
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// 0 when equal; otherwise says how and where the pictures differ and returns 1.
int ComparePictures(const SPicture& got, const SPicture& want)
{
  if (got.width != want.width || got.height != want.height)
  {
    std::fprintf(stderr, "screenshot is %ux%u, expected %ux%u\n", got.width, got.height, want.width, want.height);
    return 1;
  }
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < got.rgb.size(); i += 3)
  {
    if (std::memcmp(&got.rgb[i], &want.rgb[i], 3) != 0 && differing++ == 0)
      first = i / 3;
  }
  if (differing == 0)
    return 0;
  const uint8_t* g = &got.rgb[first * 3];
  const uint8_t* w = &want.rgb[first * 3];
  std::fprintf(stderr, "%zu pixels differ; first at (%zu, %zu): got %02X%02X%02X, expected %02X%02X%02X\n", differing,
               first % want.width, first / want.width, g[0], g[1], g[2], w[0], w[1], w[2]);
  return 1;
}

// The busy-mode frame count a screenshot shows, or nothing when a digit matches no glyph. Each
// digit cell is compared with the scene drawn for a count that has only that digit set.
std::optional<uint32_t> ReadBusyCount(const SPicture& got)
{
  constexpr uint32_t kDigits = 8, kTop = 9, kFirstX = 82 + 5 * E2E_CHAR_ADVANCE;
  if (got.width != E2E_WIDTH || got.height != E2E_HEIGHT)
    return std::nullopt;
  uint32_t count = 0, place = 10000000;
  for (uint32_t i = 0; i < kDigits; ++i, place /= 10)
  {
    std::optional<uint32_t> found;
    for (uint32_t d = 0; d < 10 && !found; ++d)
    {
      SE2EView view = E2ETestView(0);
      view.busy = 1;
      view.busyFrames = d * place;
      const SPicture want = ExpectedPicture(view);
      bool same = true;
      for (uint32_t y = kTop; y < kTop + 2 * E2E_GLYPH_HEIGHT && same; ++y)
      {
        const size_t at = (size_t{y} * E2E_WIDTH + kFirstX + i * E2E_CHAR_ADVANCE) * 3;
        same = std::memcmp(&got.rgb[at], &want.rgb[at], E2E_CHAR_ADVANCE * 3) == 0;
      }
      if (same)
        found = d;
    }
    if (!found)
      return std::nullopt;
    count = count * 10 + *found;
  }
  return count;
}

int Usage()
{
  std::fprintf(stderr, "usage: zorv_e2e_expected write|compare <file.tga> <boots> [up|down|left|right|busy ...]\n"
                       "       zorv_e2e_expected busy-count <file.tga>\n");
  return 2;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string_view(argv[1]) == "busy-count")
  {
    const std::optional<SPicture> got = ReadTga(argv[2]);
    const std::optional<uint32_t> count = got ? ReadBusyCount(*got) : std::nullopt;
    if (!count)
    {
      std::fprintf(stderr, "%s: no busy-mode frame count on this picture\n", argv[2]);
      return 2;
    }
    std::printf("%u\n", *count);
    return 0;
  }
  if (argc < 4)
    return Usage();
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  const std::optional<uint32_t> boots = ParseCount(argv[3]);
  const std::optional<SE2EView> view = boots ? ViewAfter(*boots, argc - 4, argv + 4) : std::nullopt;
  if (!view)
    return Usage();
  const SPicture want = ExpectedPicture(*view);
  if (mode == "write")
    return WriteTga(path, want) ? 0 : 2;
  if (mode != "compare")
    return Usage();
  const std::optional<SPicture> got = ReadTga(path);
  if (!got)
    return 2;
  const int result = ComparePictures(*got, want);
  if (result != 0 && !WriteTga(path + ".expected.tga", want))
    std::fprintf(stderr, "could not write %s.expected.tga\n", path.c_str());
  return result;
}
