/*
 * Checks the cue sheet reader on files held in memory. One loop runs a table of small sheets: it
 * puts the sheet and its sized data files into a CMemoryFiles, parses through that object's hooks,
 * then compares the result, the log and the tracks with what the row wants. Four further tests
 * cover what the table has no columns for: session and subchannel lists, links that leave the
 * folder, an overlong name, and the choice of reader by extension. Each row and test builds its
 * own files and description, so none relies on what another left behind.
 */
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Bytes in one raw sector, so 10 * kRaw is a file of ten sectors. The CDG row uses 10 * 2448
// instead because its sectors also hold 96 subchannel bytes.
constexpr uint64_t kRaw = 2352;

// A data file given by path and size alone. The reader works out track lengths from sizes, and no
// test here compares file contents.
struct SFileEntry
{
  const char16_t* path;
  uint64_t size;
};

// The wanted values of one track. Rows fill it by position, so the order of the fields must not
// change without changing the table too.
struct STrackWant
{
  // start is a disc sector, with position 0 of the first file at 150. session counts from 0, kind
  // is 0 for a data track and 1 for audio, and pregap is the length in sectors of the pause before
  // INDEX 01.
  int32_t number, start, length, session, kind, sectorSize, pregap;
  // Byte offset of INDEX 01 in the data file, not of the pause before it: with a pause of 150
  // sectors at the head of a file it is 150 * kRaw.
  uint64_t fileOffset;
  // Index into the description's data files in the order the sheet names them, so two tracks in
  // one FILE share a value.
  int32_t dataFile;
};

// One sheet with the files around it and the outcome. A row with ok true may still name a log
// text, as the WAVE row does, because the reader can warn and go on. A null text leaves the log
// unchecked; it does not demand silence.
struct SCueCase
{
  const char* name;
  const char* sheet;
  std::vector<SFileEntry> files;
  bool ok;
  // Compared only when ok is true; the failing rows leave it empty.
  std::vector<STrackWant> tracks;
  const char* logged; // a text the log must hold, or null
};

// Builds the table on the first call and hands out the same object afterwards. A position m:s:f is
// (m * 60 + s) * 75 + f sectors. In the first row INDEX 01 03:00:00 is 13500, so the second track
// starts at 150 + 13500 = 13650, and its length is the rest of the file, 20000 - 13500 = 6500.
const std::vector<SCueCase>& CueCases()
{
  // A new session starts 11400 sectors after the last track's end: 1150 + 11400 = 12550. REM
  // LEAD-OUT 00:13:25 is position 1000 and moves that end to 1300, and with a gap of 11250 the
  // next track is again at 12550. A pause inside one file counts towards the track before it, so
  // INDEX 01 00:12:00 gives that track 900 sectors. A pause at the head of a new file does not:
  // the track before keeps its 20 sectors and the next starts at 150 + 20 + 150 = 320.
  static const std::vector<SCueCase> cases = {
      {"one file, starts 150 and 13650",
       "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 03:00:00\n",
       {{u"/d/a.bin", 20000 * kRaw}}, true,
       {{1, 150, 13500, 0, 0, 2352, 0, 0, 0}, {2, 13650, 6500, 0, 1, 2352, 0, 13500 * kRaw, 0}}, nullptr},
      {"keywords in any case, quoted name with spaces",
       "file \"my disc.bin\" binary\r\ntrack 1 audio\r\nindex 1 0:0:0\r\n", {{u"/d/my disc.bin", 10 * kRaw}}, true,
       {{1, 150, 10, 0, 1, 2352, 0, 0, 0}}, nullptr},
      {"each track its own file",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 100 * kRaw}, {u"/d/b.bin", 40 * kRaw}}, true,
       {{1, 150, 100, 0, 1, 2352, 0, 0, 0}, {2, 250, 40, 0, 1, 2352, 0, 0, 1}}, nullptr},
      {"second session 11400 after the first",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM SESSION 02\nFILE b.bin BINARY\n"
       "TRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 1000 * kRaw}, {u"/d/b.bin", 500 * kRaw}}, true,
       {{1, 150, 1000, 0, 0, 2352, 0, 0, 0}, {2, 1150 + 11400, 500, 1, 0, 2352, 0, 0, 1}}, nullptr},
      {"REM LEAD-OUT ends the track there and shortens the gap by 150",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM LEAD-OUT 00:13:25\nREM SESSION 02\n"
       "FILE b.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 1000 * kRaw}, {u"/d/b.bin", 500 * kRaw}}, true,
       {{1, 150, 1150, 0, 0, 2352, 0, 0, 0}, {2, 1300 + 11250, 500, 1, 0, 2352, 0, 0, 1}}, nullptr},
      {"second file's INDEX 01 counts from that file's start",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
       "INDEX 00 00:00:00\nINDEX 01 00:02:00\n",
       {{u"/d/a.bin", 20 * kRaw}, {u"/d/b.bin", 400 * kRaw}}, true,
       {{1, 150, 20, 0, 1, 2352, 0, 0, 0}, {2, 320, 250, 0, 1, 2352, 150, 150 * kRaw, 1}}, nullptr},
      {"later tracks of a second file follow on in it",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
       "INDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:40\nFILE c.bin BINARY\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 20 * kRaw}, {u"/d/b.bin", 100 * kRaw}, {u"/d/c.bin", 5 * kRaw}}, true,
       {{1, 150, 20, 0, 1, 2352, 0, 0, 0},
        {2, 170, 40, 0, 1, 2352, 0, 0, 1},
        {3, 210, 60, 0, 1, 2352, 0, 40 * kRaw, 1},
        {4, 270, 5, 0, 1, 2352, 0, 0, 2}},
       nullptr},
      {"INDEX 00 gives a pause of INDEX 01 - INDEX 00",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\nINDEX 01 00:12:00\n",
       {{u"/d/a.bin", 1000 * kRaw}}, true,
       {{1, 150, 900, 0, 1, 2352, 0, 0, 0}, {2, 1050, 100, 0, 1, 2352, 150, 900 * kRaw, 0}}, nullptr},
      {"PREGAP keeps its length",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n", {{u"/d/a.bin", 10 * kRaw}}, true,
       {{1, 150, 10, 0, 1, 2352, 150, 0, 0}}, nullptr},
      {"CDG track is 2448 bytes with interleaved subchannel",
       "FILE a.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", {{u"/d/a.bin", 10 * 2448}}, true,
       {{1, 150, 10, 0, 1, 2448, 0, 0, 0}}, nullptr},
      {"WAVE files are read raw, header included",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {{u"/d/a.wav", 44 + 10 * kRaw}}, true,
       {{1, 150, 10, 0, 1, 2352, 0, 0, 0}}, "isn't evenly divisible by sector size"},
      {"missing parts of m:s:f count as 0",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 1\n", {{u"/d/a.bin", 5000 * kRaw}}, true,
       {{1, 4650, 500, 0, 0, 2352, 0, 4500 * kRaw, 0}}, nullptr},
      {"backslashes in names are folders", "FILE \"sub\\a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/sub/a.bin", 3 * kRaw}}, true, {{1, 150, 3, 0, 1, 2352, 0, 0, 0}}, nullptr},
      {"a name that differs in case opens", "FILE A.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 3 * kRaw}}, true, {{1, 150, 3, 0, 1, 2352, 0, 0, 0}}, nullptr},
      {"DIX_SUBCODE before any track warns and goes on",
       "REM DIX_SUBCODE a.sub\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {{u"/d/a.bin", 3 * kRaw}},
       true, {{1, 150, 3, 0, 1, 2352, 0, 0, 0}}, "DIX_SUBCODE entry before track entry"},
      // Failures.
      {"a sheet with no track", "FILE a.bin BINARY\n", {{u"/d/a.bin", 3 * kRaw}}, false, {}, "holds no track"},
      {"TRACK before FILE", "TRACK 01 AUDIO\n", {}, false, {}, "Encountered TRACK without active FILE"},
      {"INDEX before TRACK", "FILE a.bin BINARY\nINDEX 01 00:00:00\n", {{u"/d/a.bin", kRaw}}, false, {},
       "Encountered INDEX before TRACK"},
      {"PREGAP before TRACK", "FILE a.bin BINARY\nPREGAP 00:02:00\n", {{u"/d/a.bin", kRaw}}, false, {},
       "Encountered PREGAP before TRACK"},
      {"FILE without a name", "FILE\nTRACK 01 AUDIO\n", {}, false, {}, "Endline before path following FILE entry"},
      {"FILE that does not open", "FILE missing.bin BINARY\n", {}, false, {}, "Failed to open FILE: '/d/missing.bin'"},
      {"unknown track type", "FILE a.bin BINARY\nTRACK 01 MODE3/2352\n", {{u"/d/a.bin", kRaw}}, false, {},
       "Unsupported track type: MODE3/2352"},
      {"TRACK without its type", "FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n", {{u"/d/a.bin", kRaw}}, false,
       {}, "Track 1 has no type"},
      {"absolute name refused", "FILE /d/a.bin BINARY\nTRACK 01 AUDIO\n", {{u"/d/a.bin", kRaw}}, false, {},
       "absolute path"},
      {"name climbing out of the folder refused", "FILE ../x.bin BINARY\nTRACK 01 AUDIO\n", {{u"/x.bin", kRaw}},
       false, {}, "outside the sheet's folder"},
      {"climbing back in stays allowed", "FILE ../d/a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", kRaw}}, true, {{1, 150, 1, 0, 1, 2352, 0, 0, 0}}, nullptr},
      {"DIX_SUBCODE climbing out refused", "FILE a.bin BINARY\nTRACK 01 AUDIO\nREM DIX_SUBCODE ../s.sub\n",
       {{u"/d/a.bin", kRaw}, {u"/s.sub", 96}}, false, {}, "Failed to open DIX_SUBCODE"},
      {"DIX_SUBCODE that does not open", "FILE a.bin BINARY\nTRACK 01 AUDIO\nREM DIX_SUBCODE s.sub\n",
       {{u"/d/a.bin", kRaw}}, false, {}, "Failed to open DIX_SUBCODE: '/d/s.sub'"},
      {"track number 0 refused", "FILE a.bin BINARY\nTRACK 0 AUDIO\n", {{u"/d/a.bin", kRaw}}, false, {},
       "Bad track number"},
      {"track number 100 refused", "FILE a.bin BINARY\nTRACK 100 AUDIO\n", {{u"/d/a.bin", kRaw}}, false, {},
       "Bad track number"},
      {"negative position refused", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n", {{u"/d/a.bin", kRaw}},
       false, {}, "Bad position"},
      {"INDEX 00 after INDEX 01 refused", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 00 00:01:00\n",
       {{u"/d/a.bin", 100 * kRaw}}, false, {}, "INDEX 00 lies after INDEX 01"},
      {"INDEX 01 past the end of its file refused", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n",
       {{u"/d/a.bin", 10 * kRaw}}, false, {}, "bad length"},
      {"a file of more than 450000 sectors refused", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 450001 * kRaw}}, false, {}, "bad length"},
      {"tracks summing past 450000 sectors refused",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {{u"/d/a.bin", 300000 * kRaw}, {u"/d/b.bin", 300000 * kRaw}}, false, {}, "more than 450000 sectors"},
  };
  return cases;
}

TEST(DiscCue, SheetsTable)
{
  // A failed ASSERT in this loop returns from the whole test, so later rows would not run; a
  // failed EXPECT lets the loop go on.
  for (const SCueCase& c : CueCases())
  {
    SCOPED_TRACE(c.name);
    CMemoryFiles files;
    // Names in a sheet are looked up from the sheet's own folder, which is why a row whose sheet
    // says a.bin lists /d/a.bin.
    files.AddText(u"/d/disc.cue", c.sheet);
    for (const SFileEntry& f : c.files)
      files.AddSized(f.path, f.size);
    // Has to be in place before the parse, since the checks below read what the parse logged.
    CLogCapture log;
    SCdImageDesc desc;
    EXPECT_EQ(Disc_ParseCue(desc, u"/d/disc.cue", files.Hooks()), c.ok) << log.Text();
    if (c.logged)
    {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
    // What a refused sheet leaves in the description is not compared.
    if (!c.ok)
      continue;
    // Both lists are indexed by i below, so unequal counts must end the test first.
    ASSERT_EQ(desc.tracks.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i)
    {
      const SCdTrack& got = desc.tracks[i];
      const STrackWant& want = c.tracks[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.session, want.session);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.sectorSize, want.sectorSize);
      EXPECT_EQ(got.pregap, want.pregap);
      EXPECT_EQ(got.fileOffset, want.fileOffset);
      EXPECT_EQ(got.dataFile, want.dataFile);
    }
  }
}

// Follows one sheet into the lists that the table does not look at: sessions, data files and
// subchannel files, and the track fields that point into them.
TEST(DiscCue, SessionsAndFilesOfATwoSessionSheet)
{
  CMemoryFiles files;
  // The DIX_SUBCODE line stands after TRACK 02 and so belongs to that track. It gets subFile 0,
  // the first entry of subFiles, while track 1 keeps -1 for none.
  files.AddText(u"/d/disc.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM SESSION 02\n"
                                "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nREM DIX_SUBCODE b.sub\n");
  files.AddSized(u"/d/a.bin", 10 * kRaw);
  files.AddSized(u"/d/b.bin", 10 * kRaw);
  // Subchannel data takes 96 bytes a sector, so this covers the ten sectors of b.bin.
  files.AddSized(u"/d/b.sub", 10 * 96);
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCue(desc, u"/d/disc.cue", files.Hooks()));
  ASSERT_EQ(desc.sessions.size(), 2u);
  // Sessions name their tracks by number, counted from 1, whereas a track's own session field
  // counts from 0.
  EXPECT_EQ(desc.sessions[0].firstTrack, 1);
  EXPECT_EQ(desc.sessions[0].lastTrack, 1);
  EXPECT_EQ(desc.sessions[1].firstTrack, 2);
  EXPECT_EQ(desc.sessions[1].lastTrack, 2);
  ASSERT_EQ(desc.dataFiles.size(), 2u);
  EXPECT_EQ(files.PathOf(desc.dataFiles[1].get()), u"/d/b.bin");
  ASSERT_EQ(desc.subFiles.size(), 1u);
  EXPECT_EQ(files.PathOf(desc.subFiles[0].get()), u"/d/b.sub");
  EXPECT_EQ(desc.tracks[0].subFile, -1);
  EXPECT_EQ(desc.tracks[1].subFile, 0);
  EXPECT_EQ(desc.tracks[1].flags, 0u);
}

// The name a.bin has no ".." and is not absolute, so nothing in its text gives a reason to refuse
// it. Only where the link leads does, and the logged text shows that the refusal came from that
// check.
TEST(DiscCue, LinkOutOfTheFolderIsRefused)
{
  CMemoryFiles files;
  files.AddText(u"/d/disc.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  files.AddSized(u"/etc/a.bin", kRaw);
  files.AddLink(u"/d/a.bin", u"/etc/a.bin");
  CLogCapture log;
  SCdImageDesc desc;
  EXPECT_FALSE(Disc_ParseCue(desc, u"/d/disc.cue", files.Hooks()));
  EXPECT_NE(log.Text().find("once links are resolved"), std::string::npos) << log.Text();
}

// A quoted name of 5000 characters must fail the parse and leave something in the log. The wording
// is left open.
TEST(DiscCue, OverlongTokenIsRefused)
{
  CMemoryFiles files;
  files.AddText(u"/d/disc.cue", "FILE \"" + std::string(5000, 'a') + "\" BINARY\nTRACK 01 AUDIO\n");
  CLogCapture log;
  SCdImageDesc desc;
  EXPECT_FALSE(Disc_ParseCue(desc, u"/d/disc.cue", files.Hooks()));
  EXPECT_FALSE(log.Text().empty());
}

// Both descriptions hold the same valid sheet and a.bin exists, so the extension alone makes the
// difference: .CUE in capitals is read as a sheet, .iso is not.
TEST(DiscCue, DescriptionPicksTheReaderByExtension)
{
  CMemoryFiles files;
  files.AddText(u"/d/disc.CUE", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  files.AddText(u"/d/disc.iso", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  files.AddSized(u"/d/a.bin", kRaw);
  SCdImageDesc desc;
  EXPECT_TRUE(Disc_ParseDescription(desc, u"/d/disc.CUE", files.Hooks()));
  SCdImageDesc other;
  EXPECT_FALSE(Disc_ParseDescription(other, u"/d/disc.iso", files.Hooks()));
}

} // namespace
