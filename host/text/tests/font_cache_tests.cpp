// The font cache: building from the system font, the file's checks, and its life on disk.
#include "host/text/font_cache.h"
#include "host/text/text_system.h"

#include "base/utf.h"
#include "host/core/log.h"
#include "host/text/font_build_private.h"
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::vector<std::string> s_log;

void CaptureLog(int32_t, const char*, const char* text)
{
  s_log.emplace_back(text);
}

size_t CountLog(const std::string& line)
{
  size_t n = 0;
  for (const std::string& s : s_log)
    n += s.find(line) != std::string::npos;
  return n;
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const void* data, size_t size)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

constexpr char16_t kStrings[] = u"\uFEFFLOC_SETTING_FONT \"DejaVu Sans\"\nLOC_SETTING_FONTSIZE \"14\"\n"
                                u"STR_A \"Hello \u00A7\u0416\"\nSTR_B \"second\"\n";

// A program folder with Strings/strings_en.txt and a user data folder, removed afterwards.
class FontCacheTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_log.clear();
    Log_SetConsoleSink(CaptureLog);
    m_dir = fs::temp_directory_path() / ("zorv_fontcache_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Strings");
    fs::create_directories(m_dir / "user");
    WriteStrings(kStrings);
  }
  void TearDown() override
  {
    fs::permissions(m_dir / "Strings", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(m_dir);
    Log_SetConsoleSink(nullptr);
  }
  void WriteStrings(std::u16string_view text)
  {
    WriteFile(m_dir / "Strings" / "strings_en.txt", text.data(), text.size() * 2);
  }
  std::unique_ptr<CZorvaneTextSystem> Make()
  {
    STextSysEnv env;
    env.userDataFolder = Utf_ToUtf16(m_dir.string() + "/user/");
    return std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(m_dir.string() + "/"), u"Strings/strings_en.txt", u"", env);
  }
  fs::path CachePath() const { return m_dir / "Strings" / "strings_en.zorvfc"; }
  fs::path m_dir;
};

SFontCacheHeader HeaderOf(const std::vector<uint8_t>& file)
{
  SFontCacheHeader h{};
  if (file.size() >= sizeof(h))
    std::memcpy(&h, file.data(), sizeof(h));
  return h;
}

SFontGlyphEntry EntryOf(const std::vector<uint8_t>& file, size_t i)
{
  SFontGlyphEntry e{};
  std::memcpy(&e, file.data() + sizeof(SFontCacheHeader) + i * sizeof(e), sizeof(e));
  return e;
}

TEST_F(FontCacheTest, FirstStartBuildsAndWritesSecondLoads)
{
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  EXPECT_EQ(CountLog("Rebuilding font data cache."), 1u);
  std::vector<uint8_t> file = ReadFile(CachePath());
  ASSERT_EQ(file, *text->m_fontData);
  SFontCacheHeader h = HeaderOf(file);
  EXPECT_EQ(h.magic, kFontCacheMagic);
  EXPECT_EQ(h.crc, TextSys_GetStringsCrc(*text));
  EXPECT_EQ(h.pageCount, 1u);
  EXPECT_FLOAT_EQ(h.edgeScale, 7.0f);  // 14 x 1 x 0.5
  EXPECT_FLOAT_EQ(h.texelScale, 0.5f); // 1 / 2
  EXPECT_EQ(h.borderX, 7u);            // 14 x 0.25 x 2 + 0.5
  EXPECT_GT(h.lineHeight, 14.0f);
  EXPECT_LT(h.storedSize, h.rawSize); // pages of mostly zeros compress
  EXPECT_EQ(FontCache_Check(file.data(), file.size(), h.crc), EFontCacheCheck::kUsable);

  s_log.clear();
  auto again = Make();
  ASSERT_TRUE(again->m_fontData);
  EXPECT_EQ(CountLog("Rebuilding font data cache."), 0u);
  EXPECT_EQ(*again->m_fontData, file);
}

TEST_F(FontCacheTest, GlyphSetOrderEntriesAndIndexTable)
{
  auto text = Make();
  ASSERT_TRUE(text->m_fontData && text->m_glyphIndex);
  const std::vector<uint8_t>& file = *text->m_fontData;
  std::vector<char16_t> set = FontCache_GlyphSet(*text);
  ASSERT_EQ(HeaderOf(file).glyphCount, set.size());
  // 96 printable units (127 included), 169, 174, 64 Latin-1 letters, then first appearances.
  ASSERT_EQ(set.size(), 96u + 2 + 64 + 2);
  EXPECT_EQ(set[95], 127);
  EXPECT_EQ(set[96], 169);
  EXPECT_EQ(set[97], 174);
  EXPECT_EQ(set[98], 192);
  EXPECT_EQ(set[162], 0x00A7); // first in "Hello §Ж"; the ASCII letters are already in
  EXPECT_EQ(set[163], 0x0416);
  for (size_t i = 0; i < set.size(); ++i)
  {
    EXPECT_EQ(EntryOf(file, i).codeUnit, set[i]);
    EXPECT_EQ(text->m_glyphIndex[set[i]], int16_t(i));
  }
  EXPECT_EQ(text->m_glyphIndex[0x4E00], -1);
  SFontGlyphEntry space = EntryOf(file, 0);
  EXPECT_EQ(space.page, -1);
  EXPECT_EQ(space.width, 0);
  EXPECT_FLOAT_EQ(space.advance, HeaderOf(file).spaceAdvance);
  SFontGlyphEntry o = EntryOf(file, 'O' - 32);
  EXPECT_EQ(o.page, 0);
  EXPECT_GT(o.width, 10);
  EXPECT_LT(o.topOffset, -8.0f); // the top lies well above the baseline
}

TEST_F(FontCacheTest, StaleOrForeignCachesAreRebuiltThenReused)
{
  Make();
  std::vector<uint8_t> good = ReadFile(CachePath());
  struct Case
  {
    const char* name;
    size_t offset;
    uint32_t value;
    const char* line;
  };
  const Case kCases[] = {
      {"another version", 4, 3, "Font data cache is invalid."},
      {"another magic", 0, 0x12345678, "Font data cache is invalid."},
      {"another CRC", 8, 0xDEADBEEF, "Font data CRC mismatch."},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, 4);
    WriteFile(CachePath(), bad.data(), bad.size());
    s_log.clear();
    auto text = Make();
    ASSERT_TRUE(text->m_fontData);
    EXPECT_EQ(CountLog(c.line), 1u);
    EXPECT_EQ(CountLog("Rebuilding font data cache."), 1u);
    EXPECT_EQ(ReadFile(CachePath()), good);
    s_log.clear();
    Make();
    EXPECT_EQ(CountLog("Rebuilding font data cache."), 0u);
  }
}

// Every size, count and rectangle in the file is checked before use; a file that fails any check
// is rebuilt rather than read past its end.
TEST_F(FontCacheTest, CheckRefusesEveryInconsistentField)
{
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  const std::vector<uint8_t> good = *text->m_fontData;
  const SFontCacheHeader h = HeaderOf(good);
  ASSERT_EQ(FontCache_Check(good.data(), good.size(), h.crc), EFontCacheCheck::kUsable);
  const size_t entry = sizeof(SFontCacheHeader) + sizeof(SFontGlyphEntry) * ('O' - 32); // has an image
  struct Case
  {
    const char* name;
    size_t offset; // where the value goes
    uint32_t value;
    size_t bytes;
  };
  const Case kCases[] = {
      {"page bytes", 20, kFontPageBytes - 1, 4},
      {"page width", 24, 512, 4},
      {"page height", 28, 2048, 4},
      {"mip levels", 32, 10, 4},
      {"stored size", 36, h.storedSize + 1, 4},
      {"raw size not pages x page bytes", 40, h.rawSize + 1, 4},
      {"more pages than the raw size", 16, 2, 4},
      {"65 pages", 16, 65, 4},
      {"glyph count", 12, h.glyphCount + 1, 4},
      {"border beyond a page", 44, 2000, 4},
      {"entry on a page that does not exist", entry + 12, 1, 4},
      {"entry page below -1", entry + 12, uint32_t(-2), 4},
      {"entry left of its border", entry + 2, 3, 2},
      {"entry past the right edge", entry + 2, 1020, 2},
      {"entry past the bottom edge", entry + 4, 1020, 2},
      {"entry wider than the page", entry + 6, 1024, 2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, c.bytes);
    EXPECT_EQ(FontCache_Check(bad.data(), bad.size(), h.crc), EFontCacheCheck::kInvalid);
  }
  EXPECT_EQ(FontCache_Check(good.data(), good.size() - 1, h.crc), EFontCacheCheck::kInvalid);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(FontCache_Check(longer.data(), longer.size(), h.crc), EFontCacheCheck::kInvalid);
  EXPECT_EQ(FontCache_Check(good.data(), 75, h.crc), EFontCacheCheck::kInvalid);
  EXPECT_EQ(FontCache_Check(nullptr, 0, h.crc), EFontCacheCheck::kInvalid);
  // A header alone, with no glyphs and no pages, holds together.
  SFontCacheHeader bare = h;
  bare.glyphCount = bare.pageCount = bare.rawSize = bare.storedSize = 0;
  EXPECT_EQ(FontCache_Check(reinterpret_cast<const uint8_t*>(&bare), sizeof(bare), h.crc), EFontCacheCheck::kUsable);
  // A damaged file on disk is rebuilt, not used.
  std::vector<uint8_t> bad = good;
  bad[entry + 12] = 7;
  WriteFile(CachePath(), bad.data(), bad.size());
  s_log.clear();
  Make();
  EXPECT_EQ(CountLog("Font data cache is invalid."), 1u);
  EXPECT_EQ(ReadFile(CachePath()), good);
}

TEST_F(FontCacheTest, OnlyTheMainTextKeysTheCache)
{
  Make();
  std::u16string machine = u"\uFEFFMACHINE_LOCSTR_M \"\u4E2D\"";
  WriteFile(m_dir / "Strings" / "ki_strings_en.txt", machine.data(), machine.size() * 2);
  s_log.clear();
  STextSysEnv env;
  CZorvaneTextSystem text(Utf_ToUtf16(m_dir.string() + "/"), u"Strings/strings_en.txt", u"ki_", env);
  EXPECT_EQ(CountLog("Rebuilding font data cache."), 0u);
  EXPECT_EQ(text.m_glyphIndex[0x4E2D], -1); // kept as built: the machine's character is not in it
  WriteStrings(std::u16string(kStrings) + u"STR_C \"c\"\n");
  s_log.clear();
  Make();
  EXPECT_EQ(CountLog("Rebuilding font data cache."), 1u);
}

TEST_F(FontCacheTest, UnwritableStringsFolderStillGivesTextAndTheFallbackServesNextTime)
{
  // A folder standing where the cache would go blocks the write even for root; without root the
  // folder is read-only as well.
  fs::create_directories(CachePath());
  fs::permissions(m_dir / "Strings", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto text = Make();
  EXPECT_TRUE(text->m_fontData && text->m_glyphIndex);
  EXPECT_EQ(CountLog("Can't write to path"), 1u);
  EXPECT_TRUE(fs::is_directory(CachePath()));
  fs::path fallback = m_dir / "user" / "FontCache" / "strings_en.zorvfc";
  ASSERT_TRUE(fs::exists(fallback));
  EXPECT_EQ(ReadFile(fallback), *text->m_fontData);
  s_log.clear();
  Make();
  EXPECT_EQ(CountLog("Rebuilding font data cache."), 0u);
}

TEST_F(FontCacheTest, UnusableSettingsKeepTheirDefaults)
{
  WriteStrings(u"\uFEFFLOC_SETTING_FONT \"DejaVu Sans\"\nLOC_SETTING_FONTSIZE \"-3\"\n"
               u"LOC_SETTING_FONTGENSCALE \"0\"\nLOC_SETTING_FONTGLYPHSCALE \"nan\"\nSTR_A \"a\"\n");
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  SFontCacheHeader h = HeaderOf(*text->m_fontData);
  EXPECT_FLOAT_EQ(h.genScale, 2.0f);
  EXPECT_FLOAT_EQ(h.edgeScale, 7.0f);
  EXPECT_EQ(CountLog("is not usable"), 3u);
}

TEST_F(FontCacheTest, HugeFontSizeGivesGlyphsWithoutImagesNotHugeBuffers)
{
  WriteStrings(u"\uFEFFLOC_SETTING_FONT \"DejaVu Sans\"\nLOC_SETTING_FONTSIZE \"3000\"\nSTR_A \"a\"\n");
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  SFontCacheHeader h = HeaderOf(*text->m_fontData);
  EXPECT_EQ(h.pageCount, 0u);
  for (uint32_t i = 0; i < h.glyphCount; ++i)
    EXPECT_EQ(EntryOf(*text->m_fontData, i).page, -1);
}

TEST_F(FontCacheTest, NoFontConfigurationGivesNoFontAndNoCrash)
{
  fs::path conf = m_dir / "empty.conf";
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig></fontconfig>";
  WriteFile(conf, xml.data(), xml.size());
  const char* old = std::getenv("FONTCONFIG_FILE");
  std::string saved = old != nullptr ? old : "";
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  auto text = Make();
  if (old != nullptr)
    setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else
    unsetenv("FONTCONFIG_FILE");
  EXPECT_FALSE(text->m_fontData);
  EXPECT_FALSE(text->m_glyphIndex);
  EXPECT_EQ(CountLog("Failed to create native font 'DejaVu Sans'"), 1u);
  EXPECT_FALSE(fs::exists(CachePath()));
}

} // namespace

namespace
{

// The shipped strings' cache against FreeType's own renderer: for every glyph with an image, the
// texels the field marks inside (255) and the points FreeType's coverage marks inside, sampled at
// the same places from a rendering at 32 times the generation size, overlap closely; counters
// stay empty; and every mip level is the truncated quarter of the four texels above it.
class DejaVuCacheTest : public FontCacheTest
{
};

bool CoveredAt(const FT_Bitmap& bitmap, int x, int y)
{
  return x >= 0 && y >= 0 && x < int(bitmap.width) && y < int(bitmap.rows) &&
         bitmap.buffer[size_t(y) * size_t(std::abs(bitmap.pitch)) + size_t(x)] >= 128;
}

uint8_t Level0(const std::vector<uint8_t>& pages, const SFontCacheHeader& h, int32_t page, size_t x, size_t y)
{
  return pages[size_t(page) * h.pageBytes + y * h.pageWidth + x];
}

TEST_F(DejaVuCacheTest, InsideMasksMatchFreeTypeAndLevelsAreBoxSums)
{
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::vector<uint8_t> shipped = ReadFile(fs::path(bin) / "Strings" / "strings_en.txt");
  ASSERT_FALSE(shipped.empty());
  WriteFile(m_dir / "Strings" / "strings_en.txt", shipped.data(), shipped.size());
  auto text = Make();
  ASSERT_TRUE(text->m_fontData);
  const std::vector<uint8_t>& file = *text->m_fontData;
  SFontCacheHeader h = HeaderOf(file);
  ASSERT_EQ(h.pageCount, 1u);
  std::vector<uint8_t> pages(h.rawSize + 16);
  uLongf size = uLongf(pages.size());
  ASSERT_EQ(
      uncompress(pages.data(), &size, file.data() + sizeof(h) + sizeof(SFontGlyphEntry) * h.glyphCount, h.storedSize),
      Z_OK);
  ASSERT_EQ(size, h.rawSize);

  // Level 1 from level 0, every texel.
  const uint8_t* l0 = pages.data();
  const uint8_t* l1 = l0 + size_t(1024) * 1024;
  for (size_t y = 0; y < 512; ++y)
    for (size_t x = 0; x < 512; ++x)
    {
      uint32_t sum = l0[2 * y * 1024 + 2 * x] + l0[2 * y * 1024 + 2 * x + 1] + l0[(2 * y + 1) * 1024 + 2 * x] +
                     l0[(2 * y + 1) * 1024 + 2 * x + 1];
      ASSERT_EQ(l1[y * 512 + x], sum / 4) << x << "," << y;
    }
  EXPECT_EQ(pages[h.pageBytes - 1], [&] { // the 1 x 1 level is the mean of the 2 x 2 level, truncated
    const uint8_t* l9 = pages.data() + h.pageBytes - 5;
    return uint8_t((l9[0] + l9[1] + l9[2] + l9[3]) / 4);
  }());

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  SPlatFont* font = Plat_OpenFont("DejaVu Sans", 14, 0);
  ASSERT_NE(font, nullptr);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, Plat_GetFontFile(font).c_str(), 0, &face), 0);
  // 896 pixels per em: each rendered pixel is 1/64 of a font pixel, the grid unhinted outlines
  // are stored on, so a sample point on a straight edge meets a pixel wholly on one side of it.
  const int kOversample = 32;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(14 * 2 * kOversample)), 0);
  const double texel = 0.5, units = 2.0 * kOversample; // rendering pixels per font pixel
  int checked = 0;
  std::vector<char16_t> compared;
  for (uint32_t i = 0; i < h.glyphCount; ++i)
  {
    SFontGlyphEntry e = EntryOf(file, i);
    if (e.page < 0)
      continue;
    SCOPED_TRACE(int(e.codeUnit));
    SPlatGlyphOutline outline;
    ASSERT_TRUE(Plat_GetGlyphOutline(font, e.codeUnit, outline));
    SFontShape shape = FontBuild_MakeShape(FontBuild_Flatten(outline.path, 1.0));
    ASSERT_EQ(FT_Load_Char(face, e.codeUnit, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
    size_t both = 0, either = 0, ours = 0;
    uint32_t side = e.width + 2 * h.borderX, rows = e.height + 2 * h.borderY;
    for (uint32_t l = 0; l < rows; ++l)
      for (uint32_t m = 0; m < side; ++m)
      {
        double x = shape.minX + (double(m) - h.borderX) * texel, y = shape.minY + (double(l) - h.borderY) * texel;
        // Sample points often lie exactly on an edge (both sit on the 1/64-pixel grid). The field
        // counts edges as inside, so the point is FreeType's when any rendered pixel touching it is.
        int bx = int(std::lround(x * units)) - left, by = top - int(std::lround(y * units));
        bool theirs = false;
        for (int dy = -1; dy <= 0; ++dy)
          for (int dx = -1; dx <= 0; ++dx)
            theirs = theirs || CoveredAt(bitmap, bx + dx, by + dy);
        bool mine = Level0(pages, h, e.page, e.x - h.borderX + m, e.y - h.borderY + (rows - 1 - l)) == 255;
        both += mine && theirs;
        either += mine || theirs;
        ours += mine;
      }
    if (ours < 30)
      continue;
    ++checked;
    compared.push_back(e.codeUnit);
    EXPECT_GE(double(both) / double(either), 0.9) << "ours " << ours << " both " << both << " either " << either;
  }
  EXPECT_GT(checked, 60);
  // Glyphs with counters were among those compared, so their counters are empty as FreeType's are.
  for (char16_t unit : {u'O', u'B', u'8', u'%', u'0'})
    EXPECT_NE(std::find(compared.begin(), compared.end(), unit), compared.end()) << char(unit);
  SFontGlyphEntry o = EntryOf(file, 'O' - 32);
  EXPECT_LT(Level0(pages, h, o.page, o.x + o.width / 2, o.y + o.height / 2), 255);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  Plat_CloseFont(font);
}

} // namespace
