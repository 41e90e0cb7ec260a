// The MOD player on modules written by the test: loading and its refusals, each effect's change
// of period and volume per tick, song flow, timing in exact frames and the mixed output values.
#include "host/audio/music/mod_context.h"
#include "host/audio/music/music_sources.h"

#include "mod_writer.h"
#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// At 20000 us a tick is 960 frames. The first tick runs at frame 0 and the time to the next one
// runs out on the last frame of each 960-frame span: ticks fall on frames 0, 959, 1919, ...

SModSampleSpec Constant(int8_t value, uint32_t length, uint8_t volume = 64)
{
  SModSampleSpec s;
  s.data.assign(length, value);
  s.volume = volume;
  return s;
}

std::unique_ptr<CZorvaneMODContext> Loaded(const SModLayout& layout, uint32_t flags = 0)
{
  const std::vector<uint8_t> bytes = WriteMod(layout);
  auto ctx = std::make_unique<CZorvaneMODContext>(ShareBytes(bytes), uint32_t(bytes.size()));
  EXPECT_TRUE(ctx->Load(MOD_FindSignature(bytes.data(), bytes.size())));
  ctx->Reset(0.0);
  ctx->m_flags = flags;
  return ctx;
}

// Runs ticks without mixing.
void Ticks(CZorvaneMODContext& ctx, uint32_t ticks)
{
  for (uint32_t i = 0; i < ticks; i++)
    ctx.RunTick();
}

void Frames(CZorvaneMODContext& ctx, uint32_t frames)
{
  std::vector<int16_t> out(size_t(frames) * 2);
  ctx.Render(out.data(), frames);
}

TEST(MODLoad, SignaturesAndRefusals)
{
  struct Case
  {
    const char* name;
    std::string signature;
    uint32_t channels; // 0: no entry
  };
  const Case cases[] = {{"M.K.", "M.K.", 4}, {"M!K!", "M!K!", 4}, {"6CHN", "6CHN", 6},
                        {"8CHN", "8CHN", 8}, {"28CH", "28CH", 28}, {"unknown", "FLT4", 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.signature = c.signature;
    layout.channels = c.channels ? c.channels : 4;
    const std::vector<uint8_t> bytes = WriteMod(layout);
    const SMODSignature* s = MOD_FindSignature(bytes.data(), bytes.size());
    EXPECT_EQ(s ? s->channels : 0u, c.channels);
    CZorvaneMODSource source(ShareBytes(bytes), uint32_t(bytes.size()), false, 0);
    EXPECT_EQ(source.Context().m_loaded != 0, c.channels != 0);
    EXPECT_EQ(source.Context().ChannelCount(), c.channels);
  }
  EXPECT_EQ(MOD_FindSignature(nullptr, 5000), nullptr);
  std::vector<uint8_t> shortModule(1083, 0);
  EXPECT_EQ(MOD_FindSignature(shortModule.data(), shortModule.size()), nullptr);

  // Pattern data cut short refuses the module; the source plays nothing and is finished.
  SModLayout layout;
  layout.orders = {0, 1};
  std::vector<uint8_t> bytes = WriteMod(layout);
  bytes.resize(bytes.size() - 1);
  CZorvaneMODSource cut(ShareBytes(bytes), uint32_t(bytes.size()), true, 0);
  EXPECT_EQ(cut.Context().m_loaded, 0u);
  EXPECT_TRUE(cut.IsFinished());
  std::vector<int16_t> out(20, 0x5555);
  EXPECT_EQ(cut.Render(out.data(), 10), 0u);
}

TEST(MODLoad, HeadersNotesAndSamples)
{
  SModLayout layout;
  layout.orders = {0, 3, 1};
  layout.samples = {Constant(1, 100), Constant(2, 64), Constant(3, 40)};
  layout.samples[0].finetune = 0x0F; // -1
  layout.samples[0].volume = 70;
  layout.samples[1].repeatStart = 8;
  layout.samples[1].repeatLength = 2; // one word: no loop
  layout.samples[2].repeatStart = 4;
  layout.samples[2].repeatLength = 16;
  layout.cells = {{0, 0, 0, 428, 1, 0x000}, {0, 0, 1, 907, 0x1F, 0xC40}, {0, 1, 2, 1000, 2, 0x000},
                {3, 63, 3, 56, 0, 0xF06}};
  std::vector<uint8_t> bytes = WriteMod(layout);
  bytes.resize(bytes.size() - 30); // the third sample keeps 10 of its 40 bytes
  CZorvaneMODContext ctx(ShareBytes(bytes), uint32_t(bytes.size()));
  ASSERT_TRUE(ctx.Load(MOD_FindSignature(bytes.data(), bytes.size())));
  EXPECT_EQ(ctx.m_songLength, 3u);
  EXPECT_EQ(ctx.m_patternCount, 4u);
  EXPECT_EQ(ctx.Order(1), 3u);
  EXPECT_EQ(ctx.Order(3), 0u);

  struct NoteCase
  {
    uint32_t index;
    int32_t period, sample;
    uint32_t effect;
    int32_t noteIndex, finetuneRow;
  };
  static constexpr NoteCase kNotes[] = {
    {0, 428, 1, 0x000, 24, 0},    // exact in row 0
    {1, 907, 0x1F, 0xC40, 12, -8}, // only in the finetune -8 row
    {6, 1000, 2, 0x000, 9, 2},    // nearest: 1004 (finetune 2) before 996 (finetune 3)
    {(3 * 64 + 63) * 4 + 3, 56, 0, 0xF06, 59, 0},
    {5, 0, 0, 0, -1, 0},
  };
  for (const NoteCase& n : kNotes)
  {
    SCOPED_TRACE(n.index);
    const SMODNote& note = ctx.Note(n.index);
    EXPECT_EQ(note.period, n.period);
    EXPECT_EQ(note.sample, n.sample);
    EXPECT_EQ(note.effect, n.effect);
    EXPECT_EQ(note.noteIndex, n.noteIndex);
    EXPECT_EQ(note.finetuneRow, n.finetuneRow);
    EXPECT_EQ(note.channel, int32_t(n.index % 4));
  }
  EXPECT_EQ(ctx.Sample(0).length, 100u);
  EXPECT_EQ(ctx.Sample(0).finetune, -1);
  EXPECT_EQ(ctx.Sample(0).volume, 70);
  EXPECT_EQ(ctx.Sample(0).data[0], 1);
  EXPECT_EQ(ctx.Sample(1).data[0], 2);
  EXPECT_EQ(ctx.Sample(1).repeatStart, 8u);
  EXPECT_EQ(ctx.Sample(1).repeatLength, 0u);
  EXPECT_EQ(ctx.Sample(2).length, 10u);
  EXPECT_EQ(ctx.Sample(2).repeatLength, 16u);
  EXPECT_EQ(ctx.Sample(3).data, nullptr);
  EXPECT_EQ(ctx.Sample(3).length, 0u);

  layout.songLengthByte = 200; // above 127: the whole list
  bytes = WriteMod(layout);
  CZorvaneMODContext wide(ShareBytes(bytes), uint32_t(bytes.size()));
  ASSERT_TRUE(wide.Load(MOD_FindSignature(bytes.data(), bytes.size())));
  EXPECT_EQ(wide.m_songLength, 128u);
}

TEST(MODTables, PeriodTableAndSine)
{
  // Every row falls strictly within each octave and halves over it; rows 8-15 continue below
  // row 0 (finetune -8 starts where row 0's note 1 begins).
  for (int row = 0; row < 16; row++)
    for (int n = 1; n < 60; n++)
      ASSERT_LT(kMODPeriods[row * 60 + n], kMODPeriods[row * 60 + n - 1]) << row << " " << n;
  for (int n = 0; n < 48; n++)
    EXPECT_NEAR(kMODPeriods[n] / 2.0, kMODPeriods[n + 12], 1.0) << n;
  EXPECT_EQ(kMODPeriods[24], 428);
  EXPECT_EQ(kMODPeriods[8 * 60 + 1], 1712);
  EXPECT_EQ(kMODPeriods[15 * 60 + 59], 57);
  for (int i = 0; i < 32; i++)
    EXPECT_NEAR(kMODSine[i], 255.0 * std::sin(i * 3.14159265358979 / 32.0), 1.0) << i;
}

TEST(MODPlay, OutputValuesAndPanning)
{
  struct Case
  {
    const char* name;
    int8_t sample;
    uint32_t channel;
    uint32_t effect;
    uint32_t flags;
    int16_t left, right;
  };
  static constexpr Case kCases[] = {
    {"0x7F at volume 64", 0x7F, 0, 0, 0, 8191, 8191},
    {"0x80 is -1.0", -128, 0, 0, 0, -8192, -8192},
    {"byte 0 is exactly 0", 0, 0, 0, 0, 0, 0},
    {"spread: channel 0 left", 0x7F, 0, 0, kMODSpread, 8191, 0},
    {"spread: channel 1 right", 0x7F, 1, 0, kMODSpread, 0, 8191},
    {"spread: channel 3 left", 0x7F, 3, 0, kMODSpread, 8191, 0},
    {"8A4: surround", 0x7F, 2, 0x8A4, kMODSpread, 8191, -8192},
    {"800: full left only", 0x7F, 1, 0x800, 0, 8191, 0},
    {"880: right, left silent", 0x7F, 1, 0x880, 0, 0, 8191},
    {"C7F: louder than 64", 0x7F, 0, 0xC7F, 0, 16255, 16255},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.samples = {Constant(c.sample, 4000)};
    layout.cells = {{0, 0, c.channel, 428, 1, c.effect}};
    auto ctx = Loaded(layout, c.flags);
    int16_t out[2];
    ctx->Render(out, 1);
    // With the spread, half a channel is (0.625 - 0.0625) x 65535 - 32768 = 4095.
    const int16_t half = 4095;
    EXPECT_EQ(out[0], (c.flags & kMODSpread) && c.left == 0 ? half : c.left);
    EXPECT_EQ(out[1], (c.flags & kMODSpread) && c.right == 0 ? half : c.right);
  }
}

TEST(MODPlay, StepOfAPeriod)
{
  SModLayout layout;
  auto ctx = Loaded(layout);
  EXPECT_NEAR(ctx->StepOf(428), 0.172649, 1e-6);
  EXPECT_EQ(ctx->StepOf(0), 0.0);
  // A note at period 428 advances the sample by that step each frame, in single precision.
  layout.samples = {Constant(0x10, 4000)};
  layout.cells = {{0, 0, 0, 428, 1, 0}};
  ctx = Loaded(layout);
  std::vector<int16_t> out(2000);
  ctx->Render(out.data(), 1000);
  EXPECT_NEAR(ctx->Channel(0).position, 1000 * 0.172649, 0.01);
}

TEST(MODPlay, EffectsPerTick)
{
  struct Case
  {
    const char* name;
    uint32_t period0, effect0; // row 0 on channel 0 (with sample 1 when there is a period)
    uint32_t period1, effect1; // row 1 (period 0: no note)
    uint32_t ticks;            // rendered from the start (row 1 starts at tick 5)
    int32_t period, volume, vibratoOffset;
  };
  static constexpr Case kCases[] = {
    {"1xx slides up in pitch each tick", 428, 0x105, 0, 0, 3, 413, 40, 0},
    {"1xx stops at period 1", 113, 0x1FF, 0, 0, 1, 1, 40, 0},
    {"2xx slides down", 428, 0x203, 0, 0, 2, 434, 40, 0},
    {"2xx stops at period 4096", 4000, 0x2FF, 0, 0, 1, 4096, 40, 0},
    {"3xx aims at the raw period at finetune 0", 428, 0, 383, 0x340, 6, 383, 40, 0},
    {"E1y stops at period 1", 1, 0xE1F, 0, 0, 1, 1, 40, 0},
    {"3xx slides to its note", 428, 0, 381, 0x305, 7, 418, 40, 0},
    {"3xx without a note slides to 0", 428, 0, 0, 0x3FF, 7, 0, 40, 0},
    {"4xy vibrato offset at the third tick", 428, 0x448, 0, 0, 3, 428, 40, 11},
    {"7xy tremolo around the sample volume", 428, 0x748, 0, 0, 3, 428, 62, 0},
    {"Axy slides down", 428, 0xA02, 0, 0, 3, 428, 34, 0},
    {"A0F slides down by 15", 428, 0xA0F, 0, 0, 1, 428, 25, 0},
    {"Axy with both set does nothing", 428, 0xA22, 0, 0, 3, 428, 40, 0},
    {"A20 slides up, limited", 428, 0xA20, 0, 0, 5, 428, 50, 0},
    {"Cxx above 64 is kept", 428, 0xC50, 0, 0, 1, 428, 80, 0},
    {"E1y: one period down", 428, 0xE1F, 0, 0, 1, 427, 40, 0},
    {"E2y: one period up", 428, 0xE2F, 0, 0, 1, 429, 40, 0},
    {"EAy: volume up", 428, 0xEA5, 0, 0, 1, 428, 45, 0},
    {"EBy: volume down", 428, 0xEB5, 0, 0, 1, 428, 35, 0},
    {"EC2 cuts at the second tick", 428, 0xEC2, 0, 0, 2, 428, 0, 0},
    {"EC2 not yet at the first", 428, 0xEC2, 0, 0, 1, 428, 40, 0},
    {"E51 rereads the period", 428, 0xE51, 0, 0, 1, 425, 40, 0},
    {"3xx moves at the row's own tick", 428, 0, 381, 0x305, 6, 423, 40, 0},
    {"5xy with a note takes it and slides volume", 428, 0xC30, 381, 0x502, 6, 381, 46, 0},
    {"6xy: vibrato runs on, volume slides", 428, 0x448, 0, 0x620, 7, 428, 44, 11},
  };
  // Row 0 runs at tick 1 and row 1 at tick 6: 3xx on row 1 (target 381, speed 5) gives 423 at
  // tick 6 and 418 at tick 7. The vibrato of row 0 has reached position 20 by row 1.
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.samples = {Constant(0x20, 40000, 40)};
    layout.cells = {{0, 0, 0, c.period0, c.period0 ? 1u : 0u, c.effect0}, {0, 1, 0, c.period1, 0, c.effect1}};
    auto ctx = Loaded(layout);
    Ticks(*ctx, c.ticks);
    EXPECT_EQ(ctx->Channel(0).period, c.period);
    EXPECT_EQ(ctx->Channel(0).volume, c.volume);
    EXPECT_EQ(ctx->Channel(0).vibratoOffset, c.vibratoOffset);
  }
}

TEST(MODPlay, DelayRetriggerAndOffset)
{
  struct Case
  {
    const char* name;
    uint32_t effect;
    uint32_t ticks;
    uint8_t active;
    double position; // after the ticks' frames; -1: not checked
  };
  static constexpr Case kCases[] = {
    {"ED2 holds the note two ticks", 0xED2, 1, 0, 0.0},
    {"ED2 then plays", 0xED2, 2, 1, -1},
    {"ED0 never plays", 0xED0, 6, 0, 0.0},
    {"EC0 cuts nothing", 0xEC0, 4, 1, -1},
    {"902 starts 512 bytes in", 0x902, 0, 1, 512.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.samples = {Constant(0x20, 40000)};
    layout.cells = {{0, 0, 0, 428, 1, c.effect}};
    auto ctx = Loaded(layout);
    if (c.ticks == 0)
    {
      ctx->ProcessRow();
      EXPECT_EQ(ctx->Channel(0).position, c.position);
      continue;
    }
    Ticks(*ctx, c.ticks);
    EXPECT_EQ(ctx->Channel(0).active, c.active);
    if (c.position >= 0)
    {
      EXPECT_EQ(ctx->Channel(0).position, c.position);
    }
  }
  // E92: the counter starts at 1 and retriggers when it was even before its tick: at tick 2
  // (frame 959) but not tick 3 (frame 1919). By frame 2399 it has played 1441 frames.
  SModLayout layout;
  layout.samples = {Constant(0x20, 40000)};
  layout.cells = {{0, 0, 0, 428, 1, 0xE92}};
  auto ctx = Loaded(layout);
  Frames(*ctx, 2400);
  EXPECT_NEAR(ctx->Channel(0).position, 1441 * ctx->StepOf(428), 0.01);
}

TEST(MODPlay, ArpeggioCyclesThreeSteps)
{
  SModLayout layout;
  layout.samples = {Constant(0x20, 40000)};
  layout.cells = {{0, 0, 0, 428, 1, 0x047}};
  auto ctx = Loaded(layout);
  Frames(*ctx, 1);
  // Counter 2 set by the row, +1 by its tick: step (3 mod 3) = the note itself.
  EXPECT_DOUBLE_EQ(ctx->Channel(0).step, ctx->StepOf(428));
  Frames(*ctx, 959);
  EXPECT_DOUBLE_EQ(ctx->Channel(0).step, ctx->StepOf(kMODPeriods[24 + 4]));
  Frames(*ctx, 960);
  EXPECT_DOUBLE_EQ(ctx->Channel(0).step, ctx->StepOf(kMODPeriods[24 + 7]));
}

// Frames at which the next row to play changes, over `frames` frames rendered one at a time.
std::vector<uint32_t> RowChanges(CZorvaneMODContext& ctx, uint32_t frames)
{
  std::vector<uint32_t> at;
  uint32_t row = ctx.m_row;
  int16_t out[2];
  for (uint32_t i = 0; i < frames; i++)
  {
    ctx.Render(out, 1);
    if (ctx.m_row != row)
      at.push_back(i);
    row = ctx.m_row;
  }
  return at;
}

TEST(MODTiming, RowsAndTempo)
{
  struct Case
  {
    const char* name;
    uint32_t effect; // on row 0
    std::vector<uint32_t> changes;
  };
  const Case cases[] = {
    // The first row plays at once and lasts 5 ticks (100 ms), the next ones 6 (120 ms).
    {"default speed", 0, {0, 4799, 10559, 16319}},
    {"F7D keeps 20000 us", 0xF7D, {0, 4799, 10559, 16319}},
    {"F03: 3 ticks a row", 0xF03, {0, 1919, 4799, 7679, 10559, 13439, 16319, 19199}},
    // F20 sets 83333.33 us (4000 frames) a tick before the first tick's span is added: the next
    // ticks fall on frames 3999, 7999, ... and row 1 on the sixth tick.
    {"F20: slow ticks", 0xF20, {0, 19999}},
    {"EE2 on row 0 holds it 6 ticks more", 0xEE2, {0, 10559, 16319}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.cells = {{0, 0, 0, 0, 0, c.effect}};
    auto ctx = Loaded(layout);
    EXPECT_EQ(RowChanges(*ctx, 20000), c.changes);
  }
  SModLayout layout;
  layout.cells = {{0, 0, 0, 0, 0, 0xF20}};
  auto ctx = Loaded(layout);
  Ticks(*ctx, 1);
  EXPECT_NEAR(ctx->m_tickLength, 83333.333333, 1e-5);
}

TEST(MODSong, OrderFlowJumpsAndBreaks)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> orders;
    std::vector<SModCell> cells;
    uint32_t rows; // rows processed
    uint32_t position, pattern, row;
  };
  const Case cases[] = {
    {"patterns follow the orders", {0, 2, 1}, {}, 64 + 3, 1, 2, 3},
    {"B02 sets the pattern, not the position", {0, 1, 2}, {{0, 0, 0, 0, 0, 0xB02}}, 1, 0, 2, 0},
    {"after B02 the next order follows position 0", {0, 1, 2}, {{0, 0, 0, 0, 0, 0xB02}}, 65, 1, 1, 0},
    {"Bxx past the patterns means pattern 0", {0, 1}, {{0, 0, 0, 0, 0, 0xB09}}, 1, 0, 0, 0},
    {"D12 breaks to row 12 of the next order", {0, 1, 2}, {{0, 0, 1, 0, 0, 0xD12}}, 1, 1, 1, 12},
    {"D on row 63 moves on twice", {0, 1, 2, 1}, {{0, 63, 0, 0, 0, 0xD00}}, 64, 2, 2, 0},
    {"break row 99 becomes row 0", {0, 1}, {{0, 0, 0, 0, 0, 0xD99}}, 1, 1, 1, 0},
    {"break then jump on one row", {0, 1, 2}, {{0, 0, 0, 0, 0, 0xD10}, {0, 0, 1, 0, 0, 0xB02}}, 1, 1, 2, 0},
    {"first break of the row wins", {0, 1, 2}, {{0, 0, 0, 0, 0, 0xD05}, {0, 0, 1, 0, 0, 0xD07}}, 1, 1, 1, 5},
    {"a first break to row 0 wins too", {0, 1, 2}, {{0, 0, 0, 0, 0, 0xD00}, {0, 0, 1, 0, 0, 0xD07}}, 1, 1, 1, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SModLayout layout;
    layout.orders = c.orders;
    layout.cells = c.cells;
    auto ctx = Loaded(layout);
    for (uint32_t i = 0; i < c.rows; i++)
      ctx->ProcessRow();
    EXPECT_EQ(ctx->m_songPosition, c.position);
    EXPECT_EQ(ctx->m_pattern, c.pattern);
    EXPECT_EQ(ctx->m_row, c.row);
  }
}

TEST(MODSong, EndsAndStaysWithinTheOrderList)
{
  // Song length 128 with a break on the last row of the last order: the position passes the
  // 129-entry list and the song ends.
  SModLayout layout;
  layout.orders.assign(128, 0);
  layout.cells = {{0, 63, 0, 0, 0, 0xD00}};
  auto ctx = Loaded(layout);
  ctx->m_songPosition = 127;
  ctx->m_row = 63;
  ctx->ProcessRow();
  EXPECT_EQ(ctx->m_songPosition, 129u);
  EXPECT_TRUE(ctx->SongEnded());
  ctx->ProcessRow(); // nothing more
  EXPECT_EQ(ctx->m_songPosition, 129u);

  SModLayout empty;
  empty.songLengthByte = 0;
  const std::vector<uint8_t> bytes = WriteMod(empty);
  CZorvaneMODSource source(ShareBytes(bytes), uint32_t(bytes.size()), false, 0);
  EXPECT_NE(source.Context().m_loaded, 0u);
  EXPECT_TRUE(source.IsFinished()) << "song length 0 has ended at once";
}

TEST(MODSource, SeekPositionAndLoop)
{
  SModLayout layout;
  layout.samples = {Constant(0x20, 40000)};
  layout.cells = {{0, 0, 0, 428, 1, 0}};
  const std::vector<uint8_t> bytes = WriteMod(layout); // one pattern: 64 rows, 7.66 s
  CZorvaneMODSource source(ShareBytes(bytes), uint32_t(bytes.size()), false, 0);
  EXPECT_TRUE(source.IsSeekable());
  source.SetOption(1, 1000000);
  EXPECT_EQ(source.GetPosition(), 1000000.0);
  std::vector<int16_t> out(2 * 480);
  source.Render(out.data(), 480);
  EXPECT_NEAR(source.GetPosition(), 1010000.0, 1e-6);
  EXPECT_EQ(source.Context().m_row, 9u) << "1 s: rows 0-8 have started (0.1 s + 0.12 s each)";

  // Far beyond the end: the seek stops once the song has ended, with or without loop.
  for (bool loop : {false, true})
  {
    CZorvaneMODSource far(ShareBytes(bytes), uint32_t(bytes.size()), loop, 0);
    far.Seek(1e300);
    far.Render(out.data(), 480);
    EXPECT_LT(far.GetPosition(), 8e6);
    EXPECT_EQ(far.IsFinished(), !loop);
  }

  // A song that jumps back before its last row never ends: the seek stops at the limit. (A jump
  // on row 63 comes after the row wrap has moved the position on, so that song would end.)
  SModLayout forever = layout;
  forever.cells.push_back({0, 10, 1, 0, 0, 0xB00});
  const std::vector<uint8_t> loopBytes = WriteMod(forever);
  CZorvaneMODSource endless(ShareBytes(loopBytes), uint32_t(loopBytes.size()), false, 0);
  endless.Seek(1e300);
  endless.Render(out.data(), 1);
  EXPECT_GE(endless.GetPosition(), kMODMaxSeek);
  EXPECT_LT(endless.GetPosition(), kMODMaxSeek + 30000.0);
  EXPECT_FALSE(endless.IsFinished());

  // Option 2 turns the spread off (non-zero) and on (0).
  source.SetOption(2, 1);
  EXPECT_EQ(source.Context().m_flags & kMODSpread, 0u);
  source.SetOption(2, 0);
  EXPECT_NE(source.Context().m_flags & kMODSpread, 0u);
}

TEST(MODLoad, SampleNumbersAbove31MeanNone)
{
  SModLayout layout;
  layout.samples = {Constant(0x20, 100)};
  layout.cells = {{0, 0, 0, 428, 0x25, 0}, {0, 1, 1, 428, 1, 0}};
  auto ctx = Loaded(layout);
  ctx->ProcessRow();
  EXPECT_EQ(ctx->Channel(0).data, nullptr);
  ctx->ProcessRow();
  EXPECT_NE(ctx->Channel(1).data, nullptr);
}

// Frames at which sound starts after at least 2000 frames of silence (the left channel).
std::vector<size_t> Onsets(const std::vector<int16_t>& stereo)
{
  std::vector<size_t> at;
  size_t quiet = 2000;
  for (size_t i = 0; i < stereo.size() / 2; i++)
  {
    if (std::abs(int(stereo[2 * i])) > 500)
    {
      if (quiet >= 2000)
        at.push_back(i);
      quiet = 0;
    }
    else
      quiet++;
  }
  return at;
}

// Against an outside player: a short burst on rows 4 and 12, then a looped square wave from row 20.
// The first row's shorter length is a quirk we keep, so only the distances between notes are
// compared (8 rows of 6 ticks of 20 ms: 46080 frames), within 2 ms; and the held note's pitch,
// 7093789.2 / (2 x 214) / 32 = 517.9 Hz, within one FFT bin.
TEST(MODOracle, RowTimingAndPitchMatchAnOutsidePlayer)
{
  SModLayout layout;
  SModSampleSpec burst;
  for (int i = 0; i < 64; i++)
    burst.data.push_back(int8_t(i % 32 < 16 ? 100 : -100));
  SModSampleSpec square;
  for (int i = 0; i < 32; i++)
    square.data.push_back(int8_t(i < 16 ? 100 : -100));
  square.repeatLength = 32;
  layout.samples = {burst, square};
  layout.cells = {{0, 4, 0, 428, 1, 0}, {0, 12, 0, 428, 1, 0}, {0, 20, 0, 214, 2, 0}};
  const std::vector<uint8_t> bytes = WriteMod(layout);
  const std::string base = ::testing::TempDir() + "zorv_mod_oracle";
  {
    std::ofstream file(base + ".mod", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string command = "openmpt123 --batch --quiet --stdout --no-float --channels 2 --samplerate 48000 " +
                              base + ".mod > " + base + ".raw 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(base + ".raw", std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> theirs(raw.size() / 2);
  std::memcpy(theirs.data(), raw.data(), theirs.size() * 2);
  std::remove((base + ".mod").c_str());
  std::remove((base + ".raw").c_str());

  auto ctx = Loaded(layout, kMODInterpolate);
  std::vector<int16_t> ours(2 * 48000 * 3);
  for (size_t done = 0; done < ours.size() / 2; done += 960)
    ctx->Render(ours.data() + 2 * done, 960);

  const std::vector<size_t> a = Onsets(ours), b = Onsets(theirs);
  ASSERT_GE(a.size(), 3u);
  ASSERT_GE(b.size(), 3u);
  for (size_t k = 1; k < 3; k++)
  {
    EXPECT_NEAR(double(a[k] - a[k - 1]), 46080.0, 96.0) << "ours, note " << k;
    EXPECT_NEAR(double(b[k] - b[k - 1]), 46080.0, 96.0) << "theirs, note " << k;
  }
  auto peak = [](const std::vector<int16_t>& stereo, size_t from) {
    std::vector<float> left(8192);
    for (size_t i = 0; i < left.size(); i++)
      left[i] = stereo[2 * (from + i)] / 32768.0f;
    return PeakFrequency(left);
  };
  ASSERT_LE(b[2] + 2400 + 8192, theirs.size() / 2);
  EXPECT_NEAR(peak(ours, a[2] + 2400), 7093789.2 / 428.0 / 32.0, 48000.0 / 8192);
  EXPECT_NEAR(peak(theirs, b[2] + 2400), 7093789.2 / 428.0 / 32.0, 48000.0 / 8192);
}

} // namespace
