/*
 * Tests how subchannel data is generated and how a disc gets its identifier. The first part
 * decodes generated Q frames and checks the tables and lead-outs filled into a description. The
 * second passes a fake read function to Disc_ComputeId, so track choice, byte span, trimming and
 * hashing can be checked without a disc. The last tests run the two real read functions, one over
 * a file and one over an image whose sectors hold their own number, to see where reading starts
 * and stops.
 */
#include "host/discs/disc_id.h"
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"
#include "host/media/host_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Q frames checked against Python's binascii.crc_hqx (inverted, high byte first).
TEST(DiscSubchannel, QFrames)
{
  struct Case
  {
    const char* name;
    int track, index;
    uint32_t relative, absolute;
    uint8_t q[12];
  };
  // Times are BCD minute, second, frame. Relative 4578 is 4500 + 75 + 3, so 01 01 03; absolute
  // 450000 is minute 100, which two BCD digits cannot hold, so it is stored as 0x64.
  const Case kCases[] = {
      {"track 1 at 150", 1, 1, 0, 150, {0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0x5A, 0x28}},
      {"minute 100 is binary", 2, 1, 4578, 450000, {0x01, 0x02, 0x01, 0x01, 0x01, 0x03, 0, 0x64, 0, 0, 0x45, 0xB6}},
      {"track 100 is binary", 100, 1, 0, 150, {0x01, 0x64, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0xD5, 0xC1}},
      {"BCD track and index", 12, 2, 750, 165, {0x01, 0x12, 0x02, 0, 0x10, 0, 0, 0, 0x02, 0x15, 0xB4, 0xF7}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    for (bool pause : {false, true})
    {
      uint8_t out[96];
      // A byte the builder skips keeps 0xAA, and 0xAA & 0xBF is neither 0x80 nor 0, so the check
      // below catches it.
      std::memset(out, 0xAA, sizeof out);
      Cd_BuildSubchannel(out, c.track, c.index, c.relative, c.absolute, pause);
      uint8_t q[12] = {};
      // Each output byte carries one Q bit at 0x40, high bit first: byte 0 gives bit 7 of q[0],
      // byte 15 gives bit 0 of q[1]. Q must be the same with and without pause.
      for (int bit = 0; bit < 96; ++bit)
      {
        if (out[bit] & 0x40)
          q[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        ASSERT_EQ(out[bit] & 0xBF, pause ? 0x80 : 0) << bit; // P as asked, R..W zero
      }
      EXPECT_EQ(0, std::memcmp(q, c.q, 12));
    }
  }
}

TEST(DiscSubchannel, CompleteDescriptionMarksPauseAndFillsLeadOuts)
{
  CMemoryFiles files;
  files.AddText(u"/d/disc.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                                "INDEX 00 00:00:10\nINDEX 01 00:00:13\nREM DIX_SUBCODE a.sub\n");
  files.AddSized(u"/d/a.bin", 20 * 2352);
  files.AddSized(u"/d/a.sub", 20 * 96);
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCue(desc, u"/d/disc.cue", files.Hooks()));
  ASSERT_EQ(desc.tracks.size(), 2u);
  EXPECT_EQ(desc.tracks[1].subchannel, nullptr); // its own subchannel file serves it
  const SCdTrack& a = desc.tracks[0];
  ASSERT_NE(a.subchannel, nullptr);
  ASSERT_EQ(a.subchannel->size(), size_t(a.length) * 96);
  uint8_t want[96];
  Cd_BuildSubchannel(want, 1, 1, 5, a.start + 5, false);
  EXPECT_EQ(0, std::memcmp(a.subchannel->data() + 5 * 96, want, 96));
  EXPECT_EQ(desc.sessions[0].leadOut, desc.tracks[1].start + desc.tracks[1].length);

  // Built by hand with a lead-out of -1, which must become 150 + 5 = 155. The pregap of 2 marks
  // the first two sectors counted from the track's start.
  SCdImageDesc paused;
  paused.sessions.push_back({1, 1, -1});
  SCdTrack t;
  t.number = 1;
  t.start = 150;
  t.length = 5;
  t.pregap = 2;
  paused.tracks.push_back(t);
  Disc_CompleteDescription(paused);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ((*paused.tracks[0].subchannel)[size_t(i) * 96] & 0x80, i < 2 ? 0x80 : 0) << i;
  EXPECT_EQ(paused.sessions[0].leadOut, 155);
}

// Read function over bytes handed in `user`, counting the calls and what it was asked.
struct SFakeRead
{
  std::vector<uint8_t> bytes;
  int32_t trackNumber = 0;
  int64_t trackBytes = 0;
};

// Delivers at most the smallest of the bytes held, the span and the limit, and records the latest
// request. If it is not called, trackNumber stays 0, which the failing cases rely on.
int64_t ReadFake(uint8_t* dst, const SCdTrack& track, int64_t, int64_t trackBytes, int64_t limit, void* user)
{
  auto& fake = *static_cast<SFakeRead*>(user);
  fake.trackNumber = track.number;
  fake.trackBytes = trackBytes;
  const int64_t n = std::min<int64_t>({int64_t(fake.bytes.size()), trackBytes, limit});
  if (n > 0)
    std::memcpy(dst, fake.bytes.data(), size_t(n));
  return n;
}

SCdTrack Track(int32_t number, int32_t start, int32_t length, int32_t session)
{
  SCdTrack t;
  t.number = number;
  t.start = start;
  t.length = length;
  t.session = session;
  t.sectorSize = 2352;
  return t;
}

// Builds the table bytes that the identifier must cover after the disc data: 12 per session and 20
// per track, low byte first. 1000 gives E8 03 00 00, and -1 gives four FF bytes. The track's
// length is not among them.
std::vector<uint8_t> Tables(const std::vector<SCdSession>& sessions, const std::vector<SCdTrack>& tracks)
{
  std::vector<uint8_t> out;
  auto put = [&](int32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  for (const SCdSession& s : sessions)
  {
    put(s.firstTrack);
    put(s.lastTrack);
    put(s.leadOut);
  }
  for (const SCdTrack& t : tracks)
  {
    put(t.start);
    put(t.number);
    put(t.sectorSize);
    put(t.session);
    put(t.kind);
  }
  return out;
}

TEST(DiscId, HashesTrimmedStartAndTables)
{
  // 3000 zero bytes, a marker, then zeros: leading zeros go (n - 1024 is past them), trailing zeros
  // go down to byte 2048.
  SFakeRead fake;
  fake.bytes.assign(6000, 0);
  fake.bytes[3000] = 0x5A;
  const std::vector<SCdSession> sessions = {{1, 1, 1000}};
  const std::vector<SCdTrack> tracks = {Track(1, 150, 850, 0)};
  uint64_t id = 0;
  int64_t total = 0;
  ASSERT_TRUE(Disc_ComputeId(id, total, ReadFake, &fake, sessions, tracks, 0x800000));
  // Of the 6000 bytes only the marker survives trimming, so the hash runs over 1 + 12 + 20 = 33
  // bytes.
  std::vector<uint8_t> kept = {0x5A};
  std::vector<uint8_t> tables = Tables(sessions, tracks);
  kept.insert(kept.end(), tables.begin(), tables.end());
  EXPECT_EQ(id, Host_HashFNV1a64(kept.data(), kept.size()));
  EXPECT_EQ(total, 850 * 2352);
  EXPECT_EQ(fake.trackBytes, 850 * 2352);
}

TEST(DiscId, TrackIsFoundByNumber)
{
  struct Case
  {
    const char* name;
    std::vector<SCdSession> sessions;
    std::vector<SCdTrack> tracks;
    bool ok;
    int32_t readTrack;
    int64_t span;
  };
  // The span reaches to the start of the next track in the list: 150 sectors in the first case,
  // although track 2 has length 100. Track 5 is last in its list, so its own length of 40 counts,
  // not the distance to 500.
  const Case kCases[] = {
      {"last session's first track", {{1, 1, 500}, {2, 3, 20000}},
       {Track(1, 150, 300, 0), Track(2, 11850, 100, 1), Track(3, 12000, 50, 1)}, true, 2, (12000 - 11850) * 2352},
      {"numbers that do not follow positions", {{5, 6, -1}}, {Track(6, 500, 10, 0), Track(5, 150, 40, 0)}, true, 5,
       40 * 2352},
      {"no track with that number", {{4, 4, -1}}, {Track(1, 150, 10, 0)}, false, 0, 0},
      {"first track 0", {{0, 1, -1}}, {Track(1, 150, 10, 0)}, false, 0, 0},
      {"no session", {}, {Track(1, 150, 10, 0)}, false, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SFakeRead fake;
    fake.bytes.assign(100, 1);
    uint64_t id = 0;
    int64_t total = 0;
    EXPECT_EQ(Disc_ComputeId(id, total, ReadFake, &fake, c.sessions, c.tracks, 0x800000), c.ok);
    EXPECT_EQ(fake.trackNumber, c.readTrack);
    if (c.ok)
    {
      EXPECT_EQ(fake.trackBytes, c.span);
    }
  }
}

TEST(DiscId, NothingReadFails)
{
  // The track exists but the fake holds no bytes, so the failure comes from the read alone.
  SFakeRead fake;
  uint64_t id = 0;
  int64_t total = 0;
  EXPECT_FALSE(Disc_ComputeId(id, total, ReadFake, &fake, {{1, 1, -1}}, {Track(1, 150, 10, 0)}, 0x800000));
}

TEST(DiscId, ReadFromDescStartsOneSectorEarly)
{
  CScratchDir dir;
  // Sectors are filled with 1 to 5, so a first byte of 0 in the result means that nothing was
  // written.
  std::vector<uint8_t> bytes(5 * 2352);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i / 2352 + 1);
  dir.Write("a.bin", bytes);
  auto file = std::make_shared<CZorvaneFile>();
  ASSERT_TRUE(file->Open(dir.Folder() + u"a.bin", CZorvaneFile::kModeRead));
  SCdImageDesc desc;
  desc.dataFiles.push_back(file);
  struct Case
  {
    const char* name;
    int32_t dataFile;
    uint64_t fileOffset;
    int64_t trackBytes, limit;
    int64_t want;
    uint8_t firstByte;
  };
  // Reading starts one sector before fileOffset, but not below 0. Offset 4 * 2352 starts in the
  // sector filled with 4, and only two sectors remain, whatever the span asks for.
  const Case kCases[] = {
      {"one sector early", 0, 2 * 2352, 2 * 2352, 0x800000, 2 * 2352, 2},
      {"never before the file", 0, 0, 2352, 0x800000, 2352, 1},
      {"cut at the limit", 0, 2352, 4 * 2352, 100, 100, 1},
      {"cut at the file's end", 0, 4 * 2352, 9 * 2352, 0x800000, 2 * 2352, 4},
      {"no bytes wanted", 0, 0, 0, 0x800000, 0, 0},
      {"negative length", 0, 0, -1, 0x800000, 0, 0},
      {"negative limit", 0, 0, 2352, -1, 0, 0},
      {"no data file", -1, 0, 2352, 0x800000, 0, 0},
      {"data file out of the list", 1, 0, 2352, 0x800000, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SCdTrack track;
    track.dataFile = c.dataFile;
    track.fileOffset = c.fileOffset;
    std::vector<uint8_t> dst(10 * 2352, 0);
    EXPECT_EQ(Disc_ReadTrackFromDesc(dst.data(), track, 2352, c.trackBytes, c.limit, &desc), c.want);
    EXPECT_EQ(dst[0], c.firstByte);
    // The cases share one open file, so a read must leave its position where it was.
    EXPECT_EQ(file->Tell(), 0u);
  }
}


// An image whose every sector is filled with its own number, for the drive read function.
class CNumberedImage : public CZorvaneCDImageBase
{
public:
  void GetSessionTracks(int*, int*, uint32_t) override {}
  void GetSessionLeadOutMSF(int*, int*, int*, uint32_t) override {}
  void GetTrackStartMSF(int*, int*, int*, uint32_t) override {}
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  // Accepts any sector without clamping, so staying at or above sector 0 is up to the read
  // function under test.
  bool Seek(uint32_t sector) override
  {
    m_position = sector;
    return true;
  }
  uint32_t GetPosition() override { return m_position; }
  // Only the low byte of the position is stored, which is enough for the sectors below 256 used
  // here. The next call overwrites the buffer.
  const uint8_t* GetSectorData() override
  {
    m_sector.assign(kCdMainBytes, static_cast<uint8_t>(m_position));
    return m_sector.data();
  }
  const uint8_t* GetSubchannelData() override { return nullptr; }

private:
  uint32_t m_position = 0;
  std::vector<uint8_t> m_sector;
};

TEST(DiscId, ReadFromDriveStartsSixSectorsEarlyAndPutsThePositionBack)
{
  struct Case
  {
    const char* name;
    int32_t start, length, sectorSize;
    int64_t trackBytes, limit, want;
    uint8_t firstSector;
  };
  // Start 20 minus 6 gives 14, and the count is one sector less than the length. In the 2448 case
  // the count is 2 * 2448 = 4896, but 2352 bytes are copied per sector, so it takes 2352 + 2352 +
  // 192 bytes from sectors 14, 15 and 16.
  const Case kCases[] = {
      {"six sectors early, one sector short", 20, 10, 2352, 1 << 20, 1 << 20, 9 * 2352, 14},
      {"never before sector 0", 2, 3, 2352, 1 << 20, 1 << 20, 2 * 2352, 0},
      {"cut at the limit", 20, 10, 2352, 1 << 20, 3000, 3000, 14},
      {"2448-byte tracks copy 2352 bytes a sector", 20, 3, 2448, 1 << 20, 1 << 20, 3 * 2448 - 2448, 14},
      {"nothing to read", 20, 1, 2352, 1 << 20, 1 << 20, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CNumberedImage image;
    image.Seek(77);
    SCdTrack track = Track(1, c.start, c.length, 0);
    track.sectorSize = c.sectorSize;
    std::vector<uint8_t> dst(1 << 20, 0xEE);
    EXPECT_EQ(Disc_ReadTrackFromDrive(dst.data(), track, c.sectorSize, c.trackBytes, c.limit, &image), c.want);
    EXPECT_EQ(image.GetPosition(), 77u);
    if (c.want > 0)
    {
      EXPECT_EQ(dst[0], c.firstSector);
      // The last byte tells which sector ended the copy: 9 * 2352 bytes from sector 14 end in 14 +
      // 8 = 22. The byte after it must keep its 0xEE fill.
      EXPECT_EQ(dst[size_t(c.want) - 1], c.firstSector + (c.want - 1) / std::min(c.sectorSize, 2352));
      EXPECT_EQ(dst[size_t(c.want)], 0xEE);
    }
  }
}

} // namespace
