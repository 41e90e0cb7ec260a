// Paints the controller-button atlas: 1024 x 1024 RGBA8 with its full mip chain, written as a
// ZorvTex image. Cells of 128 x 128 in an 8 x 4 grid are numbered by the input plug-in's glyph
// tokens; cells without a token stay clear. Usage: zorv_button_atlas <output file>
#include "host/media/image_codec.h"
#include "platform/font.h"
#include "tools/button_atlas/button_atlas_paint.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{

constexpr int32_t kAtlasSize = 1024;
constexpr int32_t kCell = 128;
// The highest token in kArt, 25, falls in row 3, so the lower half of the image stays transparent.
constexpr int32_t kColumns = 8;
constexpr int32_t kLetterPixels = 64;

constexpr SAtlasColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr SAtlasColour kRim{0.08f, 0.08f, 0.1f, 1.0f};
constexpr SAtlasColour kGrey{0.42f, 0.44f, 0.48f, 1.0f};
constexpr SAtlasColour kDark{0.22f, 0.23f, 0.26f, 1.0f};

enum class EShape
{
  kFace,     // a round face button with a letter
  kSmall,    // a small pill with a triangle
  kPad,      // the cross with one arm lit
  kShoulder, // a wide bar with a letter
  kTrigger,  // a tall rounded shape with a letter
  kClick,    // a stick seen from above, pressed
  kStick,    // a stick with an arrow
};

// letter may be null just for the shapes that Paint() draws without calling Letter(): kSmall and
// kPad.
struct SCellArt
{
  int32_t cell;
  EShape shape;
  const char16_t* letter;
  SAtlasColour colour;
  float angle; ///< direction of an arrow or arm, radians, 0 right, counter-clockwise
};

constexpr float kRight = 0.0f;
constexpr float kUp = std::numbers::pi_v<float> / 2;
constexpr float kLeft = std::numbers::pi_v<float>;
constexpr float kDown = -std::numbers::pi_v<float> / 2;

// The stick directions come in pairs, left stick first: left, down, up, right.
constexpr SCellArt kArt[] = {
    {0, EShape::kFace, u"A", {0.20f, 0.66f, 0.28f, 1.0f}, 0},
    {1, EShape::kFace, u"B", {0.82f, 0.20f, 0.18f, 1.0f}, 0},
    {2, EShape::kSmall, nullptr, kGrey, kLeft},
    {3, EShape::kSmall, nullptr, kGrey, kRight},
    {4, EShape::kFace, u"X", {0.18f, 0.40f, 0.85f, 1.0f}, 0},
    {5, EShape::kFace, u"Y", {0.92f, 0.74f, 0.12f, 1.0f}, 0},
    {6, EShape::kPad, nullptr, kGrey, kRight},
    {7, EShape::kPad, nullptr, kGrey, kUp},
    {8, EShape::kPad, nullptr, kGrey, kDown},
    {9, EShape::kPad, nullptr, kGrey, kLeft},
    {10, EShape::kShoulder, u"L", kGrey, 0},
    {11, EShape::kShoulder, u"R", kGrey, 0},
    {13, EShape::kClick, u"L", kDark, 0},
    {14, EShape::kClick, u"R", kDark, 0},
    {15, EShape::kStick, u"L", kDark, kLeft},
    {16, EShape::kStick, u"R", kDark, kLeft},
    {17, EShape::kStick, u"L", kDark, kDown},
    {18, EShape::kStick, u"R", kDark, kDown},
    {19, EShape::kStick, u"L", kDark, kUp},
    {20, EShape::kStick, u"R", kDark, kUp},
    {21, EShape::kStick, u"L", kDark, kRight},
    {22, EShape::kStick, u"R", kDark, kRight},
    {24, EShape::kTrigger, u"L", kGrey, 0},
    {25, EShape::kTrigger, u"R", kGrey, 0},
};

// Paints one cell in coordinates from 0 to 128 relative to its corner. It borrows the canvas and
// the font, which must outlive it.
struct SCellPainter
{
  CAtlasCanvas& canvas;
  SPlatFont* font;
  float x; ///< cell's left edge
  float y; ///< cell's top edge

  // `inside` gets cell coordinates, so the canvas position is moved back by the cell's corner. The
  // fill is confined to the cell, which cuts off whatever part of a shape would reach a neighbour.
  void Shape(const std::function<bool(float, float)>& inside, SAtlasColour colour)
  {
    canvas.Fill(
        int32_t(x), int32_t(y), int32_t(x) + kCell, int32_t(y) + kCell,
        [&](float px, float py) { return inside(px - x, py - y); }, colour);
  }

  void Circle(float cx, float cy, float r, SAtlasColour colour)
  {
    Shape([=](float px, float py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; }, colour);
  }

  void RoundRect(float x0, float y0, float x1, float y1, float r, SAtlasColour colour)
  {
    Shape(
        [=](float px, float py)
        {
          // dx and dy are the distances past the box inset by r, zero within it, so just the
          // corners are rounded. For RoundRect(14, 38, 114, 90, 26) the point (16, 44) has dx 24
          // and dy 20, and 576 + 400 > 676 leaves it outside.
          const float dx = std::max({x0 + r - px, px - (x1 - r), 0.0f});
          const float dy = std::max({y0 + r - py, py - (y1 - r), 0.0f});
          return px >= x0 && px <= x1 && py >= y0 && py <= y1 && dx * dx + dy * dy <= r * r;
        },
        colour);
  }

  // A triangle pointing along `angle` from (cx, cy), `size` from centre to tip.
  void Arrow(float cx, float cy, float size, float angle, SAtlasColour colour)
  {
    // These edges are in canvas coordinates, so the inside test takes the samples as they come and
    // Shape() is not used.
    std::vector<SAtlasEdge> edges;
    float px[3], py[3];
    for (int32_t i = 0; i < 3; ++i)
    {
      // The corners lie 120 degrees apart, the first being the tip. For kUp the sine is 1, which
      // puts the tip at cy - size, higher on the canvas.
      const float a = angle + float(i) * 2.0f * std::numbers::pi_v<float> / 3.0f;
      px[i] = x + cx + size * std::cos(a);
      py[i] = y + cy - size * std::sin(a);
    }
    for (int32_t i = 0; i < 3; ++i)
      edges.push_back({px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3]});
    canvas.Fill(
        int32_t(x), int32_t(y), int32_t(x) + kCell, int32_t(y) + kCell,
        [&](float qx, float qy) { return AtlasPaint_InsideEdges(edges, qx, qy); }, colour);
  }

  // False when no edges come back, as when a glyph does not load. text becomes a std::u16string
  // and so must not be null.
  bool Letter(const char16_t* text, float cx, float cy, SAtlasColour colour)
  {
    const std::vector<SAtlasEdge> edges = AtlasPaint_TextEdges(font, text, x + cx, y + cy);
    if (edges.empty())
      return false;
    canvas.Fill(
        int32_t(x), int32_t(y), int32_t(x) + kCell, int32_t(y) + kCell,
        [&](float qx, float qy) { return AtlasPaint_InsideEdges(edges, qx, qy); }, colour);
    return true;
  }

  // Layers go from back to front, later fills covering earlier ones, so the order of the calls
  // matters. The result is false when a letter could not be drawn.
  bool Paint(const SCellArt& art)
  {
    const float c = kCell / 2.0f;
    switch (art.shape)
    {
    case EShape::kFace:
      Circle(c, c, 60, kRim);
      Circle(c, c, 54, art.colour);
      return Letter(art.letter, c, c, kWhite);
    case EShape::kSmall:
      RoundRect(14, 38, 114, 90, 26, kRim);
      RoundRect(19, 43, 109, 85, 21, art.colour);
      Arrow(c, c, 18, art.angle, kWhite);
      return true;
    case EShape::kPad:
      // Both rim bars come before both dark bars; a rim bar drawn later would cut across the dark
      // middle of the cross.
      RoundRect(40, 6, 88, 122, 8, kRim);
      RoundRect(6, 40, 122, 88, 8, kRim);
      RoundRect(45, 11, 83, 117, 5, kDark);
      RoundRect(11, 45, 117, 83, 5, kDark);
      Arrow(c + 38 * std::cos(art.angle), c - 38 * std::sin(art.angle), 16, art.angle, kWhite);
      return true;
    case EShape::kShoulder:
      RoundRect(6, 34, 122, 94, 22, kRim);
      RoundRect(11, 39, 117, 89, 17, art.colour);
      return Letter(art.letter, c, c, kWhite);
    case EShape::kTrigger:
      RoundRect(22, 4, 106, 124, 38, kRim);
      RoundRect(27, 9, 101, 119, 33, art.colour);
      return Letter(art.letter, c, c + 6, kWhite);
    case EShape::kClick:
      Circle(c, c, 60, kRim);
      Circle(c, c, 54, art.colour);
      // The white disc of radius 40 under one of 34 leaves a ring 6 pixels wide.
      Circle(c, c, 40, kWhite);
      Circle(c, c, 34, art.colour);
      return Letter(art.letter, c, c, kWhite);
    case EShape::kStick:
      Circle(c, c, 46, kRim);
      Circle(c, c, 40, art.colour);
      // 52 + 12 = 64, so the tip just touches the cell's edge; a larger arrow would be clipped.
      Arrow(c + 52 * std::cos(art.angle), c - 52 * std::sin(art.angle), 12, art.angle, kWhite);
      return Letter(art.letter, c, c, kWhite);
    }
    return false;
  }
};

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: zorv_button_atlas <output file>\n");
    return 2;
  }
  SPlatFont* font = Plat_OpenFont("DejaVu Sans", kLetterPixels, 0);
  if (font == nullptr)
  {
    std::fprintf(stderr, "zorv_button_atlas: no DejaVu Sans face (fonts-dejavu-core)\n");
    return 1;
  }
  CAtlasCanvas canvas(kAtlasSize, kAtlasSize);
  bool painted = true;
  for (const SCellArt& art : kArt)
  {
    // Cell 13 is column 5, row 1, so its corner is (640, 128).
    SCellPainter painter{canvas, font, float(art.cell % kColumns * kCell), float(art.cell / kColumns * kCell)};
    // Paint() stands on the left of && so that it runs even after an earlier cell failed.
    painted = painter.Paint(art) && painted;
  }
  Plat_CloseFont(font);
  if (!painted)
  {
    std::fprintf(stderr, "zorv_button_atlas: a letter did not load\n");
    return 1;
  }
  uint32_t levels = 0;
  // Sets levels, so it has to run before the header is filled in. From 1024 down to 1 there are 11
  // levels, 5592404 bytes in all.
  const std::vector<uint8_t> texels = AtlasPaint_MipChain(canvas, levels);
  const SZorvTexHeader header{kZorvTexMagic, kZorvTexVersion,         2, kAtlasSize, kAtlasSize,
                              levels,        uint32_t(texels.size()), 0};
  // Opened after all painting has succeeded, so a missing font or letter leaves an existing file
  // untouched.
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr)
  {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                       std::fwrite(texels.data(), 1, texels.size(), out) == texels.size();
  // fclose comes first because it flushes the buffered rest and can itself fail, and the file must
  // be closed even after a short write.
  if (std::fclose(out) != 0 || !written)
  {
    std::fprintf(stderr, "zorv_button_atlas: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
