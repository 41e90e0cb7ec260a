// The rasterisers (winding, shared edges, sampling, depth, alpha test, blend modes, the safety
// limits) and the machine batch pass (runs, CRY colours, fans, splitting), pixel by pixel.
#include "tools/cry_table/cry_table.h"
#include "video_software/soft_raster.h"
#include "video_software/tests/soft_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
constexpr uint32_t kUnder = Bgra(200, 20, 30, 40);

// Two triangles filling the square (0, 0) to (8, 8), both clockwise on screen (y down).
constexpr uint16_t kSquare[6] = {0, 1, 2, 0, 2, 3};
constexpr float kSquarePos[12] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};

SSoftTriangles Square(const float* colours = nullptr, const float* positions = kSquarePos)
{
  SSoftTriangles t;
  t.triangleCount = 2;
  t.indices = kSquare;
  t.vertexCount = 4;
  t.positions = positions;
  t.colours = colours;
  return t;
}

// Every vertex the same colour.
std::vector<float> Flat(float r, float g, float b, float a, size_t vertices = 4)
{
  std::vector<float> c;
  for (size_t i = 0; i < vertices; ++i)
    c.insert(c.end(), {r, g, b, a});
  return c;
}

TEST(SoftRaster, OnlyClockwiseTrianglesAreDrawnAndBothSidesOfAnEdge)
{
  struct Case
  {
    std::string_view name;
    uint16_t indices[3];
    bool drawn;
  };
  static constexpr Case kCases[] = {
      {"clockwise", {0, 1, 2}, true},
      {"counter-clockwise", {0, 2, 1}, false},
      {"same indices reversed again", {2, 1, 0}, false},
      {"rotated clockwise", {1, 2, 0}, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(10, 10, kUnder);
    SSoftTriangles t = Square();
    t.triangleCount = 1;
    t.indices = c.indices;
    SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
    EXPECT_EQ(buf.Pixel(6, 2), c.drawn ? 0xFFFFFFFFu : kUnder);
  }
  // The diagonal (0, 0)-(8, 8) is shared: the second triangle writes it last.
  SBuffer buf(10, 10, kUnder);
  const std::vector<float> colours = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
  const uint16_t first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
  // Vertex 2 is blue in the second triangle's view; draw each triangle with its own flat colour.
  SSoftTriangles t = Square();
  t.triangleCount = 1;
  const std::vector<float> red = Flat(1, 0, 0, 1), blue = Flat(0, 0, 1, 1);
  t.indices = first;
  t.colours = red.data();
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(3, 3), Bgra(254, 0, 0, 254));
  t.indices = second;
  t.colours = blue.data();
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(3, 3), Bgra(0, 0, 254, 254));
  EXPECT_EQ(buf.Pixel(6, 2), Bgra(254, 0, 0, 254));
  EXPECT_EQ(buf.Pixel(2, 6), Bgra(0, 0, 254, 254));
  // The maximum row and column are not visited.
  EXPECT_EQ(buf.Pixel(8, 4), kUnder);
  EXPECT_EQ(buf.Pixel(4, 8), kUnder);
}

// Every pixel, against the three edge values worked out here: a pixel is drawn exactly when all
// three are non-negative, whatever the slope of each edge and wherever the vertices lie.
TEST(SoftRaster, CoverageMatchesTheEdgeValuesAtEveryPixel)
{
  struct Case
  {
    std::string_view name;
    float xy[6]; ///< clockwise on screen (y down)
  };
  static constexpr Case kCases[] = {
      {"small", {3, 2, 9, 4, 4, 8}},
      {"one pixel", {5, 5, 6, 5, 5, 6}},
      {"horizontal top and vertical left edges", {2, 2, 15, 2, 2, 12}},
      {"horizontal bottom edge", {9, 1, 17, 13, 1, 13}},
      {"steep sliver", {10, 0, 11, 0, 10, 19}},
      {"shallow sliver", {0, 9, 23, 10, 0, 10}},
      {"edge slopes that do not divide evenly", {1, 1, 22, 6, 7, 18}},
      {"vertices left of and above the surface", {-30, -20, 20, 3, -5, 40}},
      {"vertices right of and below the surface", {40, 5, 30, 50, 10, 12}},
      {"surrounds the whole surface", {-100, -100, 200, -100, -100, 200}},
      {"entirely outside", {30, 2, 40, 2, 30, 9}},
  };
  constexpr uint32_t kW = 24, kH = 20;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(kW, kH, kUnder);
    const float pos[9] = {c.xy[0], c.xy[1], 0, c.xy[2], c.xy[3], 0, c.xy[4], c.xy[5], 0};
    static constexpr uint16_t kTri[3] = {0, 1, 2};
    SSoftTriangles t;
    t.triangleCount = 1;
    t.indices = kTri;
    t.vertexCount = 3;
    t.positions = pos;
    SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
    // Vertices snap to whole pixels by adding a half and dropping the fraction toward zero.
    int64_t v[6];
    for (int i = 0; i < 6; ++i)
      v[i] = static_cast<int64_t>(c.xy[i] + 0.5f);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x)
      {
        bool inside = true;
        for (int k = 0; k < 3; ++k)
        {
          const int64_t* p = v + 2 * k;
          const int64_t* q = v + 2 * ((k + 1) % 3);
          inside = inside && (q[0] - p[0]) * (static_cast<int64_t>(y) - p[1]) -
                                     (q[1] - p[1]) * (static_cast<int64_t>(x) - p[0]) >=
                                 0;
        }
        // The box stops short of the largest x and y, like the shared-edge rule above.
        inside = inside && x < std::max({v[0], v[2], v[4]}) && y < std::max({v[1], v[3], v[5]});
        ASSERT_EQ(buf.Pixel(x, y), inside ? 0xFFFFFFFFu : kUnder) << "at " << x << ", " << y;
      }
  }
}

TEST(SoftRaster, BadTrianglesAreSkippedAndTheRestDrawn)
{
  const float nan = std::nanf("");
  struct Case
  {
    std::string_view name;
    float pos[9];
    uint16_t indices[3];
    uint32_t vertexCount;
  };
  const Case cases[] = {
      {"zero area: all on one row", {0, 4, 0, 8, 4.2f, 0, 4, 4.4f, 0}, {0, 1, 2}, 3},
      {"not finite", {0, 0, 0, nan, 0, 0, 8, 8, 0}, {0, 1, 2}, 3},
      {"infinite", {0, 0, 0, INFINITY, 0, 0, 8, 8, 0}, {0, 1, 2}, 3},
      {"far outside", {0, 0, 0, 1e9f, 0, 0, 1e9f, 1e9f, 0}, {0, 1, 2}, 3},
      {"index at the vertex count", {0, 0, 0, 8, 0, 0, 8, 8, 0}, {0, 1, 3}, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(10, 10, kUnder);
    SSoftTriangles t;
    t.triangleCount = 1;
    t.indices = c.indices;
    t.vertexCount = c.vertexCount;
    t.positions = c.pos;
    SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
    EXPECT_EQ(buf.bytes, SBuffer(10, 10, kUnder).bytes);
  }
  // A huge but representable triangle is cut to the surface and covers it.
  const float big[9] = {-1e6f, -1e6f, 0, 3e6f, -1e6f, 0, -1e6f, 3e6f, 0};
  const uint16_t idx[3] = {0, 1, 2};
  SSoftTriangles t;
  t.triangleCount = 1;
  t.indices = idx;
  t.vertexCount = 3;
  t.positions = big;
  SBuffer buf(10, 10, kUnder);
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(9, 9), 0xFFFFFFFFu);
}

TEST(SoftRaster, TexturesAreSampledNearestAndTintedByColour)
{
  STexels texels(4, 4);
  SGfxTextureHandle* tex = nullptr;
  ASSERT_TRUE(SoftVideo_CreateTexture(&tex, texels.bytes.data(), kTextureTypeRGBA8, 4, 4, 1, 0));
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  SSoftTriangles t = Square();
  t.texture = tex;
  t.uv = uv;
  SBuffer buf(10, 10, kUnder);
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  // Pixel (5, 2): u = 5 / 8, column trunc(0.625 x 4 + 0.5) = 3; v = 2 / 8, row trunc(1.5) = 1.
  EXPECT_EQ(buf.Pixel(5, 2), Bgra(3, 1, 7, 255));
  EXPECT_EQ(buf.Pixel(0, 0), Bgra(0, 0, 7, 255));
  // The same triangles with every triple rotated (still clockwise) sample the same texels.
  static constexpr uint16_t kRotated[6] = {1, 2, 0, 2, 3, 0};
  SBuffer rotated(10, 10, kUnder);
  SSoftTriangles r = t;
  r.indices = kRotated;
  SoftRaster_Draw(ESoftRaster::Plain, rotated.Target(), r, {});
  EXPECT_EQ(rotated.bytes, buf.bytes);
  const std::vector<float> half = Flat(0.5f, 1, 1, 1);
  t.colours = half.data();
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(5, 2), Bgra((3 * 127) >> 8, (1 * 255) >> 8, (7 * 255) >> 8, 254));
  // A texture one texel wide: every column clamps to it, the rows still step.
  STexels column(1, 4);
  SGfxTextureHandle* narrow = nullptr;
  ASSERT_TRUE(SoftVideo_CreateTexture(&narrow, column.bytes.data(), kTextureTypeRGBA8, 1, 4, 1, 0));
  t.texture = narrow;
  t.colours = nullptr;
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(5, 2), Bgra(0, 1, 7, 255));
  SoftVideo_DestroyTexture(narrow);
  // One-byte textures have no RGBA texels to read: they are drawn as white.
  const uint8_t grey[16] = {};
  SGfxTextureHandle* r8 = nullptr;
  ASSERT_TRUE(SoftVideo_CreateTexture(&r8, grey, kTextureTypeR8, 4, 4, 1, 0));
  t.texture = r8;
  t.colours = nullptr;
  SoftRaster_Draw(ESoftRaster::Plain, buf.Target(), t, {});
  EXPECT_EQ(buf.Pixel(5, 2), 0xFFFFFFFFu);
  SoftVideo_DestroyTexture(tex);
  SoftVideo_DestroyTexture(r8);
}

TEST(SoftRaster, BlendModesAlphaTestAndClipRectangle)
{
  struct Case
  {
    std::string_view name;
    int32_t mode;
    float texel[4];
    bool alphaTest;
    uint32_t expect;
  };
  // Under: red 200, green 20, blue 30. Colours tint white, so channel c becomes (255 x c) >> 8.
  const Case cases[] = {
      {"additive saturates 200 + 100",
       kSoftBlendAdditive,
       {100 / 255.0f + 0.002f, 0, 0, 1},
       false,
       Bgra(255, 20, 30, 254)},
      {"alpha mixes and is capped",
       kSoftBlendAlpha,
       {0, 1, 0, 128 / 255.0f + 0.002f},
       false,
       Bgra((200 * (255 - 127)) >> 8, (20 * (255 - 127) + 254 * 127) >> 8, (30 * (255 - 127)) >> 8, 127)},
      {"replace takes the texel", 0, {0, 0, 1, 1}, false, Bgra(0, 0, 254, 254)},
      {"unknown modes replace", 7, {0, 0, 1, 1}, false, Bgra(0, 0, 254, 254)},
      {"alpha test drops below 128", 0, {0, 0, 1, 127.5f / 255.0f}, true, kUnder},
      {"alpha test keeps 128 and above", 0, {0, 0, 1, 129.5f / 255.0f}, true, Bgra(0, 0, 254, 128)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(10, 10, kUnder);
    const std::vector<float> colours = Flat(c.texel[0], c.texel[1], c.texel[2], c.texel[3]);
    SSoftRasterState state;
    state.blendMode = c.mode;
    state.alphaTest = c.alphaTest;
    SoftRaster_Draw(ESoftRaster::Blending, buf.Target(), Square(colours.data()), state);
    EXPECT_EQ(buf.Pixel(6, 2), c.expect); // off the shared diagonal, so drawn once
  }
  SBuffer buf(10, 10, kUnder);
  SSoftRasterState state;
  state.hasClip = true;
  const int32_t clip[4] = {2, 3, 5, 6};
  std::memcpy(state.clip, clip, sizeof(clip));
  SoftRaster_Draw(ESoftRaster::Blending, buf.Target(), Square(), state);
  EXPECT_EQ(buf.Pixel(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(buf.Pixel(4, 5), 0xFFFFFFFFu);
  EXPECT_EQ(buf.Pixel(5, 5), kUnder);
  EXPECT_EQ(buf.Pixel(4, 6), kUnder);
  EXPECT_EQ(buf.Pixel(1, 4), kUnder);
}

TEST(SoftRaster, DepthTestWriteAndDiscardedPixels)
{
  struct Case
  {
    std::string_view name;
    float stored;
    bool test, write, alphaTest;
    float alpha;
    bool drawn;
    float after;
  };
  static constexpr Case kCases[] = {
      {"0.5 over 0.5 passes", 0.5f, true, true, false, 1, true, 0.5f},
      {"0.5 over 0.4 fails", 0.4f, true, true, false, 1, false, 0.4f},
      {"no test draws over 0.4", 0.4f, false, true, false, 1, true, 0.5f},
      {"no write keeps 0.9", 0.9f, true, false, false, 1, true, 0.9f},
      {"discarded by the alpha test keeps its depth", 0.9f, true, true, true, 100 / 255.0f, false, 0.9f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SBuffer buf(10, 10, kUnder);
    std::vector<float> depth(100, c.stored);
    const std::vector<float> colours = Flat(0, 1, 0, c.alpha);
    SSoftRasterState state;
    state.depthTest = c.test;
    state.depthWrite = c.write;
    state.alphaTest = c.alphaTest;
    SoftRaster_Draw(ESoftRaster::Depth, buf.Target(), Square(colours.data()), state, depth.data());
    EXPECT_EQ(buf.Pixel(4, 4) != kUnder, c.drawn);
    EXPECT_EQ(depth[(9 - 4) * 10 + 4], c.after);
  }
}

TEST(SoftCryTable, EntriesScaleTheBaseColoursAndMirror)
{
  auto at = [](uint32_t y, uint32_t r, uint32_t c) { return kCryToRgba[y * 256 + r * 16 + c]; };
  // Base colours read off the published table (RRGGBB at Y = 255), packed red first.
  struct Case
  {
    uint32_t r, c, rgb;
  };
  static constexpr Case kBase[] = {{0, 0, 0x0000FF},  {4, 10, 0x82FFF9}, {11, 10, 0xF9FF82},
                                   {15, 0, 0xFF0000}, {7, 7, 0xEDE6FF},  {1, 15, 0x00FFDD}};
  for (const Case& b : kBase)
  {
    const uint32_t packed = 0xFF000000u | (b.rgb >> 16) | (b.rgb & 0xFF00) | (b.rgb & 0xFF) << 16;
    EXPECT_EQ(at(255, b.r, b.c), packed) << b.r << "," << b.c;
  }
  EXPECT_EQ(kCryToRgba[65280], 0xFFFF0000u) << "Y 255, R 0, C 0: pure blue";
  EXPECT_EQ(at(128, 15, 0), 0xFF000080u) << "half intensity red";
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t r = 0; r < 16; ++r)
      for (uint32_t c = 0; c < 16; ++c)
      {
        const uint32_t base = at(255, r, c), e = at(y, r, c);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ((e >> (8 * ch)) & 0xFF, ((base >> (8 * ch)) & 0xFF) * y / 255) << y << " " << r << " " << c;
        ASSERT_EQ(e >> 24, 0xFFu);
        const uint32_t mirror = at(y, 15 - r, c);
        ASSERT_EQ(e & 0xFF, (mirror >> 16) & 0xFF);
        ASSERT_EQ((e >> 8) & 0xFF, (mirror >> 8) & 0xFF);
      }
}

class SoftBatches : public SoftDeviceTest
{
protected:
  void SetUp() override
  {
    Open(20, 20);
    m_record.VideoPlugin_BeginFrame(0, 1, 1, 1);
  }
  // A quad over the whole frame rectangle as a fan of four vertices.
  static SMachineDrawBatch Quad(uint32_t colour, int32_t blendMode, float z = 0.5f)
  {
    SMachineDrawBatch b;
    b.vertices = {{0, 0, z, 0, 0, colour}, {1, 0, z, 1, 0, colour}, {1, 1, z, 1, 1, colour}, {0, 1, z, 0, 1, colour}};
    b.imageIndex = -1;
    b.noDepthTest = 1;
    b.noDepthWrite = 1;
    b.cryColour = b.cryAddWrap = b.cryAddSaturate = 0;
    b.blendMode = blendMode;
    return b;
  }
  void Set(std::vector<SMachineDrawBatch>& batches, bool scissor = false)
  {
    const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
    m_record.VideoPlugin_SetImageInputs(&range, nullptr, scissor);
  }
  // Draws the frame rectangle (2, 2, 10, 10) with no frame uploaded: only the batches show.
  void Draw()
  {
    FillBackBuffer(kUnder);
    const float rect[4] = {2, 2, 10, 10};
    m_record.VideoPlugin_DrawFrame(rect, 0);
  }
};

TEST_F(SoftBatches, RunsKeepListOrder)
{
  // A and C replace, B adds: drawn in order the pixel ends as C; had A and C been merged into one
  // run before B, B would add on top of C.
  std::vector<SMachineDrawBatch> batches = {Quad(0x000000FF, 0), Quad(0x00000080, kSoftBlendAdditive),
                                            Quad(0x0000FF00, 0)};
  Set(batches);
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(0, 254, 0, 254));
  EXPECT_EQ(Pixel(1, 1), kUnder) << "outside the frame rectangle";
}

TEST_F(SoftBatches, AdditiveSaturatesAndCryColoursAreLookedUp)
{
  std::vector<SMachineDrawBatch> batches = {Quad(0x000000FF, kSoftBlendAdditive)};
  Set(batches);
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(255, 20, 30, 254));
  // Y = 255, R = 0, C = 0 is entry 65280 (blue); with flag cryColour set it replaces the word.
  batches = {Quad(0x000000FF, 0)};
  batches[0].cryColour = 1;
  Set(batches);
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(0, 0, 254, 254));
  // CRY-add batches are left out, and so are batches of fewer than three vertices.
  batches = {Quad(0x000000FF, 0), Quad(0x000000FF, 0)};
  batches[0].cryAddSaturate = 1;
  batches[1].vertices.resize(2);
  Set(batches);
  Draw();
  EXPECT_EQ(Pixel(5, 5), kUnder);
}

TEST_F(SoftBatches, DepthIsClearedEachFrameAndNearerWins)
{
  std::vector<SMachineDrawBatch> batches = {Quad(0x000000FF, 0, 0.8f), Quad(0x0000FF00, 0, 0.2f),
                                            Quad(0x00FF0000, 0, 0.5f)};
  for (SMachineDrawBatch& b : batches)
    b.noDepthTest = b.noDepthWrite = 0;
  Set(batches);
  // Depth is 1 - z: the red quad (z 0.8, depth 0.2) is nearest and stays in front.
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(254, 0, 0, 254));
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(254, 0, 0, 254)) << "the second frame starts from a cleared depth buffer";
}

TEST_F(SoftBatches, TexturedImagesAndBadIndicesAndTheScissor)
{
  const STexels texels(2, 2, 255);
  SMachineImageInput input{2, 2, texels.bytes.data(), nullptr, 0, 0, 0};
  const SMachineImageInputRange images{&input, &input + 1};
  std::vector<SMachineDrawBatch> batches = {Quad(0x00FFFFFF, 0)};
  batches[0].imageIndex = 0;
  const SMachineDrawBatchRange range{batches.data(), batches.data() + 1};
  m_record.VideoPlugin_SetImageInputs(&range, &images, true);
  Draw();
  EXPECT_EQ(Pixel(11, 11), Bgra((1 * 255) >> 8, (1 * 255) >> 8, (7 * 255) >> 8, 254));
  EXPECT_EQ(Pixel(12, 12), kUnder) << "scissored to the frame rectangle";
  // An image index outside the list draws untextured.
  batches[0].imageIndex = 5;
  Set(batches);
  Draw();
  EXPECT_EQ(Pixel(11, 11), Bgra(254, 254, 254, 254));
}

TEST_F(SoftBatches, LongFansAreSplitAcrossRuns)
{
  // 70,000 vertices: all but the last two sit on the first, so the only real triangle is the
  // fan's last, past the 16-bit index range of one run.
  SMachineDrawBatch b = Quad(0x000000FF, 0);
  b.vertices.assign(70000, b.vertices[0]);
  b.vertices[69998] = {1, 0, 0.5f, 0, 0, 0x000000FF};
  b.vertices[69999] = {1, 1, 0.5f, 0, 0, 0x000000FF};
  std::vector<SMachineDrawBatch> batches = {b};
  Set(batches);
  Draw();
  // Red from the interpolated colour (the weights' float sum may round the 254 down by one).
  const uint32_t p = Pixel(9, 4);
  EXPECT_GE((p >> 16) & 0xFF, 253u);
  EXPECT_EQ(p & 0xFFFF, 0u);
}

TEST_F(SoftBatches, BatchesShowThroughTheFramesAlpha)
{
  std::vector<SMachineDrawBatch> batches = {Quad(0x000000FF, 0)};
  Set(batches);
  // A 1 x 1 frame with alpha 0 scaled over the rectangle: the batch shows; with alpha 255 the
  // frame covers it.
  const uint8_t clearFrame[4] = {0, 255, 0, 0}, solidFrame[4] = {0, 255, 0, 255};
  m_record.VideoPlugin_UploadFrame(clearFrame, 1, 1, 0, 0);
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(254, 0, 0, 0));
  m_record.VideoPlugin_UploadFrame(solidFrame, 1, 1, 0, 0);
  Draw();
  EXPECT_EQ(Pixel(5, 5), Bgra(0, 255, 0, 255));
}
} // namespace
