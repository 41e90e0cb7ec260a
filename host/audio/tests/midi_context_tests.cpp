// MIDI playback: refusals of broken files, event timing in exact frames (fixtures written as CSV
// and turned into Standard MIDI Files by csvmidi), the register writes of notes, voice stealing,
// controllers, drums and the built-in bank.
#include "host/audio/music/midi_context.h"

#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<CZorvaneMidiContext> Load(const std::vector<uint8_t>& bytes)
{
  return std::make_unique<CZorvaneMidiContext>(ShareBytes(bytes), uint32_t(bytes.size()));
}

// Header + one track chunk holding `events` (the chunk length is counted here).
std::vector<uint8_t> OneTrack(std::initializer_list<uint8_t> events, uint16_t division = 96)
{
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(division >> 8), uint8_t(division)};
  const uint32_t n = uint32_t(events.size());
  f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  f.insert(f.end(), events);
  return f;
}

// A file with one empty-ish track, for driving notes directly.
std::unique_ptr<CZorvaneMidiContext> Idle()
{
  auto ctx = Load(OneTrack({0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_TRUE(ctx->m_valid);
  return ctx;
}

constexpr double kFrameStep = (1.0 / 48000.0) * 1000.0 * 1000.0;

// Runs frames [from, to) as the MIDI source does and returns the first frame at which `done`
// holds after processing, or -1.
template <typename F>
int64_t FirstFrame(CZorvaneMidiContext& ctx, int64_t from, int64_t to, F done)
{
  for (int64_t i = from; i < to; i++)
  {
    ctx.m_clock = double(i) * kFrameStep;
    ctx.ProcessEvents();
    if (done())
      return i;
  }
  return -1;
}

TEST(MidiParse, RefusedFilesLoadNothing)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    EMidiError error;
  };
  std::vector<uint8_t> badLength = OneTrack({0x00, 0x90, 0x40, 0x40});
  badLength[7] = 7;
  std::vector<uint8_t> badMagic = OneTrack({0x00, 0x90, 0x40, 0x40});
  badMagic[0] = 'X';
  std::vector<uint8_t> noTracks = OneTrack({0x00, 0x90, 0x40, 0x40});
  noTracks[11] = 0;
  std::vector<uint8_t> notMTrk = OneTrack({0x00, 0x90, 0x40, 0x40});
  notMTrk[14] = 'X';
  std::vector<uint8_t> chunkLong = OneTrack({0x00, 0x90, 0x40, 0x40});
  chunkLong[21] = 5;
  std::vector<uint8_t> twoCounted = OneTrack({0x00, 0x90, 0x40, 0x40});
  twoCounted[11] = 2;
  const Case cases[] = {
    {"empty", {}, EMidiError::BadHeader},
    {"header only", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, EMidiError::BadHeader},
    {"wrong magic", badMagic, EMidiError::BadHeader},
    {"header length 7", badLength, EMidiError::BadHeader},
    {"no tracks", noTracks, EMidiError::NoTracks},
    {"time-code division", OneTrack({0x00, 0x90, 0x40, 0x40}, 0xE728), EMidiError::BadDivision},
    {"division 0", OneTrack({0x00, 0x90, 0x40, 0x40}, 0), EMidiError::BadDivision},
    {"chunk is not MTrk", notMTrk, EMidiError::BadChunk},
    {"second chunk missing", twoCounted, EMidiError::BadChunk},
    {"chunk past the file", chunkLong, EMidiError::ChunkPastEnd},
    {"first event without status", OneTrack({0x00, 0x40, 0x40}), EMidiError::NoStatus},
    {"note data past the track", OneTrack({0x00, 0x90, 0x40}), EMidiError::EventPastTrack},
    {"program change with no data", OneTrack({0x00, 0xC0}), EMidiError::EventPastTrack},
    {"meta length past the track", OneTrack({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1}), EMidiError::EventPastTrack},
    {"meta type missing", OneTrack({0x00, 0xFF}), EMidiError::EventPastTrack},
    {"sysex length past the track", OneTrack({0x00, 0xF0, 0x81, 0x00, 0xF7}), EMidiError::EventPastTrack},
    {"delta at the end of the track", OneTrack({0x00, 0x90, 0x40, 0x40, 0x10}), EMidiError::EventPastTrack},
    {"delta cut inside", OneTrack({0x00, 0x90, 0x40, 0x40, 0x81}), EMidiError::EventPastTrack},
    {"five-byte delta", OneTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x40, 0x40}), EMidiError::LongNumber},
    {"five-byte meta length", OneTrack({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}), EMidiError::LongNumber},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto ctx = Load(c.bytes);
    EXPECT_FALSE(ctx->m_valid);
    EXPECT_EQ(ctx->Error(), c.error) << Midi_ErrorText(ctx->Error());
    EXPECT_EQ(ctx->Synth(), nullptr);
    EXPECT_TRUE(ctx->AllTracksDone());
    ctx->m_clock = 1e9;
    ctx->ProcessEvents(); // nothing to do, nothing read
    ctx->NoteOn(0, 60, 100);
  }
}

TEST(MidiParse, TrackLongerThan64KiB)
{
  // One system-exclusive event of 70000 bytes: the chunk length needs all four of its bytes.
  std::vector<uint8_t> file = OneTrack({});
  std::vector<uint8_t> events = {0x00, 0xF0, 0x84, 0xA2, 0x70}; // length 70000
  events.resize(events.size() + 70000, 0x11);
  events.insert(events.end(), {0x00, 0x90, 0x40, 0x40});
  const uint32_t n = uint32_t(events.size());
  file[18] = uint8_t(n >> 24), file[19] = uint8_t(n >> 16), file[20] = uint8_t(n >> 8), file[21] = uint8_t(n);
  file.insert(file.end(), events.begin(), events.end());
  auto ctx = Load(file);
  ASSERT_TRUE(ctx->m_valid) << Midi_ErrorText(ctx->Error());
  ASSERT_EQ(ctx->Tracks()[0].events.size(), 2u);
  EXPECT_EQ(ctx->Tracks()[0].events[0].length, 70000u);
  EXPECT_EQ(ctx->Tracks()[0].events[1].status, 0x90u);
}

TEST(MidiParse, EventsSplitPerTrackWithRunningStatus)
{
  // A note, two running-status notes, a meta event and a data byte after it read as another meta
  // event (running status 0xFF), then a program change taking one data byte.
  auto ctx = Load(OneTrack({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x83, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x01,
                            0x01, 0x41, 0x00, 0x06, 0x00, 0x00, 0xC3, 0x05}));
  ASSERT_TRUE(ctx->m_valid) << Midi_ErrorText(ctx->Error());
  struct Expected
  {
    uint32_t delta, status, kind, length, metaType, offset;
  };
  static constexpr Expected kEvents[] = {
    {0, 0x90, kMidiEventChannel, 2, 0, 24},    {16, 0x90, kMidiEventChannel, 2, 0, 27},
    {384, 0x90, kMidiEventChannel, 2, 0, 31},  {0, 0xFF, kMidiEventMeta, 1, 0x01, 37},
    {0, 0xFF, kMidiEventMeta, 0, 0x06, 41},    {0, 0xC3, kMidiEventChannel, 1, 0, 43},
  };
  const auto& events = ctx->Tracks()[0].events;
  ASSERT_EQ(events.size(), std::size(kEvents));
  for (size_t i = 0; i < events.size(); i++)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].delta, kEvents[i].delta);
    EXPECT_EQ(events[i].status, kEvents[i].status);
    EXPECT_EQ(events[i].kind, kEvents[i].kind);
    EXPECT_EQ(events[i].length, kEvents[i].length);
    EXPECT_EQ(events[i].metaType, kEvents[i].metaType);
    EXPECT_EQ(events[i].offset, kEvents[i].offset);
  }
}

TEST(MidiPlay, ResetProgramsTheSynthesiser)
{
  auto ctx = Idle();
  CZorYM3812& chip = *ctx->Synth();
  struct Reg
  {
    uint8_t address, value;
  };
  static constexpr Reg kRegs[] = {{0x01, 0x20}, {0x02, 0xFF}, {0x04, 0x00}, {0x08, 0x40}, {0xBD, 0x00},
                                  {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x10}, {0x32, 0x01},
                                  {0x35, 0x01}, {0x52, 0x10}, {0x55, 0x10}, {0xB0, 0x00}, {0xB8, 0x00}};
  for (const Reg& r : kRegs)
    EXPECT_EQ(chip.Register(r.address), r.value) << std::hex << int(r.address);
  for (uint32_t v = 0; v < 9; v++)
  {
    EXPECT_EQ(ctx->Voice(v).age, 0xFFFF);
    EXPECT_EQ(ctx->Voice(v).instrument, -1);
    EXPECT_EQ(ctx->Voice(v).channel, -1);
  }
  EXPECT_EQ(ctx->m_restartPending, 1);
}

// The carrier's 0x40 register of voice v.
uint8_t CarrierLevel(CZorvaneMidiContext& ctx, uint32_t v)
{
  return ctx.Synth()->Register(uint8_t(0x43 + YM3812_ModulatorOffset(v)));
}

TEST(MidiPlay, NoteWritesFrequencyAndLevel)
{
  struct Case
  {
    const char* name;
    uint32_t channel, program, note, velocity;
    uint8_t a0, b0, carrier40;
  };
  // Program 40 has carrier level 0; program 0 has 6. Channel 9 plays drums at note 60.
  static constexpr Case kCases[] = {
    {"note 69: F-number 580 detuned to 515", 0, 40, 69, 127, 0x03, 0x32, 0x00},
    {"velocity 64 gives level 32", 0, 40, 69, 64, 0x03, 0x32, 0x20},
    {"velocity 1 is silent", 0, 40, 69, 1, 0x03, 0x32, 0x3F},
    {"program 0 level 6 at velocity 64", 0, 0, 69, 64, 0x03, 0x32, 0x23},
    {"program 0 at full velocity keeps level 6", 0, 0, 69, 127, 0x03, 0x32, 0x06},
    {"lowest note: 345 detuned to 307", 0, 40, 0, 127, 0x33, 0x21, 0x00},
    {"highest note: 517 at block 7 detuned to 459", 0, 40, 127, 127, 0xCB, 0x3D, 0x00},
    {"drum plays at note 60", 9, 0, 36, 127, 0x65, 0x2E, 0x00},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto ctx = Idle();
    ctx->m_clock = 0;
    if (c.channel != 9)
    {
      // Program change through an event would need a file; set it the way a 0xC0 message does.
      auto withProgram = Load(OneTrack({0x00, uint8_t(0xC0 | c.channel), uint8_t(c.program)}));
      withProgram->m_clock = 1;
      withProgram->ProcessEvents();
      ctx = std::move(withProgram);
    }
    ctx->NoteOn(c.channel, c.note, c.velocity);
    EXPECT_EQ(ctx->Voice(8).note, int(c.note));
    EXPECT_EQ(ctx->Synth()->Register(0xA8), c.a0);
    EXPECT_EQ(ctx->Synth()->Register(0xB8), c.b0);
    EXPECT_EQ(CarrierLevel(*ctx, 8), c.carrier40);
  }
}

TEST(MidiPlay, NoteFrequencyTable)
{
  struct Case
  {
    uint32_t note, fnum, block;
  };
  static constexpr Case kCases[] = {{20, 547, 0}, {21, 580, 0}, {22, 615, 0}, {23, 651, 0}, {24, 690, 0},
                                    {25, 731, 0}, {26, 774, 0}, {27, 820, 0}, {28, 869, 0}, {29, 921, 0},
                                    {30, 975, 0}, {1, 365, 0},  {2, 387, 0},  {3, 410, 0},  {4, 435, 0},
                                    {5, 460, 0},  {0, 345, 0},  {6, 488, 0},   {7, 517, 0},   {18, 975, 0},
                                    {19, 517, 0}, {31, 517, 1},  {69, 580, 4},  {102, 975, 6}, {114, 975, 7},
                                    {115, 517, 7}, {127, 517, 7}};
  for (const Case& c : kCases)
  {
    uint32_t f = 0, b = 0;
    Midi_NoteFrequency(c.note, &f, &b);
    EXPECT_EQ(f, c.fnum) << c.note;
    EXPECT_EQ(b, c.block) << c.note;
  }
}

TEST(MidiPlay, VoiceAllocationAndStealing)
{
  auto ctx = Idle();
  CZorYM3812& chip = *ctx->Synth();
  for (uint32_t n = 0; n < 9; n++)
  {
    ctx->NoteOn(0, 60 + n, 100);
    EXPECT_EQ(ctx->Voice(8 - n).note, int(60 + n)) << "free voices are taken from the top";
    for (int s = 0; s < 300; s++)
      chip.Step();
  }
  ASSERT_GT(chip.Operator(17).level, 0);

  // A tenth note takes voice 8, whose note is the oldest; its key goes off and on before the
  // next step, so the attack restarts at once.
  ctx->NoteOn(0, 80, 100);
  EXPECT_EQ(ctx->Voice(8).note, 80);
  chip.Step();
  EXPECT_EQ(chip.Operator(17).level, 0); // attack rate 15: straight to level 0
  EXPECT_EQ(chip.Operator(17).phase, kYM3812Decay);
  ctx->NoteOff(0, 60); // its old note no longer owns a voice
  EXPECT_EQ(ctx->Voice(8).note, 80);

  // Striking a sounding note again reuses its voice and makes it the newest.
  ctx->NoteOn(0, 61, 100);
  EXPECT_EQ(ctx->Voice(7).note, 61);
  ctx->NoteOn(0, 81, 100);
  EXPECT_EQ(ctx->Voice(6).note, 81) << "voice 6 (note 62) is now the oldest";
  EXPECT_EQ(ctx->Voice(7).note, 61);

  // A freed voice that still holds the instrument is preferred to the highest free one.
  ctx->NoteOff(0, 61);
  ctx->NoteOff(0, 81);
  ctx->NoteOn(0, 90, 100);
  EXPECT_EQ(ctx->Voice(6).note, 90);
}

TEST(MidiPlay, SecondNoteOnReusesVoiceWithoutRestart)
{
  auto ctx = Idle();
  CZorYM3812& chip = *ctx->Synth();
  ctx->NoteOn(0, 60, 100);
  for (int s = 0; s < 500; s++)
    chip.Step();
  const int level = chip.Operator(17).level;
  ctx->NoteOn(0, 60, 50);
  chip.Step();
  EXPECT_EQ(ctx->Voice(8).note, 60);
  EXPECT_EQ(ctx->Voice(7).note, -1);
  EXPECT_GE(chip.Operator(17).level, level) << "the envelope did not restart";
}

TEST(MidiPlay, ControllersMuteAndPrograms)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> events; // on one track, all at time 0
    int voice8Note;
    int voice7Note;
  };
  const Case cases[] = {
    {"all notes off releases its own channel only",
     {0x00, 0x90, 60, 100, 0x00, 0x91, 61, 100, 0x00, 0xB0, 123, 0},
     -1,
     61},
    {"sound off likewise", {0x00, 0x90, 60, 100, 0x00, 0x91, 61, 100, 0x00, 0xB1, 120, 0}, 60, -1},
    {"velocity 0 is a note off", {0x00, 0x90, 60, 100, 0x00, 0x90, 60, 0}, -1, -1},
    {"note off", {0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}, -1, -1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = OneTrack({});
    const uint32_t n = uint32_t(c.events.size());
    file[18] = uint8_t(n >> 24), file[19] = uint8_t(n >> 16), file[20] = uint8_t(n >> 8), file[21] = uint8_t(n);
    file.insert(file.end(), c.events.begin(), c.events.end());
    auto ctx = Load(file);
    ASSERT_TRUE(ctx->m_valid) << Midi_ErrorText(ctx->Error());
    // Events at one time run one per frame after the first (each ends its track's pass).
    for (int i = 0; i < 8; i++)
    {
      ctx->m_clock = i * kFrameStep;
      ctx->ProcessEvents();
    }
    EXPECT_EQ(ctx->Voice(8).note, c.voice8Note);
    EXPECT_EQ(ctx->Voice(7).note, c.voice7Note);
  }
}

TEST(MidiPlay, VolumeAndPitchBendChangeNothingExpressionDoes)
{
  auto ctx = Load(OneTrack({0x00, 0xB0, 7, 10, 0x00, 0xE0, 0x00, 0x7F, 0x00, 0xB0, 11, 64, 0x00, 0xC0, 40}));
  ASSERT_TRUE(ctx->m_valid);
  uint8_t before[256];
  for (int a = 0; a < 256; a++)
    before[a] = ctx->Synth()->Register(uint8_t(a));
  for (int i = 0; i < 2; i++)
  {
    ctx->m_clock = i * kFrameStep;
    ctx->ProcessEvents();
  }
  for (int a = 0; a < 256; a++)
    EXPECT_EQ(ctx->Synth()->Register(uint8_t(a)), before[a]) << "register " << a;
  for (int i = 2; i < 4; i++)
  {
    ctx->m_clock = i * kFrameStep;
    ctx->ProcessEvents();
  }
  ctx->NoteOn(0, 69, 127); // expression 64: as velocity 64 at full expression
  EXPECT_EQ(CarrierLevel(*ctx, 8), 0x20);
  ctx->m_muteMask = 1u << 2;
  ctx->NoteOn(2, 69, 127);
  EXPECT_EQ(ctx->Voice(7).channel, -1) << "muted channel";
  ctx->NoteOn(16, 69, 127);
  ctx->NoteOn(3, 128, 127);
  EXPECT_EQ(ctx->Voice(7).channel, -1) << "channel and note out of range";
  ctx->NoteOn(3, 69, 127);
  EXPECT_EQ(ctx->Voice(7).instrument, 3) << "channel 3 starts on program 3";
}

TEST(MidiTiming, EventsFallOnExactFrames)
{
  // Division 96 at the default tempo: 96 ticks are 500000 us, one tick 5208 us (rounded down).
  // Two events at one tick: the second runs one frame later.
  const std::vector<uint8_t> file = MidiFromCsv("timing", "0, 0, Header, 1, 1, 96\n"
                                                      "1, 0, Start_track\n"
                                                      "1, 96, Note_on_c, 0, 69, 100\n"
                                                      "1, 97, Note_off_c, 0, 69, 0\n"
                                                      "1, 97, Note_on_c, 0, 72, 100\n"
                                                      "1, 97, End_track\n"
                                                      "0, 0, End_of_file\n");
  auto ctx = Load(file);
  ASSERT_TRUE(ctx->m_valid) << Midi_ErrorText(ctx->Error());
  EXPECT_EQ(ctx->Division(), 96u);
  // 24000 frames are exactly 500000 us; 505208 us is reached at frame 24250 (505208.33 us).
  EXPECT_EQ(FirstFrame(*ctx, 0, 30000, [&] { return ctx->Voice(8).note == 69; }), 24000);
  EXPECT_EQ(FirstFrame(*ctx, 24001, 30000, [&] { return ctx->Voice(8).note == -1; }), 24250);
  EXPECT_EQ(FirstFrame(*ctx, 24251, 30000, [&] { return ctx->Voice(8).note == 72; }), 24251);
  EXPECT_TRUE(ctx->AllTracksDone());
}

TEST(MidiTiming, TempoEventMovesEveryTrack)
{
  // Track 2's second note counts its 192 ticks from the tempo change at 500000 us, at the new
  // tempo the first track's field gives it: 500000 + 192 x 250000 / 96 = 1000000 us.
  const std::vector<uint8_t> file = MidiFromCsv("tempo", "0, 0, Header, 1, 2, 96\n"
                                                     "1, 0, Start_track\n"
                                                     "1, 96, Tempo, 250000\n"
                                                     "1, 96, End_track\n"
                                                     "2, 0, Start_track\n"
                                                     "2, 0, Note_on_c, 1, 60, 100\n"
                                                     "2, 192, Note_on_c, 1, 62, 100\n"
                                                     "2, 192, End_track\n"
                                                     "0, 0, End_of_file\n");
  auto ctx = Load(file);
  ASSERT_TRUE(ctx->m_valid) << Midi_ErrorText(ctx->Error());
  // Events at time 0 run at the first frame whose rounded clock is later than 0.
  EXPECT_EQ(FirstFrame(*ctx, 0, 100, [&] { return ctx->Voice(8).note == 60; }), 1);
  EXPECT_EQ(FirstFrame(*ctx, 1, 60000, [&] { return ctx->Voice(7).note == 62; }), 48000);
  EXPECT_EQ(ctx->Tracks()[0].tempo, 250000u);
  EXPECT_EQ(ctx->Tracks()[1].ownTempo, 0);

  // A restart returns every track to its start and tempo.
  ctx->Restart(1000);
  EXPECT_EQ(ctx->Tracks()[0].tempo, 500000u);
  EXPECT_EQ(ctx->Tracks()[1].eventIndex, 0u);
  EXPECT_EQ(ctx->m_restartTime, 1000u);
  EXPECT_FALSE(ctx->AllTracksDone());
}

TEST(MidiBank, FixedRowsAndLayout)
{
  const SFMInstrument* bank = Midi_BuiltInBank();
  struct Row
  {
    uint32_t entry;
    uint8_t bytes[11]; // mod 20 60 80 E0, car 20 60 80 E0, mod 40, car 40, C0
  };
  static constexpr Row kRows[] = {
    {0, {0x01, 0xF2, 0xF4, 0x00, 0x01, 0xF2, 0xF7, 0x00, 0x8F, 0x06, 0x08}},
    {40, {0x31, 0xDD, 0x13, 0x01, 0x21, 0x56, 0x26, 0x00, 0x15, 0x00, 0x08}},
    {56, {0x21, 0x85, 0x17, 0x00, 0x21, 0x8F, 0x09, 0x00, 0x92, 0x01, 0x0C}},
    {128, {0xA1, 0xFF, 0x05, 0x04, 0x22, 0x6F, 0x09, 0x00, 0x1F, 0x80, 0x0A}},
  };
  for (const Row& r : kRows)
  {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&bank[r.entry]);
    const int offsets[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16};
    for (int i = 0; i < 11; i++)
      EXPECT_EQ(raw[offsets[i]], r.bytes[i]) << "entry " << r.entry << " byte " << offsets[i];
  }
  for (uint32_t e = 0; e < kMidiBankSize; e++)
  {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&bank[e]);
    for (int reserved : {9, 10, 11, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23})
      ASSERT_EQ(raw[reserved], 0) << "entry " << e << " byte " << reserved;
    ASSERT_EQ(bank[e].channelC0 & 0xF0, 0) << e;
  }
}

} // namespace
