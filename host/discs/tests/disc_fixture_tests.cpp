// The readers on discs made by outside tools (make_disc_fixtures.py: sox tones, shntool's sheet,
// a genisoimage data track, CDI images of the same disc), checked against the generator's own
// layout and against libcdio's cd-info and cd-read and iat reading the same files.
#include "host/discs/disc_generic.h"
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path kFixtures = ZORV_DISC_FIXTURES;

// One track as the generator placed it: number, start sector, data file, byte offset in that file
// and length in sectors. These values do not come from the reader under test.
struct SLayoutRow
{
  int32_t number = 0;
  int32_t start = 0;
  std::string file;
  uint64_t offset = 0;
  int32_t length = 0;
};

bool HaveFixture(const std::string& name)
{
  return fs::exists(kFixtures / name);
}

// Reads rows of five fields separated by white space, so a file name in them cannot contain a
// space. A layout that is missing gives an empty list, which the callers' track count then
// catches.
std::vector<SLayoutRow> ReadLayout(const std::string& sheet)
{
  std::vector<SLayoutRow> rows;
  std::ifstream in(kFixtures / (sheet + ".layout"));
  SLayoutRow row;
  while (in >> row.number >> row.start >> row.file >> row.offset >> row.length)
    rows.push_back(row);
  return rows;
}

std::u16string FixturePath(const std::string& name)
{
  return U16((kFixtures / name).string());
}

// One sector as cd-read gives it: "audio" is the raw 2352 bytes, "m1f1" a data sector's user bytes.
std::vector<uint8_t> CdRead(const std::string& sheet, const char* mode, int lsn, const CScratchDir& scratch)
{
  const fs::path out = scratch.Path() / "sector.bin";
  // Removes the sector of the call before, so that a run that fails cannot return old bytes.
  fs::remove(out);
  const std::string command = "cd-read --no-header --cue-file '" + (kFixtures / sheet).string() + "' --mode=" +
                              mode + " --start=" + std::to_string(lsn) + " --number=1 --output-file='" +
                              out.string() + "' >/dev/null 2>&1";
  // The exit status is not used: a missing output file means failure and gives an empty vector,
  // which no sector compares equal to.
  std::system(command.c_str());
  return fs::exists(out) ? ReadDiskFile(out) : std::vector<uint8_t>{};
}

// Uses EXPECT because an ASSERT needs a function that returns void. The bytes are copied out, so
// two sectors can be compared whatever the image does with its buffer on the next seek.
std::vector<uint8_t> ReadSector(CZorvaneCDImageGeneric& image, int32_t sector)
{
  EXPECT_TRUE(image.Seek(static_cast<uint32_t>(sector)));
  const uint8_t* data = image.GetSectorData();
  return std::vector<uint8_t>(data, data + kCdMainBytes);
}

const char* const kSheets[] = {"mixed", "audio", "multi", "twosession", "cdg", "dix"};

// Checks the reader in two steps: the parsed tracks against the layout, then the bytes served for
// each sector against the data file at the offset the layout gives.
TEST(DiscFixtures, SheetsPlaceEveryTrackWhereTheGeneratorPutIt)
{
  for (const char* sheet : kSheets)
  {
    SCOPED_TRACE(sheet);
    // A skip returns from the whole test, so the sheets after this one are not run either.
    if (!HaveFixture(std::string(sheet) + ".cue"))
      GTEST_SKIP() << "fixture tools missing: " << sheet;
    SCdImageDesc desc;
    ASSERT_TRUE(Disc_ParseCue(desc, FixturePath(std::string(sheet) + ".cue")));
    const std::vector<SLayoutRow> layout = ReadLayout(sheet);
    ASSERT_EQ(desc.tracks.size(), layout.size());
    CZorvaneCDImageGeneric image(desc);
    for (size_t i = 0; i < layout.size(); ++i)
    {
      const SLayoutRow& want = layout[i];
      const SCdTrack& t = desc.tracks[i];
      SCOPED_TRACE(want.number);
      EXPECT_EQ(t.number, want.number);
      EXPECT_EQ(t.start, want.start);
      EXPECT_EQ(t.length, want.length);
      const std::vector<uint8_t> file = ReadDiskFile(kFixtures / want.file);
      // Sectors lie sectorSize bytes apart in the file, but only the main bytes are compared. With
      // 2448-byte sectors, sector 2 begins at offset + 4896 and its last 96 bytes are left out.
      const size_t stride = static_cast<size_t>(t.sectorSize);
      for (int32_t r = 0; r < want.length; ++r)
      {
        const size_t at = want.offset + static_cast<size_t>(r) * stride;
        // Keeps the iterators below inside the file if the layout and the file do not match.
        ASSERT_LE(at + kCdMainBytes, file.size());
        ASSERT_EQ(ReadSector(image, want.start + r), std::vector<uint8_t>(file.begin() + at, file.begin() + at + kCdMainBytes))
            << "sector " << r;
      }
    }
  }
}

TEST(DiscFixtures, PauseHeldInASecondFileIsServedFromThatFile)
{
  if (!HaveFixture("multi.cue"))
    GTEST_SKIP() << "fixture tools missing";
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCue(desc, FixturePath("multi.cue")));
  CZorvaneCDImageGeneric image(desc);
  const SCdTrack& second = desc.tracks[1];
  ASSERT_EQ(second.pregap, 150);
  for (int32_t x = second.start - 150; x < second.start; ++x)
  {
    // GetSectorTrack gives an index counted from 0, so 1 is the second track: the pause already
    // belongs to the track it leads into.
    ASSERT_EQ(image.GetSectorTrack(static_cast<uint32_t>(x)), 1u) << x;
    ASSERT_TRUE(image.Seek(static_cast<uint32_t>(x)));
    const uint8_t* sub = image.GetSubchannelData();
    // The top bit of the first subchannel byte has to be set throughout the pause.
    ASSERT_EQ(sub[0] & 0x80, 0x80) << "pause bit of sector " << x;
  }
  // The sector before the pause ends the data track.
  EXPECT_EQ(image.GetSectorTrack(static_cast<uint32_t>(second.start - 151)), 0u);
}

TEST(DiscFixtures, StoredSubchannelIsDeliveredAsTheGeneratorMeantIt)
{
  struct SCase
  {
    const char* sheet;
    const char* expect; // 96 bytes per sector of the track
  };
  const SCase cases[] = {{"cdg.cue", "cdg.expect"}, {"dix.cue", "dix.sub"}};
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.sheet);
    if (!HaveFixture(c.sheet))
      GTEST_SKIP() << "fixture tools missing";
    SCdImageDesc desc;
    ASSERT_TRUE(Disc_ParseCue(desc, FixturePath(c.sheet)));
    CZorvaneCDImageGeneric image(desc);
    const std::vector<uint8_t> expect = ReadDiskFile(kFixtures / c.expect);
    const SCdTrack& t = desc.tracks[0];
    // One record of 96 bytes for each sector of the track; without this the memcmp below could run
    // past the end of the expected data.
    ASSERT_EQ(expect.size(), static_cast<size_t>(t.length) * kCdSubBytes);
    for (int32_t r = 0; r < t.length; ++r)
    {
      ASSERT_TRUE(image.Seek(static_cast<uint32_t>(t.start + r)));
      ASSERT_EQ(std::memcmp(image.GetSubchannelData(), expect.data() + static_cast<size_t>(r) * kCdSubBytes, kCdSubBytes), 0)
          << "sector " << r;
    }
  }
}

// Compares positions with cd-info and contents with cd-read. Both tools count from 0 at the start
// of the first track, while the disc sectors here start at 150, hence the 150 added or taken away
// below.
TEST(DiscFixtures, CdInfoAndCdReadSeeTheSameDisc)
{
  if (!HaveTool("cd-info") || !HaveTool("cd-read"))
    GTEST_SKIP() << "libcdio-utils is not installed";
  CScratchDir scratch;
  for (const char* sheet : {"mixed.cue", "audio.cue"})
  {
    SCOPED_TRACE(sheet);
    if (!HaveFixture(sheet))
      GTEST_SKIP() << "fixture tools missing";
    SCdImageDesc desc;
    ASSERT_TRUE(Disc_ParseCue(desc, FixturePath(sheet)));
    const std::map<int, int> lsn = CdInfoTracks((kFixtures / sheet).string());
    // The map has one entry more than there are tracks: the lead-out, stored under 170.
    ASSERT_EQ(lsn.size(), desc.tracks.size() + 1) << "tracks and the lead-out";
    for (const SCdTrack& t : desc.tracks)
      EXPECT_EQ(t.start, lsn.at(t.number) + 150) << t.number;
    EXPECT_EQ(desc.sessions[0].leadOut, lsn.at(170) + 150);

    CZorvaneCDImageGeneric image(desc);
    for (const SCdTrack& t : desc.tracks)
    {
      // First, middle and last sector of the track, as each comparison starts an outside program.
      for (int32_t r : {0, t.length / 2, t.length - 1})
      {
        SCOPED_TRACE(testing::Message() << "track " << t.number << " sector " << r);
        const int32_t sector = t.start + r;
        const std::vector<uint8_t> ours = ReadSector(image, sector);
        EXPECT_EQ(CdRead(sheet, "audio", sector - 150, scratch), ours);
        if (t.kind == 0)
        {
          const std::vector<uint8_t> user = CdRead(sheet, "m1f1", sector - 150, scratch);
          // In a mode 1 sector the 2048 user bytes follow 12 bytes of sync and 4 of header, so
          // they start at 16.
          EXPECT_EQ(user, std::vector<uint8_t>(ours.begin() + 16, ours.begin() + 16 + 2048));
        }
      }
    }
  }
}

// Takes the sheet as the reference and expects three CDI versions of the same disc to serve
// identical main bytes.
TEST(DiscFixtures, CdiVersionsServeTheSheetsSectors)
{
  if (!HaveFixture("mixed.cue"))
    GTEST_SKIP() << "fixture tools missing";
  SCdImageDesc sheetDesc;
  ASSERT_TRUE(Disc_ParseCue(sheetDesc, FixturePath("mixed.cue")));
  CZorvaneCDImageGeneric sheet(sheetDesc);
  for (const char* name : {"mixed_v4.cdi", "mixed_v5.cdi", "mixed_v6.cdi"})
  {
    SCOPED_TRACE(name);
    SCdImageDesc desc;
    CLogCapture log;
    ASSERT_TRUE(Disc_ParseCdi(desc, FixturePath(name))) << log.Text();
    ASSERT_EQ(desc.tracks.size(), sheetDesc.tracks.size());
    // The pause before a track is the previous track's in a sheet and the track's own index 0 in
    // a CDI, so the starts agree and the lengths need not.
    for (size_t i = 0; i < desc.tracks.size(); ++i)
      EXPECT_EQ(desc.tracks[i].start, sheetDesc.tracks[i].start) << i;
    EXPECT_EQ(desc.sessions.back().leadOut, sheetDesc.sessions.back().leadOut);
    CZorvaneCDImageGeneric cdi(desc);
    ASSERT_EQ(cdi.GetSectorCount(), sheet.GetSectorCount());
    // Begins at 0 rather than 150, so the sectors before the first track have to agree as well.
    for (uint32_t x = 0; x < sheet.GetSectorCount(); ++x)
      ASSERT_EQ(ReadSector(cdi, static_cast<int32_t>(x)), ReadSector(sheet, static_cast<int32_t>(x))) << "sector " << x;
  }
}

// Checks the CDI fixture itself with an outside tool, without using the readers of this project.
TEST(DiscFixtures, IatFindsTheDataTrackInTheCdi)
{
  if (!HaveTool("iat"))
    GTEST_SKIP() << "iat is not installed";
  if (!HaveFixture("mixed_v6.cdi"))
    GTEST_SKIP() << "fixture tools missing";
  CScratchDir scratch;
  const fs::path iso = scratch.Path() / "found.iso";
  const std::string command =
      "iat '" + (kFixtures / "mixed_v6.cdi").string() + "' '" + iso.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // iat copies the user bytes of every 2352-byte sector from the volume descriptor on, so the data
  // track's ISO is where its output begins.
  const std::vector<uint8_t> found = ReadDiskFile(iso);
  const std::vector<uint8_t> want = ReadDiskFile(kFixtures / "data.iso");
  // The output may be longer than the ISO, so only its beginning is compared, and it must be at
  // least as long for that comparison to stay inside it.
  ASSERT_GE(found.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), found.begin()));
}

} // namespace
