/*
 * Builds small CDI images in memory and checks what the parser makes of them. A layout structure
 * describes sessions and tracks; the builder writes track data, then the header, then an
 * eight-byte footer that leads back to the header. Good layouts are compared field by field across
 * format versions. Bad ones are spoiled either in the layout before building or in the finished
 * bytes, and must be refused with a logged reason.
 */
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// All but the code are in sectors, and length includes the pregap: {0, 300, 150, 2} is 150 sectors
// of pregap followed by 150 of content.
struct STrackLayout
{
  uint32_t first, length, pregap, code;
};

// What a CDI writer would put down, with knobs that break one field each.
struct SCdiLayout
{
  uint32_t version = 6;
  // The second track starts at 11700 though the first ends at 300. The gap exists on the disc only
  // and takes no room in the file.
  std::vector<std::vector<STrackLayout>> sessions = {{{0, 300, 150, 2}}, {{11700, 20, 0, 4}}};
  uint16_t trackType = 0x0098;
  int16_t indexCount = 2;
  uint32_t extraCount = 0;
  bool negativeAt4c = false; // versions 4 and below then carry 9 more bytes
  uint32_t footerOffset = 0; // 0: the right one
  uint32_t sessionCount = 0; // 0: the number of sessions
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Set32(std::vector<uint8_t>& block, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    block[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Code 3, which the parser refuses, also gets 2352 here, so that the bad case still has track data
// in front of its header.
uint32_t SizeOfCode(uint32_t code)
{
  return code == 1 ? 2336 : code == 4 ? 2448 : 2352;
}

void PutTrack(std::vector<uint8_t>& h, const SCdiLayout& layout, const STrackLayout& t)
{
  std::vector<uint8_t> head(17, 0);
  // The last of the 17 bytes equals the number of letters in the name written next; change both
  // together.
  head[16] = 5;
  h.insert(h.end(), head.begin(), head.end());
  h.insert(h.end(), {'t', 'r', 'a', 'c', 'k'});
  if (layout.version >= 6)
  {
    std::vector<uint8_t> more(31, 0);
    more[29] = static_cast<uint8_t>(layout.trackType);
    more[30] = static_cast<uint8_t>(layout.trackType >> 8);
    h.insert(h.end(), more.begin(), more.end());
  }
  else
    h.insert(h.end(), 23, uint8_t{0});
  // Written as 16 bits, low byte first, so -1 becomes FF FF. Any positive count is followed by
  // exactly two lengths, which makes 2 the one positive value that gives a consistent record.
  h.push_back(static_cast<uint8_t>(layout.indexCount));
  h.push_back(static_cast<uint8_t>(static_cast<uint16_t>(layout.indexCount) >> 8));
  if (layout.indexCount > 0)
  {
    Put32(h, t.pregap);
    // With a pregap longer than the track this wraps: 10 - 20 is stored as 0xFFFFFFF6, which the
    // bad case for long pregaps relies on.
    Put32(h, t.length - t.pregap);
  }
  Put32(h, layout.extraCount);
  // The block's size depends on the version, while the three fields set below keep the same
  // offsets in all of them.
  std::vector<uint8_t> block(layout.version >= 6 ? 174 : layout.version == 5 ? 96 : 87, 0);
  Set32(block, 0x12, t.first);
  Set32(block, 0x16, t.length);
  Set32(block, 0x2a, t.code);
  if (layout.version <= 4 && layout.negativeAt4c)
  {
    // The nine extra bytes bring the block from 87 to 96. Leaving them out would shift every
    // record after this one.
    Set32(block, 0x4c, 0xFFFFFFFFu);
    block.insert(block.end(), 9, uint8_t{0});
  }
  h.insert(h.end(), block.begin(), block.end());
}

// Track data (each sector filled with its track number) then the header then the footer.
std::vector<uint8_t> BuildCdi(const SCdiLayout& layout)
{
  std::vector<uint8_t> file;
  uint8_t number = 1;
  // Numbers run on across sessions, so the default layout holds 300 * 2352 bytes of 1 and then 20
  // * 2448 bytes of 2, and its header starts at 754560.
  for (const auto& session : layout.sessions)
    for (const STrackLayout& t : session)
      file.insert(file.end(), size_t{t.length} * SizeOfCode(t.code), number++);
  const size_t headerPos = file.size();
  file.push_back(static_cast<uint8_t>(layout.sessionCount ? layout.sessionCount : layout.sessions.size()));
  for (const auto& session : layout.sessions)
  {
    std::vector<uint8_t> head(15, 0);
    head[1] = static_cast<uint8_t>(session.size());
    file.insert(file.end(), head.begin(), head.end());
    for (const STrackLayout& t : session)
      PutTrack(file, layout, t);
    // The byte dropped is the block's zero padding, and a session record also begins with a zero,
    // so the two can share one byte.
    if (layout.version <= 4)
      file.pop_back(); // the next session record starts on the last byte of this one
  }
  Put32(file, 0x80000000u | layout.version);
  // Counts the offset word that is about to be written, because above version 5 the offset is a
  // distance back from the end of the file. Up to version 5 it is the header's position from the
  // start.
  const size_t total = file.size() + 4;
  Put32(file, layout.footerOffset ? layout.footerOffset
                                : static_cast<uint32_t>(layout.version > 5 ? total - headerPos : headerPos));
  return file;
}

TEST(DiscCdi, VersionsReadTheSameDisc)
{
  for (uint32_t version : {4u, 5u, 6u})
  {
    // The flag changes the bytes for version 4 only; versions 5 and 6 must give the same result
    // whether it is set or not.
    for (bool negative : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "version " << version << " negative 0x4c " << negative);
      SCdiLayout layout;
      layout.version = version;
      layout.negativeAt4c = negative;
      CMemoryFiles files;
      files.Add(u"/d/disc.cdi", BuildCdi(layout));
      CLogCapture log;
      SCdImageDesc desc;
      ASSERT_TRUE(Disc_ParseCdi(desc, u"/d/disc.cdi", files.Hooks())) << log.Text();
      ASSERT_EQ(desc.sessions.size(), 2u);
      EXPECT_EQ(desc.sessions[0].firstTrack, 1);
      EXPECT_EQ(desc.sessions[0].lastTrack, 1);
      EXPECT_EQ(desc.sessions[1].firstTrack, 2);
      EXPECT_EQ(desc.sessions[1].lastTrack, 2);
      ASSERT_EQ(desc.tracks.size(), 2u);
      const SCdTrack& a = desc.tracks[0];
      EXPECT_EQ(a.start, 150); // index 0 of 150 sectors is stepped over
      EXPECT_EQ(a.length, 150);
      EXPECT_EQ(a.fileOffset, 150u * 2352);
      EXPECT_EQ(a.sectorSize, 2352);
      EXPECT_EQ(a.kind, 1);
      EXPECT_EQ(a.session, 0);
      const SCdTrack& b = desc.tracks[1];
      EXPECT_EQ(b.number, 2);
      EXPECT_EQ(b.start, 11700);
      EXPECT_EQ(b.length, 20);
      // The pregap is left out of track 1's range but is still stored, so track 2 begins after all
      // 300 sectors and not after 150.
      EXPECT_EQ(b.fileOffset, 300u * 2352);
      EXPECT_EQ(b.sectorSize, 2448);
      EXPECT_EQ(b.session, 1);
      EXPECT_EQ(b.dataFile, 0);
      EXPECT_EQ(desc.dataFiles.size(), 1u);
    }
  }
}

TEST(DiscCdi, DataTrackOf2336Bytes)
{
  SCdiLayout layout;
  layout.sessions = {{{0, 10, 0, 1}}};
  CMemoryFiles files;
  files.Add(u"/d/disc.cdi", BuildCdi(layout));
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCdi(desc, u"/d/disc.cdi", files.Hooks()));
  EXPECT_EQ(desc.tracks[0].kind, 0);
  EXPECT_EQ(desc.tracks[0].sectorSize, 2336);
}

struct SBadCase
{
  const char* name;
  // Plain function pointers, so the lambdas in the table must not capture anything.
  void (*spoilLayout)(SCdiLayout&);
  void (*spoilFile)(std::vector<uint8_t>&); // after building; may be null
  const char* logged;                        // null: any logged reason
};

// Cases that add or remove bytes at the front use version 6, whose offset counts from the end and
// so still finds the header. The 32 zeros in "no session" lift a 9-byte file over the minimum
// size, so that the session check is what fails. "Header cut short" uses version 5, whose offset
// from the start stays right when 32 bytes vanish just before the footer. The disc limit is tested
// from both sides: 449999 + 2 ends at 450001, one past 450000.
const SBadCase kBadCases[] = {
    {"version 6 track of another type", [](SCdiLayout& s) { s.trackType = 0x0099; }, nullptr,
     "Bad type in CDI track header: 0099"},
    {"negative index count", [](SCdiLayout& s) { s.indexCount = -1; }, nullptr, "Bad index count"},
    {"extra data in the track header", [](SCdiLayout& s) { s.extraCount = 1; }, nullptr,
     "Unsupported data in CDI track header"},
    {"unknown sector size code", [](SCdiLayout& s) { s.sessions = {{{0, 10, 0, 3}}}; }, nullptr,
     "Unsupported track mode in CDI"},
    {"pregap longer than the track", [](SCdiLayout& s) { s.sessions = {{{0, 10, 20, 2}}}; }, nullptr, "out of range"},
    {"track past 450000 sectors", [](SCdiLayout& s) { s.sessions = {{{450001, 1, 0, 2}}}; }, nullptr, "out of range"},
    {"track starting inside the disc and ending past it", [](SCdiLayout& s) { s.sessions = {{{449999, 2, 0, 2}}}; },
     nullptr, "out of range"},
    {"no session", [](SCdiLayout& s) { s.sessions = {}; },
     [](std::vector<uint8_t>& f) { f.insert(f.begin(), 32, uint8_t{0}); }, "no session"},
    {"header offset past the file", [](SCdiLayout& s) { s.footerOffset = 0xFFFFFFFFu; }, nullptr, "Bad header offset"},
    {"track longer than the data before the header", [](SCdiLayout&) {},
     [](std::vector<uint8_t>& f) { f.erase(f.begin(), f.begin() + 2352); }, "beyond footer"},
    {"header cut short", [](SCdiLayout& s) { s.version = 5; },
     [](std::vector<uint8_t>& f) { f.erase(f.end() - 40, f.end() - 8); }, nullptr},
    {"file of 24 bytes", [](SCdiLayout&) {}, [](std::vector<uint8_t>& f) { f.resize(24); }, "too small"},
};

TEST(DiscCdi, DamagedImagesFail)
{
  for (const SBadCase& c : kBadCases)
  {
    SCOPED_TRACE(c.name);
    SCdiLayout layout;
    c.spoilLayout(layout);
    std::vector<uint8_t> file = BuildCdi(layout);
    if (c.spoilFile)
      c.spoilFile(file);
    CMemoryFiles files;
    files.Add(u"/d/disc.cdi", file);
    CLogCapture log;
    SCdImageDesc desc;
    EXPECT_FALSE(Disc_ParseCdi(desc, u"/d/disc.cdi", files.Hooks()));
    if (c.logged)
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    else
      EXPECT_FALSE(log.Text().empty());
  }
}

TEST(DiscCdi, DescriptionTakesCdiInAnyCase)
{
  CMemoryFiles files;
  // Stored under the same spelling that is asked for, so the test depends on how the extension is
  // matched and not on how files are looked up.
  files.Add(u"/d/disc.CdI", BuildCdi(SCdiLayout{}));
  SCdImageDesc desc;
  EXPECT_TRUE(Disc_ParseDescription(desc, u"/d/disc.CdI", files.Hooks()));
  EXPECT_EQ(desc.tracks.size(), 2u);
}

} // namespace
