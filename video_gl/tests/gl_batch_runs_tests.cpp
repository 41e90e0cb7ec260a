// Machine batches gathered into runs: fans, state changes, CRY colours, plans and the 16-bit split.
#include "video_gl/gl_batch_runs.h"

#include "tools/cry_table/cry_table.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
// Places vertices along x in steps of 1/8 at y 0.5 and depth 0.25, in fractions of the frame
// rectangle. The default colour has red in its lowest byte, so 0x00FF00FF is red plus blue.
SMachineDrawBatch Batch(size_t vertices, int32_t image = -1, uint32_t colour = 0x00FF00FF)
{
  SMachineDrawBatch b{};
  b.imageIndex = image;
  for (size_t i = 0; i < vertices; ++i)
    b.vertices.push_back({static_cast<float>(i) / 8.0f, 0.5f, 0.25f, 0, 0, colour});
  return b;
}

// Collects what the run builder reports. A state is recorded even when its run is then left out,
// so applied can be longer than drawn.
struct SSeen
{
  std::vector<SBatchRunState> applied;
  std::vector<SBatchRun> drawn;
  uint32_t leaveOutFlags = kBatchFlagsCryAdd;
};

// The first value returned leaves the run out, the second has the CRY colours turned into RGB
// through the table. Both are decided from the state's flags alone, as a renderer would do it.
SBatchRunPlan Apply(const SBatchRunState& state, void* user)
{
  auto* seen = static_cast<SSeen*>(user);
  seen->applied.push_back(state);
  return {(state.flags & seen->leaveOutFlags) != 0, (state.flags & kBatchFlagCryColour) != 0};
}

void Draw(const SBatchRun& run, void* user)
{
  static_cast<SSeen*>(user)->drawn.push_back(run);
}

// The callbacks fill the local record through the user pointer while the runs are built, so it is
// complete once the builder returns.
SSeen Build(const std::vector<SMachineDrawBatch>& batches, const std::vector<SBatchImage>& images = {},
            SBatchFrame frame = {0, 0, 80, 60, false})
{
  SSeen seen;
  GfxBatch_BuildRuns(batches.data(), batches.size(), images.data(), images.size(), frame, {Apply, Draw, &seen});
  return seen;
}

// A fan of n vertices gives n - 2 triangles, all starting at its first vertex: 0 1 2 and 0 2 3 for
// a quad. In a shared run the next batch's indices are offset by the vertices already there, so a
// quad after a triangle starts at 3. A batch too short for a triangle adds no vertices: in 3, 1, 3
// the last fan also starts at 3, not 4.
TEST(BatchRuns, FansAndEqualStates)
{
  struct Case
  {
    std::string_view name;
    std::vector<size_t> vertexCounts;
    std::vector<std::vector<uint16_t>> runs;
  };
  const Case kCases[] = {
      {"quad", {4}, {{0, 1, 2, 0, 2, 3}}},
      {"two vertices: nothing", {2}, {}},
      {"triangle and quad share a run", {3, 4}, {{0, 1, 2, 3, 4, 5, 3, 5, 6}}},
      {"short batch between", {3, 1, 3}, {{0, 1, 2, 3, 4, 5}}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SMachineDrawBatch> batches;
    for (size_t n : c.vertexCounts)
      batches.push_back(Batch(n));
    const SSeen seen = Build(batches);
    // The state is applied once even for the two-vertex batch, which draws nothing.
    EXPECT_EQ(seen.applied.size(), 1u);
    ASSERT_EQ(seen.drawn.size(), c.runs.size());
    for (size_t i = 0; i < c.runs.size(); ++i)
      EXPECT_EQ(seen.drawn[i].indices, c.runs[i]);
  }
}

TEST(BatchRuns, VerticesLandInTheFrameRectangle)
{
  const SSeen seen = Build({Batch(3)}, {}, {10, 20, 80, 60, false});
  ASSERT_EQ(seen.drawn.size(), 1u);
  // With the rectangle at (10, 20), 80 x 60, the second vertex lands at x = 10 + 1/8 * 80 = 20 and
  // y = 20 + 0.5 * 60 = 50. Depth passes through unchanged.
  const std::vector<float> expected = {10, 50, 0.25f, 20, 50, 0.25f, 30, 50, 0.25f};
  EXPECT_EQ(seen.drawn[0].positions, expected);
  // The frame's last member reverses depth: 0.25 becomes 1 - 0.25 = 0.75.
  const SSeen flipped = Build({Batch(3)}, {}, {0, 0, 8, 8, true});
  EXPECT_EQ(flipped.drawn[0].positions[2], 0.75f);
  // The colour's top byte is 0, yet alpha comes out as 1.
  EXPECT_EQ(std::vector<float>(seen.drawn[0].colours.begin(), seen.drawn[0].colours.begin() + 4),
            (std::vector<float>{1, 0, 1, 1}));
}

TEST(BatchRuns, StateChangesAndImages)
{
  // With two images in the list, index 5 is out of range and counts as -1. The second and third
  // batches therefore share a run, and four batches give three states.
  std::vector<SMachineDrawBatch> batches = {Batch(3, 0), Batch(3, 5), Batch(3, -1), Batch(3, 1)};
  const SSeen seen = Build(batches, {{true, false}, {false, true}});
  ASSERT_EQ(seen.applied.size(), 3u);
  EXPECT_TRUE(seen.applied[0].textured);
  EXPECT_TRUE(seen.applied[0].alphaTest);
  // An image index beyond the list gives an untextured batch, the same state as no image.
  EXPECT_FALSE(seen.applied[1].textured);
  EXPECT_EQ(seen.applied[1].imageIndex, -1);
  EXPECT_EQ(seen.drawn[1].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  // A CRY image makes its batch's colours CRY.
  EXPECT_EQ(seen.applied[2].flags, kBatchFlagCryColour);
}

TEST(BatchRuns, CryColoursAndLeftOutAdds)
{
  struct Case
  {
    std::string_view name;
    uint32_t colour;
    std::vector<float> rgb;
  };
  // The colour word holds Y in its low byte, then C in the low and R in the high four bits of the
  // next byte. 0x0000F080 is thus Y 0x80 = 128, R 15, C 0, which gives a red of 128/255.
  const Case kCases[] = {
      {"Y 255, R 15, C 0: red", 0x0000F0FF, {1, 0, 0}},
      {"Y 128, R 15, C 0", 0x0000F080, {128 / 255.0f, 0, 0}},
      {"Y 255, R 0, C 0: blue", 0x000000FF, {0, 0, 1}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SMachineDrawBatch batch = Batch(3, -1, c.colour);
    batch.cryColour = 1;
    const SSeen seen = Build({batch});
    ASSERT_EQ(seen.drawn.size(), 1u);
    EXPECT_EQ(std::vector<float>(seen.drawn[0].colours.begin(), seen.drawn[0].colours.begin() + 3), c.rgb);
  }
  SMachineDrawBatch add = Batch(3);
  add.cryAddSaturate = 1;
  // The add in the middle is applied but not drawn, as Apply leaves it out. It still separates its
  // neighbours: their states are equal, yet they stay two runs.
  const SSeen seen = Build({Batch(3), add, Batch(3)});
  EXPECT_EQ(seen.applied.size(), 3u);
  ASSERT_EQ(seen.drawn.size(), 2u);
}

TEST(BatchRuns, CryTableMatchesItsBaseRowsAndTheMirroredRows)
{
  for (uint32_t r = 0; r < 16; ++r)
  {
    for (uint32_t c = 0; c < 16; ++c)
    {
      // Entries are indexed as Y * 256 + R * 16 + C, so the rows at Y 255 hold the colours at full
      // brightness.
      const uint32_t base = kCryToRgba[255 * 256 + r * 16 + c];
      const uint32_t mirrored = kCryToRgba[255 * 256 + (15 - r) * 16 + c];
      // Row 15 - R is row R with red and blue exchanged.
      EXPECT_EQ(base & 0xFF, (mirrored >> 16) & 0xFF) << r << "," << c;
      EXPECT_EQ((base >> 8) & 0xFF, (mirrored >> 8) & 0xFF) << r << "," << c;
      for (uint32_t y : {0u, 1u, 100u, 254u})
      {
        // Each channel is the full-brightness value times Y / 255, rounded down: 0x22 = 34 at Y
        // 100 gives 3400 / 255 = 13. Alpha stays 255 even at Y 0.
        const uint32_t e = kCryToRgba[y * 256 + r * 16 + c];
        for (uint32_t ch = 0; ch < 3; ++ch)
          EXPECT_EQ((e >> (8 * ch)) & 0xFF, ((base >> (8 * ch)) & 0xFF) * y / 255) << y << "," << r << "," << c;
        EXPECT_EQ(e >> 24, 0xFFu);
      }
    }
  }
  // Red is the lowest byte, so the colour 2226FF is stored as FF2622 below the alpha byte.
  EXPECT_EQ(kCryToRgba[255 * 256 + 1 * 16 + 2], 0xFFFF2622u) << "base colour 2226FF";
}

TEST(BatchRuns, LongFansSplitBelowTheIndexRange)
{
  const SSeen seen = Build({Batch(70000)});
  ASSERT_EQ(seen.drawn.size(), 2u);
  EXPECT_EQ(seen.drawn[0].VertexCount(), kBatchMaxRunVertices);
  // The second fan starts again from the batch's first vertex and covers the rest.
  EXPECT_EQ(seen.drawn[1].VertexCount(), 70000u - 65535u + 1u);
  // Splitting must not lose or repeat a triangle: 65534 from the first run and 4464 from the
  // second make 69998. The first run holds 65536 vertices, the most that 16-bit indices can
  // address.
  EXPECT_EQ(seen.drawn[0].indices.size() / 3 + seen.drawn[1].indices.size() / 3, 70000u - 2u);
  // x is 0 only for the batch's first vertex, so this proves the second fan kept the same centre.
  EXPECT_EQ(seen.drawn[1].positions[0], 0.0f);
}
} // namespace
