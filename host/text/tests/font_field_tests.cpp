// Glyph geometry and its distance field, against analytic distances of simple shapes: a square, a
// square ring (a hole), and circles made of quadratic and of cubic pieces.
#include "host/text/font_build_private.h"

#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Path = std::vector<SPlatPathStep>;

SPlatPathStep Step(SPlatPathStep::EOp op, std::initializer_list<float> xy)
{
  SPlatPathStep s{op, {0, 0, 0}, {0, 0, 0}};
  int k = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, ++k)
  {
    s.x[k] = *it;
    s.y[k] = *(it + 1);
  }
  return s;
}

// A square from (x0, y0) to (x1, y1): clockwise (y up) when filled, anticlockwise as a hole.
void AddSquare(Path& p, float x0, float y0, float x1, float y1, bool hole)
{
  p.push_back(Step(SPlatPathStep::kMove, {x0, y0}));
  if (!hole)
  {
    p.push_back(Step(SPlatPathStep::kLine, {x0, y1}));
    p.push_back(Step(SPlatPathStep::kLine, {x1, y1}));
    p.push_back(Step(SPlatPathStep::kLine, {x1, y0}));
  }
  else
  {
    p.push_back(Step(SPlatPathStep::kLine, {x1, y0}));
    p.push_back(Step(SPlatPathStep::kLine, {x1, y1}));
    p.push_back(Step(SPlatPathStep::kLine, {x0, y1}));
  }
  p.push_back(Step(SPlatPathStep::kLine, {x0, y0}));
}

// A clockwise circle of eight quadratic pieces (controls on the circumscribed octagon).
Path QuadCircle(float cx, float cy, float r)
{
  Path p;
  const double step = M_PI / 4;
  double rc = r / std::cos(step / 2);
  p.push_back(Step(SPlatPathStep::kMove, {cx + r, cy}));
  for (int k = 1; k <= 8; ++k)
  {
    double a = -k * step, m = a + step / 2; // clockwise: decreasing angle
    p.push_back(Step(SPlatPathStep::kQuad, {float(cx + rc * std::cos(m)), float(cy + rc * std::sin(m)),
                                            float(cx + r * std::cos(a)), float(cy + r * std::sin(a))}));
  }
  return p;
}

// A clockwise circle of four cubic pieces (the usual 0.5523 handle length).
Path CubicCircle(float cx, float cy, float r)
{
  Path p;
  const float k = 0.5522847f * r;
  p.push_back(Step(SPlatPathStep::kMove, {cx, cy + r}));
  p.push_back(Step(SPlatPathStep::kCubic, {cx + k, cy + r, cx + r, cy + k, cx + r, cy}));
  p.push_back(Step(SPlatPathStep::kCubic, {cx + r, cy - k, cx + k, cy - r, cx, cy - r}));
  p.push_back(Step(SPlatPathStep::kCubic, {cx - k, cy - r, cx - r, cy - k, cx - r, cy}));
  p.push_back(Step(SPlatPathStep::kCubic, {cx - r, cy + k, cx - k, cy + r, cx, cy + r}));
  return p;
}

double SquareOutside(double x, double y, double x0, double y0, double x1, double y1)
{
  double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
  return std::hypot(dx, dy);
}

double SquareInside(double x, double y, double x0, double y0, double x1, double y1)
{
  return std::min({x - x0, x1 - x, y - y0, y1 - y});
}

// Renders the field of `path` (texel 0.5, spread 3, border 4) and compares every texel with the
// analytic distance: nothing beyond the spread, the distance within the tolerance (flattening and
// curve approximation) plus one value step, and a solid inside.
void ExpectFieldMatches(const Path& path, const std::function<double(double, double)>& distance, double tolerance)
{
  const double texel = 0.5, spread = 3.0;
  const uint32_t border = 4;
  SFontShape shape = FontBuild_MakeShape(FontBuild_Flatten(path, 1.0));
  ASSERT_FALSE(shape.empty);
  uint32_t w = uint32_t(std::lround((shape.maxX - shape.minX) / texel)) + 2 * border;
  uint32_t h = uint32_t(std::lround((shape.maxY - shape.minY) / texel)) + 2 * border;
  std::vector<uint8_t> field(size_t(w) * h, 0);
  FontBuild_RenderField(shape, w, h, border, texel, spread, field.data(), w);
  int inside = 0;
  for (uint32_t l = 0; l < h; ++l)
    for (uint32_t m = 0; m < w; ++m)
    {
      double x = shape.minX + (double(m) - border) * texel, y = shape.minY + (double(l) - border) * texel;
      double d = distance(x, y);
      uint8_t v = field[size_t(h - 1 - l) * w + m];
      if (d > spread + texel)
      {
        EXPECT_EQ(v, 0) << x << "," << y;
        continue;
      }
      if (d < spread)
      {
        EXPECT_NEAR((1.0 - v / 255.0) * spread, d, 2 * tolerance + spread / 255.0) << x << "," << y;
      }
      inside += v == 255;
    }
  EXPECT_GT(inside, 30);
}

struct Case
{
  const char* name;
  Path path;
  std::function<double(double, double)> distance; // analytic distance from the ink, 0 inside
  double tolerance;                               // flattening and curve approximation
};

TEST(FontFieldTest, FieldMatchesAnalyticDistances)
{
  Path ring;
  AddSquare(ring, 0, 0, 20, 20, false);
  AddSquare(ring, 4, 4, 16, 16, true);
  Path square;
  AddSquare(square, 0, 0, 10, 10, false);
  const Case kCases[] = {
      {"square", square, [](double x, double y) { return SquareOutside(x, y, 0, 0, 10, 10); }, 0.0},
      {"square ring", ring,
       [](double x, double y)
       {
         bool inHole = x > 4 && x < 16 && y > 4 && y < 16;
         return inHole ? SquareInside(x, y, 4, 4, 16, 16) : SquareOutside(x, y, 0, 0, 20, 20);
       },
       0.0},
      {"quadratic circle", QuadCircle(8, 8, 8),
       [](double x, double y) { return std::max(std::hypot(x - 8, y - 8) - 8, 0.0); }, 0.1},
      {"cubic circle", CubicCircle(8, 8, 8),
       [](double x, double y) { return std::max(std::hypot(x - 8, y - 8) - 8, 0.0); }, 0.03},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ExpectFieldMatches(c.path, c.distance, c.tolerance);
  }
}

TEST(FontFieldTest, HoleCentreIsEmptyAndRingIsFull)
{
  // Fonts store a counter before or after its outer contour; either way it stays empty.
  for (bool holeFirst : {false, true})
  {
    SCOPED_TRACE(holeFirst ? "hole first" : "outer first");
    Path ring;
    AddSquare(ring, 0, 0, 20, 20, false);
    if (holeFirst)
      ring.clear();
    AddSquare(ring, 4, 4, 16, 16, true);
    if (holeFirst)
      AddSquare(ring, 0, 0, 20, 20, false);
    SFontShape shape = FontBuild_MakeShape(FontBuild_Flatten(ring, 1.0));
    ASSERT_EQ(shape.groups.size(), 1u);
    EXPECT_FALSE(shape.holeTris.empty());
    const uint32_t size = 48; // 20 units at 0.5 plus a border of 4 on each side
    std::vector<uint8_t> field(size * size, 0);
    FontBuild_RenderField(shape, size, size, 4, 0.5, 3.0, field.data(), size);
    auto at = [&](double x, double y)
    { return field[size_t(size - 1 - uint32_t(y / 0.5 + 4)) * size + uint32_t(x / 0.5 + 4)]; };
    EXPECT_EQ(at(10, 10), 0);  // hole centre, 6 units from any ink
    EXPECT_EQ(at(2, 10), 255); // in the band
    EXPECT_EQ(at(18, 2), 255);
    EXPECT_EQ(at(5, 10), 170); // 1 unit into the hole: (1 - 1/3) x 255
  }
}

TEST(FontFieldTest, CleaningDropsDuplicatesStraightPointsAndSpikes)
{
  struct CleanCase
  {
    const char* name;
    std::vector<SFontPoint> in;
    size_t kept;
  };
  const CleanCase kCases[] = {
      {"square with midpoints", {{0, 0}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 0}}, 4},
      {"duplicate point", {{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}}, 4},
      {"spike", {{0, 0}, {0, 10}, {5, 10}, {5, 15}, {5, 10}, {10, 10}, {10, 0}}, 4},
      {"near-collinear within 0.01", {{0, 0}, {0, 10}, {5, 10.005}, {10, 10}, {10, 0}}, 4},
      {"a real corner stays", {{0, 0}, {0, 10}, {5, 11}, {10, 10}, {10, 0}}, 5},
      {"degenerate", {{0, 0}, {1, 1}, {2, 2}}, 0},
  };
  for (const CleanCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SFontPoint> contour = c.in;
    FontBuild_CleanContour(contour);
    EXPECT_EQ(contour.size() >= 3 ? contour.size() : 0, c.kept);
  }
}

TEST(FontFieldTest, EarClippingCoversAConcaveContour)
{
  // An L shape, clockwise (y up): its triangles cover exactly its area.
  std::vector<SFontPoint> l = {{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}};
  ASSERT_LT(FontBuild_SignedArea(l), 0.0);
  std::vector<SFontPoint> tris;
  FontBuild_Triangulate(l, tris);
  ASSERT_EQ(tris.size(), 12u); // n - 2 triangles
  double area = 0;
  for (size_t i = 0; i < tris.size(); i += 3)
    area += FontBuild_SignedArea({tris[i], tris[i + 1], tris[i + 2]});
  EXPECT_NEAR(area, FontBuild_SignedArea(l), 1e-9);
}

} // namespace

namespace
{

// The fixture fonts through the font layer: fontconfig finds them by family (a configuration that
// lists only their folder), FreeType gives their outlines, and the fields match the shapes. The
// CFF circle and ring run the other way round in the file; the font layer turns them.
TEST(FontFieldTest, FixtureFontsThroughTheFontLayer)
{
  const char* fonts = std::getenv("ZORV_FIXTURE_FONTS");
  ASSERT_NE(fonts, nullptr);
  std::string conf = std::string(fonts) + "/fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>" << fonts
                      << "</dir><cachedir>" << fonts << "/cache</cachedir></fontconfig>";
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  // 50 pixels per 1000-unit em: the square spans 5..25, the ring's hole 10..20, the circle has its
  // centre at (15, 15) and a radius of 10.
  auto squareDistance = [](double x, double y) { return SquareOutside(x, y, 5, 5, 25, 25); };
  auto ringDistance = [](double x, double y)
  {
    bool inHole = x > 10 && x < 20 && y > 10 && y < 20;
    return inHole ? SquareInside(x, y, 10, 10, 20, 20) : SquareOutside(x, y, 5, 5, 25, 25);
  };
  auto circleDistance = [](double x, double y) { return std::max(std::hypot(x - 15, y - 15) - 10, 0.0); };
  struct FontCase
  {
    const char* family;
    char16_t unit;
    std::function<double(double, double)> distance;
    double tolerance;
  };
  const FontCase kCases[] = {
      {"Zorv Fixture TT", u'A', squareDistance, 0.0}, {"Zorv Fixture TT", u'B', ringDistance, 0.0},
      {"Zorv Fixture TT", u'C', circleDistance, 0.1}, {"Zorv Fixture CFF", u'A', squareDistance, 0.0},
      {"Zorv Fixture CFF", u'B', ringDistance, 0.0},  {"Zorv Fixture CFF", u'C', circleDistance, 0.03},
  };
  for (const FontCase& c : kCases)
  {
    SCOPED_TRACE(std::string(c.family) + " " + char(c.unit));
    SPlatFont* font = Plat_OpenFont(c.family, 50, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(Plat_GetFontFile(font).find("ZorvFixture"), std::string::npos);
    SPlatGlyphOutline outline;
    ASSERT_TRUE(Plat_GetGlyphOutline(font, c.unit, outline));
    Plat_CloseFont(font);
    EXPECT_EQ(outline.cellIncrement, 30);
    EXPECT_EQ(outline.originX, 5);
    EXPECT_EQ(outline.originY, 25);
    EXPECT_EQ(outline.blackBoxWidth, 20);
    ExpectFieldMatches(outline.path, c.distance, c.tolerance);
  }
  unsetenv("FONTCONFIG_FILE");
}

} // namespace
