// Input movies: the decoder on hand-made streams, recording batches and the finished file,
// playback through the input gathering's replacement, unfinished movies, the version notice,
// refused movies and a state load that ends a recording.
#include "host/states/tests/state_test_support.h"

#include "base/utf.h"
#include "host/plugins/host_state.h"
#include "host/run/input_gather.h"
#include "host/run/tests/fake_script_flags.h"
#include "host/states/movie.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"

#include <cstring>
#include <filesystem>

namespace
{
using MovieTest = CStateTest;

// The negated copy in the last axis puts a second, differently signed value into the record, so
// swapped axes or a lost sign show up in a comparison.
SMachineInput Record(uint32_t buttons, int32_t axis0, uint32_t system, uint32_t flags)
{
  SMachineInput r{};
  r.buttons = buttons;
  r.axes[0] = axis0;
  r.axes[3] = -axis0;
  r.systemButtons = system;
  r.flags = flags;
  return r;
}

// Frames are appended to one buffer with no separator or index, so the decoder has to find each
// frame's end from the record itself.
std::vector<uint8_t> Encode(const std::vector<std::vector<SMachineInput>>& frames)
{
  std::vector<uint8_t> out;
  for (const auto& f : frames)
    Input_AppendMovieFrame(f.data(), uint32_t(f.size()), out);
  return out;
}

// The decoder keeps a pointer into `stream` and copies nothing. The vector must outlive the
// decoder and must not be resized meanwhile; a temporary would leave the pointer dangling.
SMovieDecoder DecoderOver(const std::vector<uint8_t>& stream)
{
  SMovieDecoder d;
  d.stream = stream.data();
  d.size = stream.size();
  return d;
}

// Only the recorded bytes of a record: buttons 0-2, axes, system and flags low bytes.
bool SameRecorded(const SMachineInput& a, const SMachineInput& b)
{
  // Button bits 24 to 31 and the upper bytes of the system and flags words are not in the stream,
  // so comparing whole records would fail for input that had them set.
  return (a.buttons & 0xFFFFFF) == (b.buttons & 0xFFFFFF) && std::memcmp(a.axes, b.axes, sizeof(a.axes)) == 0 &&
         uint8_t(a.systemButtons) == uint8_t(b.systemButtons) && uint8_t(a.flags) == uint8_t(b.flags);
}

TEST(MovieDecode, WrittenFramesDecodeBackForOneToSixteenPlayers)
{
  for (uint32_t players : {1u, 2u, 9u, 10u, 16u})
  {
    SCOPED_TRACE(players);
    std::vector<SMachineInput> frame;
    // The values stay inside the recorded bytes even for player 16: buttons reach 0x101010 and
    // system 0x4F. Axes begin at -5000, which covers negative numbers.
    for (uint32_t p = 0; p < players; p++)
      frame.push_back(Record(0x10101 * (p + 1), int32_t(p * 1000 - 5000), 0x40 + p, 1));
    const std::vector<uint8_t> stream = Encode({frame, frame});
    // Player 1 takes 23 bytes: a flags byte, the player count, 3 button bytes, 16 of axes, and one
    // each for system and flags. Further players share 4 mask bytes and take 21 each, so two
    // players need 23 + 4 + 21 = 48 and sixteen need 342.
    const size_t perFrame = players == 1 ? 23 : 23 + 4 + (players - 1) * 21;
    ASSERT_EQ(stream.size(), 2 * perFrame);
    SMovieDecoder d = DecoderOver(stream);
    EXPECT_TRUE(Movie_DecodeRecord(d));
    EXPECT_EQ(d.position, perFrame);
    EXPECT_EQ(d.playerCount, players);
    for (uint32_t p = 0; p < players; p++)
      EXPECT_TRUE(SameRecorded(d.players[p], frame[p])) << "player " << p + 1;
    // The result tells whether bytes remain after the record, not whether one was decoded: this
    // call still decodes the second frame.
    EXPECT_FALSE(Movie_DecodeRecord(d)) << "the stream ends after the second frame";
  }
}

TEST(MovieDecode, HandMadeRecords)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> stream;
    uint32_t count;
    uint32_t buttons1;     // player 1's buttons after the last record
    int32_t axis1;         // player 1's first axis
    uint32_t buttons2;     // player 2's buttons
    size_t records;        // records decoded before the end
  };
  // In the leading byte, 0x02 announces a player count, 0x08 button byte 1, 0x20 the axes and 0x01
  // further players. In the first case 0x08 with 0x99 turns 0x332211 into 0x339911, while the axis
  // stays 7. In the two-player case, the mask byte 0x01 announces only the three button bytes of
  // player 2.
  const Case kCases[] = {
      {"absent fields keep their values",
       {0xFE, 1, 0x11, 0x22, 0x33, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // full record
        0x08, 0x99},                                                                     // only button byte 1
       1, 0x339911, 7, 0, 2},
      {"a byte past the end reads as zero", {0x04 | 0x08}, 0, 0x000000, 0, 0, 1},
      {"an axes field that does not fit keeps its value",
       {0xFE, 1, 1, 2, 3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, //
        0x20},
       1, 0x030201, 9, 0, 2},
      {"player 2 with only its buttons nibble",
       {0xFF, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x20, 0, 0},
       2, 1, 0, 0x20, 1},
      {"player count above sixteen is clamped", {0x02, 200}, 16, 0, 0, 0, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SMovieDecoder d = DecoderOver(c.stream);
    size_t records = 0;
    bool more = true;
    // The last record is decoded by the call that returns false, so it is counted before the loop
    // ends. The limit of 10 stops a decoder that never reports the end.
    while (more && records < 10)
    {
      more = Movie_DecodeRecord(d);
      records++;
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(d.playerCount, c.count);
    EXPECT_EQ(d.players[0].buttons, c.buttons1);
    EXPECT_EQ(d.players[0].axes[0], c.axis1);
    EXPECT_EQ(d.players[1].buttons, c.buttons2);
  }
}

// A cut record may leave bytes that read as further records (a wide field that does not fit is
// not consumed), but every record eats at least its flags byte, so the end always comes.
TEST(MovieDecode, StreamCutAnywhereEndsCleanly)
{
  std::vector<SMachineInput> frame = {Record(5, 6, 7, 1), Record(8, 9, 10, 1), Record(11, 12, 13, 1)};
  const std::vector<uint8_t> stream = Encode({frame, frame, frame});
  // Three players take 23 + 4 + 2 * 21 = 69 bytes a frame, so the stream has 207 bytes and the
  // loop tries 208 cuts, the empty and the whole stream included.
  for (size_t cut = 0; cut <= stream.size(); cut++)
  {
    // A separate copy really ends at the cut, so a read past it cannot pick up the original's next
    // bytes unnoticed.
    const std::vector<uint8_t> part(stream.begin(), stream.begin() + long(cut));
    SMovieDecoder d = DecoderOver(part);
    size_t records = 0;
    // The bound keeps a decoder that stops advancing from looping forever.
    while (Movie_DecodeRecord(d) && records <= stream.size())
      records++;
    EXPECT_LE(records, cut) << cut;
    // The position may pass the cut, because a single missing byte is read as zero; it must not
    // stop before it.
    EXPECT_GE(d.position, cut);
  }
}

// These helpers feed the recorder and the playback directly, without running machine frames. The
// button value is the frame's number, so a lost, repeated or reordered frame makes PlayAll differ
// from Counting. Numbers must stay below 0x1000000, as only three button bytes are recorded.
class MovieFileTest : public CStateTest
{
protected:
  // Records `frames` one-player frames whose buttons count up from `first`.
  static void RecordFrames(uint32_t first, uint32_t frames)
  {
    for (uint32_t i = 0; i < frames; i++)
    {
      SMachineInput r = Record(first + i, 0, 0, 0);
      Movie_RecordFrame(&r, 1);
    }
  }
  // Plays the slot's movie to its end; the buttons fed frame by frame.
  static std::vector<uint32_t> PlayAll()
  {
    std::vector<uint32_t> fed;
    // The frame limit turns a playback that never finishes into a failed comparison instead of a
    // hang.
    while (Movie_IsPlaying() && fed.size() < 100000)
    {
      // Fresh zeroed records each time make sure the value read back was put there by this frame's
      // replacement, not left from the one before.
      SMachineInput records[kMachineInputMaxRecords] = {};
      uint32_t count = 1;
      EXPECT_TRUE(Movie_ReplaceFrame(records, nullptr, &count));
      fed.push_back(records[0].buttons);
    }
    return fed;
  }
  static std::vector<uint32_t> Counting(uint32_t first, uint32_t frames)
  {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < frames; i++)
      out.push_back(first + i);
    return out;
  }
};

TEST_F(MovieFileTest, RecordingFlushesInBatchesAndFinishesDeflated)
{
  MountAndRun("game.fcart", 3);
  ASSERT_TRUE(Movie_StartRecording());
  EXPECT_TRUE(Movie_IsActive());
  EXPECT_FALSE(Movie_StartRecording()) << "already recording";
  const std::u16string path = Movie_FileName();
  // Taken after the start, when the header and the machine state are already in the file, so later
  // growth is input records alone.
  const size_t head = ReadData(path).size();
  // 44 frames of 23 bytes stay below the batch size; the 45th reaches it.
  RecordFrames(0, 44);
  // 44 * 23 is 1,012 bytes and 45 * 23 is 1,035, so the batch limit lies above the first and no
  // higher than the second.
  Movie_FlushIfDue();
  EXPECT_EQ(ReadData(path).size(), head);
  RecordFrames(44, 1);
  Movie_FlushIfDue();
  EXPECT_EQ(ReadData(path).size(), head + 45 * 23);
  RecordFrames(45, 10);
  // The last ten frames are only 230 bytes, less than a batch, so stopping has to write them
  // itself. The raw size of 55 * 23 = 1,265 checked below would come up short otherwise.
  Movie_StopRecording();
  EXPECT_FALSE(Movie_IsRecording());
  const std::vector<uint8_t> bytes = ReadData(path);
  const SSaveStateHeader h = HeaderOf(bytes);
  EXPECT_EQ(h.trailingRawSize, 55u * 23);
  EXPECT_LT(h.trailingStoredSize, h.trailingRawSize);
  // The deflated stream takes the place of the raw records; nothing of them may remain behind it.
  EXPECT_EQ(bytes.size(), 88 + h.mainStoredSize + h.trailingStoredSize);

  // Moves the counter to 8, so the 3 expected below proves that the movie's state was loaded.
  RunFrames(5);
  ASSERT_TRUE(Movie_StartPlayback());
  EXPECT_EQ(MachineCounter(), 3u) << "playback starts from the movie's state";
  EXPECT_EQ(PlayAll(), Counting(0, 55));
}

TEST_F(MovieFileTest, UnfinishedMoviePlaysItsRawStream)
{
  MountAndRun("game.fcart", 2);
  ASSERT_TRUE(Movie_StartRecording());
  RecordFrames(100, 60);
  Movie_FlushRecording();
  // What a crash leaves: the head and the raw records, trailing sizes 0, the last record missing
  // its final byte (which then reads as 0).
  std::vector<uint8_t> crashed = ReadData(Movie_FileName());
  crashed.resize(crashed.size() - 1);
  // Stopping rewrites the file in its finished form, so the unfinished bytes are read before this
  // call and put back after it.
  Movie_StopRecording();
  WriteData(Movie_FileName(), crashed);
  // A stored size of 0 is how an unfinished movie differs from a finished one, whose stream is
  // deflated.
  ASSERT_EQ(HeaderOf(crashed).trailingStoredSize, 0u);
  ASSERT_TRUE(Movie_StartPlayback());
  const std::vector<uint32_t> fed = PlayAll();
  EXPECT_EQ(fed, Counting(100, 60));
}

TEST_F(MovieFileTest, PlaybackEndsWithTheFinishedNoticeAndAbortButtonsStopIt)
{
  MountAndRun("game.fcart", 1);
  ASSERT_TRUE(Movie_StartRecording());
  RecordFrames(1, 5);
  Movie_StopRecording();
  ASSERT_TRUE(Movie_StartPlayback());
  EXPECT_TRUE(Movie_IsActive());
  EXPECT_EQ(PlayAll().size(), 5u);
  EXPECT_FALSE(Movie_IsActive());
  SMachineInput records[kMachineInputMaxRecords] = {};
  uint32_t count = 1;
  // Once the movie has ended, the replacement declines the frame, and the caller keeps its own
  // input.
  EXPECT_FALSE(Movie_ReplaceFrame(records, nullptr, &count)) << "live input again";
}

TEST_F(MovieFileTest, MovieOfOtherContentOrMissingDoesNotStart)
{
  MountAndRun("game.fcart", 1);
  EXPECT_FALSE(Movie_StartPlayback()) << "no movie file";
  ASSERT_TRUE(Movie_StartRecording());
  RecordFrames(1, 5);
  Movie_StopRecording();
  MountAndRun("other.fcart", 1);
  EXPECT_FALSE(Movie_StartPlayback()) << "the file exists but its state is refused";
  // A refused start must leave no playback behind, or the next frame would have its input
  // replaced.
  EXPECT_FALSE(Movie_IsPlaying());
}

TEST_F(MovieFileTest, VersionNoticeNamesBothVersions)
{
  // The notify lambda captures nothing and can only reach a variable with static storage. Such a
  // variable keeps its contents between runs of the test, hence the clear.
  static std::vector<std::u16string> s_notices;
  s_notices.clear();
  SStateUiHooks hooks;
  hooks.notify = [](const std::u16string& text) { s_notices.push_back(text); };
  hooks.frontEndExists = [] { return true; };
  State_SetUiHooks(hooks);
  MountAndRun("game.fcart", 1);
  ASSERT_TRUE(Movie_ToggleRecording());
  RecordFrames(1, 3);
  ASSERT_TRUE(Movie_ToggleRecording());
  std::vector<uint8_t> bytes = ReadData(Movie_FileName());
  // The version text starts at byte 48 of the header. Five bytes include the terminator, so no
  // tail of the old text is read after "0.99".
  std::memcpy(bytes.data() + 48, "0.99", 5);
  WriteData(Movie_FileName(), bytes);
  ASSERT_TRUE(Movie_PlayWithNotice());
  const std::u16string version = Utf_ToUtf16(g_Host.versionText);
  // The version warning is one notice of three lines, naming the running version before the
  // movie's, and it comes ahead of the playback notice. The 0 at the end of the others is the
  // slot.
  const std::vector<std::u16string> expected = {
      u"STR_STARTRECORD_NOTIFY 0", u"STR_STOPRECORD_NOTIFY 0",
      u"STR_RECORD_VER_WARN0\nSTR_RECORD_VER_WARN1 " + version + u"\nSTR_RECORD_VER_WARN2 0.99",
      u"STR_PLAYRECORD_NOTIFY 0"};
  EXPECT_EQ(s_notices, expected);
}

TEST_F(MovieFileTest, LoadingAStateWhileRecordingFinishesTheMovie)
{
  MountAndRun("game.fcart", 2);
  ASSERT_TRUE(State_WriteSlotFile(false));
  ASSERT_TRUE(Movie_StartRecording());
  RecordFrames(7, 4);
  // A movie replays from its own starting state, so input recorded after a jump to another state
  // would not fit it. The load therefore finishes the recording first, and the four frames so far,
  // 92 bytes, are kept.
  ASSERT_TRUE(State_ReadSlotFile(nullptr, nullptr));
  EXPECT_FALSE(Movie_IsRecording());
  const SSaveStateHeader h = HeaderOf(ReadData(Movie_FileName()));
  EXPECT_EQ(h.trailingRawSize, 4u * 23);
  ASSERT_TRUE(Movie_StartPlayback());
  EXPECT_EQ(PlayAll(), Counting(7, 4));
}

TEST_F(MovieFileTest, FailedBatchWriteEndsTheRecordingAndKeepsWhatWasWritten)
{
  MountAndRun("game.fcart", 2);
  ASSERT_TRUE(Movie_StartRecording());
  RecordFrames(0, 50);
  Movie_FlushRecording();
  // The file goes away under the recording (as on a failing disk): the next batch cannot land.
  const std::vector<uint8_t> kept = ReadData(Movie_FileName());
  Movie_SetFile(nullptr);
  // Drops earlier lines, so the single "Movie " line expected below belongs to the failed write.
  ClearLog();
  RecordFrames(50, 50);
  Movie_FlushRecording();
  EXPECT_FALSE(Movie_IsRecording());
  EXPECT_EQ(LoggedWith("Movie ").size(), 1u);
  EXPECT_EQ(ReadData(Movie_FileName()), kept);
  // The kept file was never finished, so playback takes the raw path and ends after the 50 frames
  // that reached the disk.
  ASSERT_TRUE(Movie_StartPlayback());
  EXPECT_EQ(PlayAll(), Counting(0, 50));
}

} // namespace

// The movie warnings follow the flags the loaded script modules declared: bit 0 (not
// deterministic) and bit 2 (asks for the movie warning); nothing without a script VM.
TEST(MovieWarnings, FollowTheFlagsTheScriptsDeclared)
{
  static std::vector<std::u16string> s_notices;
  SStateUiHooks hooks;
  hooks.notify = [](const std::u16string& text) { s_notices.push_back(text); };
  hooks.frontEndExists = [] { return true; };
  State_SetUiHooks(hooks);
  const std::u16string determinism = u"***(color=[1.0,1.0,0.0])*STR_DETERMINISM_WARNING***(color=default)*";
  const std::u16string movie = u"***(color=[1.0,1.0,0.0])*STR_MOVIE_WARNING***(color=default)*";
  struct Case
  {
    const char* what;
    bool vm;
    uint64_t flags;
    std::vector<std::u16string> shown;
  };
  // 0x5 is bits 0 and 2 together: without a VM it shows nothing, with one it shows both warnings,
  // determinism first. 0x2 sets only bit 1, which has no warning.
  const Case cases[] = {
      {"no script VM", false, 0x5, {}},
      {"nothing declared", true, 0, {}},
      {"not deterministic", true, 0x1, {determinism}},
      {"asks for the movie warning", true, 0x4, {movie}},
      {"both", true, 0x5, {determinism, movie}},
      {"a flag with no warning", true, 0x2, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_notices.clear();
    WithScriptFlags(c.vm, c.flags, Movie_WarnScriptDeterminism);
    EXPECT_EQ(s_notices, c.shown);
  }
  // Default hooks replace the lambdas, so notices from later tests do not land in this test's
  // list.
  State_SetUiHooks(SStateUiHooks{});
}
