// System fonts through fontconfig (which face) and FreeType (its outlines). Outlines are loaded
// unhinted and without embedded bitmaps so that glyph shapes are the designer's own at any size;
// 26.6 fixed-point values are divided by 64.
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

// Opens a system font and turns its glyphs into paths and pixel metrics. Plat_OpenFont asks
// fontconfig for a file and face index, then has FreeType open that face at the wanted size.
// Plat_GetGlyphOutline loads a glyph into the face's single glyph slot, measures it and lets
// FreeType call the On... functions, which append steps to the path; a path that runs the other
// way is then reversed. Because each load overwrites that slot, calls on one font must not
// overlap.
struct SPlatFont
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string file;
};

namespace
{

struct SCharsetLanguage
{
  int32_t charset;
  const char* language;
};

// The GDI character sets that need a face covering their script.
constexpr SCharsetLanguage kCharsetLanguages[] = {
    {128, "ja"}, {129, "ko"}, {130, "ko"}, {134, "zh-cn"}, {136, "zh-tw"}, {161, "el"}, {162, "tr"},
    {163, "vi"}, {177, "he"}, {178, "ar"}, {186, "lt"},    {204, "ru"},    {222, "th"}, {238, "cs"},
};

const char* LanguageOf(int32_t charset)
{
  // Null for a set outside the table; MatchFont then asks for no language.
  for (const SCharsetLanguage& entry : kCharsetLanguages)
    if (entry.charset == charset)
      return entry.language;
  return nullptr;
}

// The file and face index fontconfig picks, or false when it has nothing (e.g. no configuration).
bool MatchFont(const std::string& family, int32_t charset, std::string& file, int& index)
{
  // The configuration is loaded and destroyed within each call, so callers share no state here.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr)
    return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  if (const char* language = LanguageOf(charset))
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  // Both substitutions have to run before FcFontMatch. The match is the closest face rather than
  // an exact one, so an unknown family usually still yields a file.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* path = nullptr;
  bool found = match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (found)
  {
    // The path belongs to the match, so it is copied before the pattern is destroyed.
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
      index = 0;
  }
  if (match != nullptr)
    FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

float FromFixed(FT_Pos v)
{
  return static_cast<float>(v) / 64.0f;
}

struct SDecompose
{
  std::vector<SPlatPathStep>* path;
};

SPlatPathStep MakeStep(SPlatPathStep::EOp op, std::initializer_list<const FT_Vector*> points)
{
  // Points fill the arrays from slot 0 in the order given, controls first and end point last;
  // unused slots stay zero. There is room for three.
  SPlatPathStep step{op, {0, 0, 0}, {0, 0, 0}};
  int k = 0;
  for (const FT_Vector* p : points)
  {
    step.x[k] = FromFixed(p->x);
    step.y[k] = FromFixed(p->y);
    ++k;
  }
  return step;
}

// This and the next three callbacks return 0 to go on; any other value would stop
// FT_Outline_Decompose.
int OnMove(const FT_Vector* to, void* user)
{
  static_cast<SDecompose*>(user)->path->push_back(MakeStep(SPlatPathStep::kMove, {to}));
  return 0;
}

int OnLine(const FT_Vector* to, void* user)
{
  static_cast<SDecompose*>(user)->path->push_back(MakeStep(SPlatPathStep::kLine, {to}));
  return 0;
}

int OnConic(const FT_Vector* control, const FT_Vector* to, void* user)
{
  static_cast<SDecompose*>(user)->path->push_back(MakeStep(SPlatPathStep::kQuad, {control, to}));
  return 0;
}

int OnCubic(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
  static_cast<SDecompose*>(user)->path->push_back(MakeStep(SPlatPathStep::kCubic, {control1, control2, to}));
  return 0;
}

constexpr FT_Outline_Funcs kOutlineFuncs = {OnMove, OnLine, OnConic, OnCubic, 0, 0};

void EndPoint(const SPlatPathStep& step, float& x, float& y)
{
  int last = step.op == SPlatPathStep::kCubic ? 2 : step.op == SPlatPathStep::kQuad ? 1 : 0;
  x = step.x[last];
  y = step.y[last];
}

// One contour (a move and its steps) run backwards: from its start, along the implied closing line
// when it is open, then each step in reverse with its controls swapped.
void ReverseContour(const SPlatPathStep* steps, size_t count, std::vector<SPlatPathStep>& out)
{
  // The first step must be the move. Move A, line B, line C becomes move A, line C, line B, line
  // A: the closing line from C to A, only implied before, is now written out and run first.
  float startX = steps[0].x[0], startY = steps[0].y[0], endX = 0, endY = 0;
  EndPoint(steps[count - 1], endX, endY);
  out.push_back({SPlatPathStep::kMove, {startX, 0, 0}, {startY, 0, 0}});
  if (count > 1 && (endX != startX || endY != startY))
    out.push_back({SPlatPathStep::kLine, {endX, 0, 0}, {endY, 0, 0}});
  // Each step now ends where the step before it ended. A contour of a lone move skips the loop.
  for (size_t i = count - 1; i >= 1; --i)
  {
    const SPlatPathStep& s = steps[i];
    float toX = 0, toY = 0;
    EndPoint(steps[i - 1], toX, toY);
    if (s.op == SPlatPathStep::kCubic)
      out.push_back({s.op, {s.x[1], s.x[0], toX}, {s.y[1], s.y[0], toY}});
    else if (s.op == SPlatPathStep::kQuad)
      out.push_back({s.op, {s.x[0], toX, 0}, {s.y[0], toY, 0}});
    else
      out.push_back({s.op, {toX, 0, 0}, {toY, 0, 0}});
  }
}

void ReversePath(std::vector<SPlatPathStep>& path)
{
  std::vector<SPlatPathStep> reversed;
  reversed.reserve(path.size() + 4);
  for (size_t begin = 0; begin < path.size();)
  {
    size_t end = begin + 1;
    while (end < path.size() && path[end].op != SPlatPathStep::kMove)
      ++end;
    // The source and the result must be separate vectors, as this reads the old steps while
    // appending new ones.
    ReverseContour(path.data() + begin, end - begin, reversed);
    begin = end;
  }
  path.swap(reversed);
}

FT_Pos Floor64(FT_Pos v)
{
  // Clearing the low six bits rounds towards minus infinity for negative values too: 10 gives 0
  // and -10 gives -64. Ceil64 gives 64 and 0 for the same two.
  return v & -64;
}

FT_Pos Ceil64(FT_Pos v)
{
  return (v + 63) & -64;
}

} // namespace

SPlatFont* Plat_OpenFont(const std::string& family, int32_t pixelSize, int32_t charset)
{
  std::string file;
  int index = 0;
  if (pixelSize <= 0 || !MatchFont(family, charset, file, index))
    return nullptr;
  auto* font = new SPlatFont;
  font->file = file;
  // The steps run in order and stop at the first failure. Plat_CloseFont copes with a half-opened
  // font, since handles not yet made are null.
  bool open = FT_Init_FreeType(&font->library) == 0 &&
              FT_New_Face(font->library, file.c_str(), index, &font->face) == 0 &&
              FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixelSize)) == 0;
  if (!open)
  {
    Plat_CloseFont(font);
    return nullptr;
  }
  return font;
}

void Plat_CloseFont(SPlatFont* font)
{
  if (font == nullptr)
    return;
  // The face goes first: FT_Done_FreeType also frees the library's remaining faces, which would
  // leave this pointer dangling.
  if (font->face != nullptr)
    FT_Done_Face(font->face);
  if (font->library != nullptr)
    FT_Done_FreeType(font->library);
  delete font;
}

void Plat_GetSpaceExtent(const SPlatFont* font, float& width, float& height)
{
  FT_Face face = font->face;
  width = 0.0f;
  FT_UInt space = FT_Get_Char_Index(face, ' ');
  if (FT_Load_Glyph(face, space, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
    width = FromFixed((face->glyph->advance.x + 32) & -64);
  // The descender is normally negative, so subtracting it adds the part below the baseline.
  height = FromFixed(face->size->metrics.ascender - face->size->metrics.descender);
}

bool Plat_GetGlyphOutline(SPlatFont* font, char16_t codeUnit, SPlatGlyphOutline& out)
{
  out = SPlatGlyphOutline{};
  FT_Face face = font->face;
  FT_UInt glyph = FT_Get_Char_Index(face, codeUnit);
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return false;
  FT_GlyphSlot slot = face->glyph;
  out.cellIncrement = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  // Blanks leave here with their advance set and an empty black box.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0)
    return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Each edge is rounded outwards before subtracting, so the box covers every pixel touched. With
  // xMin -10 and xMax 630 the edges become -64 and 640, so originX is -1 and the width 11.
  out.originX = static_cast<int32_t>(Floor64(box.xMin) >> 6);
  out.originY = static_cast<int32_t>(Ceil64(box.yMax) >> 6);
  out.blackBoxWidth = static_cast<int32_t>((Ceil64(box.xMax) - Floor64(box.xMin)) >> 6);
  out.blackBoxHeight = static_cast<int32_t>((Ceil64(box.yMax) - Floor64(box.yMin)) >> 6);
  SDecompose user{&out.path};
  if (FT_Outline_Decompose(&slot->outline, &kOutlineFuncs, &user) != 0)
    out.path.clear();
  // Outer contours run clockwise (y up) as in TrueType fonts; PostScript-style fonts (CFF) run the
  // other way, and the cache builder tells holes from filled contours by their direction.
  if (FT_Outline_Get_Orientation(&slot->outline) == FT_ORIENTATION_POSTSCRIPT)
    ReversePath(out.path);
  return true;
}

std::string Plat_GetFontFile(const SPlatFont* font)
{
  return font != nullptr ? font->file : std::string();
}
