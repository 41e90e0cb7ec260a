// The CUE reader and the disc image against outside tools reading the same single-file sheets:
//   - bchunk cuts the BIN into one file per track (MODE1 tracks as their 2048 user bytes, MODE2 raw
//     with -r, audio as raw 2352-byte frames). Each track we read must hold exactly the sectors
//     bchunk wrote, byte for byte. bchunk ends a track where the next one's INDEX 00 begins, so the
//     next track's pause belongs to our track and not to its split file.
//   - cd-info lists each track's start and the lead-out; ours are the same, two seconds later.
// Each check is skipped when its tool is not installed.
#include "host/discs/disc_generic.h"
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

enum class EMode
{
  Mode1,
  Mode2,
  Audio
};

struct SSheetCase
{
  const char* name;
  uint32_t sectors;      // whole sectors in the BIN
  uint32_t tailBytes;    // bytes of a partial sector after them
  const char* sheet;     // one FILE, "d.bin"
  std::vector<EMode> modes; // of the tracks in order: how bchunk writes each
};

// Each sector's bytes come from its number, so a sector served from the wrong place shows.
std::vector<uint8_t> MakeBin(uint32_t sectors, uint32_t tailBytes)
{
  std::vector<uint8_t> bin(size_t{sectors} * kCdMainBytes + tailBytes);
  for (size_t s = 0; s * kCdMainBytes < bin.size(); ++s)
  {
    uint32_t x = static_cast<uint32_t>(s) * 2654435761u + 1u;
    for (size_t i = s * kCdMainBytes; i < std::min(bin.size(), (s + 1) * kCdMainBytes); ++i)
    {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bin[i] = static_cast<uint8_t>(x);
    }
  }
  return bin;
}

// Writes a case's BIN and sheet into the folder.
void WriteDisc(const CScratchDir& dir, const SSheetCase& c)
{
  dir.Write("d.bin", MakeBin(c.sectors, c.tailBytes));
  dir.Write("d.cue", std::string(c.sheet));
}

// The split file of track `number` and the bytes of each sector in it.
std::string SplitName(int32_t number, EMode mode)
{
  char name[32];
  std::snprintf(name, sizeof name, "t%02d.%s", number, mode == EMode::Audio ? "cdr" : "iso");
  return name;
}

size_t SplitSectorBytes(EMode mode)
{
  return mode == EMode::Mode1 ? 2048 : kCdMainBytes;
}

size_t SplitSectorOffset(EMode mode)
{
  return mode == EMode::Mode1 ? 16 : 0;
}

const SSheetCase kSheets[] = {
    {"data tracks of both modes, a pause held in the file, a partial last sector", 40, 1000,
     "FILE \"d.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 MODE2/2352\n"
     "    INDEX 01 00:00:10\n  TRACK 03 AUDIO\n    INDEX 00 00:00:20\n    INDEX 01 00:00:23\n"
     "  TRACK 04 AUDIO\n    INDEX 01 00:00:30\n",
     {EMode::Mode1, EMode::Mode2, EMode::Audio, EMode::Audio}},
    {"audio tracks across second boundaries, a two-second pause", 400, 0,
     "FILE \"d.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
     "    INDEX 00 00:01:05\r\n    INDEX 01 00:03:05\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:03:74\r\n"
     "  TRACK 04 AUDIO\r\n    INDEX 00 00:04:00\r\n    INDEX 01 00:04:01\r\n",
     {EMode::Audio, EMode::Audio, EMode::Audio, EMode::Audio}},
    {"one data track", 17, 0, "FILE \"d.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", {EMode::Mode1}},
};

TEST(DiscBchunk, TracksMatchTheSplitter)
{
  if (!HaveTool("bchunk"))
    GTEST_SKIP() << "bchunk is not installed";
  for (const SSheetCase& c : kSheets)
  {
    SCOPED_TRACE(c.name);
    CScratchDir dir;
    WriteDisc(dir, c);
    const std::string command = "cd '" + dir.Path().string() + "' && bchunk -r d.bin d.cue t >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    SCdImageDesc desc;
    ASSERT_TRUE(Disc_ParseCue(desc, dir.Folder() + u"d.cue"));
    ASSERT_EQ(desc.tracks.size(), c.modes.size());
    CZorvaneCDImageGeneric image(desc);
    for (size_t i = 0; i < desc.tracks.size(); ++i)
    {
      const SCdTrack& t = desc.tracks[i];
      const EMode mode = c.modes[i];
      SCOPED_TRACE(t.number);
      const std::vector<uint8_t> split = ReadDiskFile(dir.Path() / SplitName(t.number, mode));
      const size_t per = SplitSectorBytes(mode);
      ASSERT_EQ(split.size() % per, 0u);
      const int32_t nextPause = i + 1 < desc.tracks.size() ? desc.tracks[i + 1].pregap : 0;
      ASSERT_EQ(static_cast<size_t>(t.length - nextPause), split.size() / per);
      for (size_t r = 0; r < split.size() / per; ++r)
      {
        ASSERT_TRUE(image.Seek(static_cast<uint32_t>(t.start + static_cast<int32_t>(r))));
        const uint8_t* sector = image.GetSectorData();
        ASSERT_EQ(std::memcmp(sector + SplitSectorOffset(mode), split.data() + r * per, per), 0) << "sector " << r;
      }
    }
  }
}

TEST(DiscCdInfo, StartsAndLeadOutMatch)
{
  if (!HaveTool("cd-info"))
    GTEST_SKIP() << "cd-info is not installed";
  for (const SSheetCase& c : kSheets)
  {
    SCOPED_TRACE(c.name);
    CScratchDir dir;
    WriteDisc(dir, c);
    const std::map<int, int> lsn = CdInfoTracks((dir.Path() / "d.cue").string());
    SCdImageDesc desc;
    ASSERT_TRUE(Disc_ParseCue(desc, dir.Folder() + u"d.cue"));
    ASSERT_EQ(lsn.size(), desc.tracks.size() + 1) << "tracks and the lead-out";
    for (const SCdTrack& t : desc.tracks)
    {
      ASSERT_EQ(lsn.count(t.number), 1u) << t.number;
      EXPECT_EQ(t.start, lsn.at(t.number) + 150) << t.number;
    }
    ASSERT_EQ(desc.sessions.size(), 1u);
    EXPECT_EQ(desc.sessions[0].leadOut, lsn.at(170) + 150);
  }
}

} // namespace
