// The .zorvimg writer and reader: round trips of the outside-tool discs, header bytes written out
// by hand from the format table, the entries of zero, pattern and raw sectors, refused files, and
// what a stopped, failed or blocked rip leaves behind.
#include "host/discs/disc_generic.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_rip_writer.h"
#include "host/discs/disc_zorvimg.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path kFixtures = ZORV_DISC_FIXTURES;

// A one-session disc held in memory: track starts, sector bytes by number (zero where unset), and
// a subchannel that names the sectors that hold bytes. Seek can raise a stop flag at a chosen sector.
class CMemoryDisc : public CZorvaneCDImageBase
{
public:
  std::vector<uint32_t> starts{150};
  uint32_t leadOut = 160;
  std::vector<std::vector<uint8_t>> sectors; // index = sector number
  std::vector<std::vector<uint8_t>> subchannel; // index = sector number; empty: the sector's number
  std::atomic<bool>* stopAt = nullptr;
  uint32_t stopSector = 0;

  uint32_t GetTrackSectorSize(uint32_t) override { return kCdMainBytes; }
  uint32_t GetTrackCount() override { return static_cast<uint32_t>(starts.size()); }
  uint32_t GetSessionCount() override { return 1; }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t) override
  {
    *first = 1;
    *last = static_cast<int>(starts.size());
  }
  void GetSessionLeadOutMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(leadOut, m, s, f); }
  void GetTrackStartMSF(int* m, int* s, int* f, uint32_t t) override { Cd_LbaToMsf(starts[t], m, s, f); }
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  bool Seek(uint32_t x) override
  {
    if (stopAt != nullptr && x == stopSector)
      stopAt->store(true);
    m_pos = std::min(x, leadOut - 1);
    return x < leadOut;
  }
  uint32_t GetPosition() override { return m_pos; }
  const uint8_t* GetSectorData() override
  {
    std::memset(m_main, 0, sizeof m_main);
    if (m_pos < sectors.size() && !sectors[m_pos].empty())
      std::memcpy(m_main, sectors[m_pos].data(), kCdMainBytes);
    return m_main;
  }
  const uint8_t* GetSubchannelData() override
  {
    std::memset(m_sub, 0, sizeof m_sub);
    if (m_pos < subchannel.size() && !subchannel[m_pos].empty())
      std::memcpy(m_sub, subchannel[m_pos].data(), kCdSubBytes);
    else if (m_pos < sectors.size() && !sectors[m_pos].empty())
      std::memcpy(m_sub, &m_pos, sizeof m_pos);
    return m_sub;
  }

private:
  uint32_t m_pos = 0;
  uint8_t m_main[kCdMainBytes] = {};
  uint8_t m_sub[kCdSubBytes] = {};
};

std::vector<uint8_t> Filled(uint8_t value)
{
  return std::vector<uint8_t>(kCdMainBytes, value);
}

std::vector<uint8_t> Noise(uint32_t seed)
{
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(kCdMainBytes);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

EDiscRipResult Rip(CZorvaneCDImageBase& source, const std::u16string& out, SDiscRipOptions options, uint64_t id = 0x1234)
{
  SDiscRipProgress progress;
  std::atomic<bool> stop{false};
  return DiscRip_WriteImage(source, id, out, options, progress, stop);
}

template <typename T>
T ReadAt(const std::vector<uint8_t>& file, size_t offset)
{
  T value{};
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

void ExpectSameDisc(CZorvaneCDImageBase& want, CZorvaneCDImageBase& got, uint32_t sectors, bool subchannel)
{
  ASSERT_EQ(got.GetSessionCount(), want.GetSessionCount());
  ASSERT_EQ(got.GetTrackCount(), want.GetTrackCount());
  for (uint32_t t = 0; t < want.GetTrackCount(); ++t)
  {
    int a[3], b[3];
    want.GetTrackStartMSF(&a[0], &a[1], &a[2], t);
    got.GetTrackStartMSF(&b[0], &b[1], &b[2], t);
    EXPECT_EQ(Cd_MsfToLba(a[0], a[1], a[2]), Cd_MsfToLba(b[0], b[1], b[2])) << t;
    EXPECT_EQ(got.GetTrackSectorSize(t), want.GetTrackSectorSize(t));
  }
  for (uint32_t x = 0; x < sectors; ++x)
  {
    SCOPED_TRACE(x);
    want.Seek(x);
    got.Seek(x);
    ASSERT_EQ(std::memcmp(got.GetSectorData(), want.GetSectorData(), kCdMainBytes), 0);
    if (subchannel)
    {
      ASSERT_EQ(std::memcmp(got.GetSubchannelData(), want.GetSubchannelData(), kCdSubBytes), 0);
    }
  }
}

TEST(ZorvImg, FixturesRoundTripSectorForSector)
{
  if (!fs::exists(kFixtures / "mixed.cue"))
    GTEST_SKIP() << "fixture tools missing";
  CScratchDir dir;
  int n = 0;
  for (const char* name : {"mixed.cue", "multi.cue", "twosession.cue", "cdg.cue", "dix.cue", "mixed_v6.cdi"})
  {
    for (SDiscRipOptions options : {SDiscRipOptions{true, false}, SDiscRipOptions{true, true},
                                    SDiscRipOptions{false, false}, SDiscRipOptions{false, true}})
    {
      SCOPED_TRACE(testing::Message() << name << " subchannel " << options.keepSubchannel << " survey "
                                      << options.compPrePass);
      SCdImageDesc desc;
      ASSERT_TRUE(Disc_ParseDescription(desc, U16((kFixtures / name).string())));
      uint64_t id = 0;
      int64_t total = 0;
      ASSERT_TRUE(Disc_ComputeId(id, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage));
      CZorvaneCDImageGeneric source(desc);
      const std::u16string out = dir.Folder() + U16("rip" + std::to_string(n++) + ".zorvimg");
      ASSERT_EQ(Rip(source, out, options, id), EDiscRipResult::kDone);
      std::shared_ptr<CZorvaneCDImageBase> image;
      uint64_t openedId = 0;
      ASSERT_TRUE(Disc_OpenImage(image, &openedId, out.c_str()));
      EXPECT_EQ(openedId, id);
      ExpectSameDisc(source, *image, source.GetSectorCount(), options.keepSubchannel);
      if (!options.keepSubchannel) // P and Q made from the track table: track and time of a sector
      {
        const SCdTrack& t = desc.tracks.back();
        uint8_t want[kCdSubBytes];
        Cd_BuildSubchannel(want, static_cast<int>(desc.tracks.size()), t.session + 1, 3,
                           static_cast<uint32_t>(t.start + 3), false);
        image->Seek(static_cast<uint32_t>(t.start + 3));
        EXPECT_EQ(std::memcmp(image->GetSubchannelData(), want, kCdSubBytes), 0);
      }
    }
  }
}

TEST(ZorvImg, HeaderAndTablesAreTheBytesOfTheFormat)
{
  CMemoryDisc disc; // one track at 150, lead-out 160
  disc.sectors.resize(160);
  disc.sectors[150] = Filled(0x11);
  CScratchDir dir;
  const std::u16string out = dir.Folder() + u"h.zorvimg";
  ASSERT_EQ(Rip(disc, out, {true, false}, 0x0102030405060708ull), EDiscRipResult::kDone);
  const std::vector<uint8_t> file = ReadDiskFile(dir.Path() / "h.zorvimg");
  const std::vector<uint8_t> want = {
      0x35, 0x71, 0x17, 0xD7, 0x7C, 0xF4, 0x19, 0x58, // magic
      1, 0, 0, 0,                                     // version
      1, 0, 0, 0,                                     // sessions
      1, 0, 0, 0,                                     // tracks
      80, 0, 0, 0,                                    // session table
      124, 0, 0, 0,                                   // sector table: 80 + 16 + 28
      1, 0, 0, 0,                                     // format marker
      0x90, 0x09, 0, 0,                               // 2448 bytes stored
      3, 0, 0, 0,                                     // flags: subchannel, always
      0xFE, 0x1A, 0, 0, 0, 0, 0, 0,                   // 160 + 6750 = 6910 sectors
      8, 7, 6, 5, 4, 3, 2, 1,                         // disc id
      0, 0, 0, 0, 0, 0, 0, 0,                         // no patterns
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // reserved
      1, 0, 0, 0, 1, 0, 0, 0, 160, 0, 0, 0, 0, 0, 0, 0, // session: tracks 1-1, lead-out 160
      0, 0, 0, 0, 0x30, 0x09, 96, 0, 150, 0, 0, 0,      // track: session 0, 2352, 96, start 150
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // reserved, pregap 0, reserved
  };
  ASSERT_GE(file.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(file[i], want[i]) << "byte " << i;
  // Sectors below 150 and past 150 are zero (no bytes); 150 is a deflate stream.
  const size_t table = 124;
  EXPECT_EQ(ReadAt<uint16_t>(file, table + 2 * 149), kZorvImgEntryZero);
  const uint16_t first = ReadAt<uint16_t>(file, table + 2 * 150);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 0x8000);
  EXPECT_EQ(ReadAt<uint16_t>(file, table + 2 * 6909), kZorvImgEntryZero) << "past the lead-out: zero, not the last sector";
  EXPECT_EQ(file.size(), table + 2 * 6910 + first);
}

// A drive's Q marks a pregap with index 0; the rip stores its length in the next track's record,
// and a file without subchannel then gives those sectors the pause bit.
TEST(ZorvImg, PregapMarkedInQIsKeptInTheTrackTable)
{
  CMemoryDisc disc;
  disc.starts = {150, 200};
  disc.leadOut = 260;
  disc.sectors.resize(260);
  disc.subchannel.resize(260);
  for (uint32_t x = 150; x < 260; ++x)
  {
    disc.sectors[x] = Filled(static_cast<uint8_t>(x));
    const bool second = x >= 200;
    const bool pregap = x >= 190 && x < 200;
    const uint32_t start = second ? 200 : pregap ? 200 : 150;
    disc.subchannel[x].resize(kCdSubBytes);
    Cd_BuildSubchannel(disc.subchannel[x].data(), second || pregap ? 2 : 1, pregap ? 0 : 1,
                       pregap ? start - x : x - start, x, pregap);
  }
  CScratchDir dir;
  const std::u16string out = dir.Folder() + u"gap.zorvimg";
  ASSERT_EQ(Rip(disc, out, {false, false}), EDiscRipResult::kDone);
  const std::vector<uint8_t> file = ReadDiskFile(dir.Path() / "gap.zorvimg");
  EXPECT_EQ(ReadAt<uint32_t>(file, 80 + 16 + 16), 0u) << "track 1 has no pregap";
  EXPECT_EQ(ReadAt<uint32_t>(file, 80 + 16 + 28 + 16), 10u) << "track 2's pregap";
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(out);
  ASSERT_TRUE(image);
  for (uint32_t x : {189u, 190u, 199u, 200u})
  {
    image->Seek(x);
    EXPECT_EQ((image->GetSubchannelData()[0] & 0x80) != 0, x >= 190 && x < 200) << x;
  }
}

TEST(ZorvImg, PatternsAndZeroSectorsCostNoSectorBytes)
{
  struct SCase
  {
    const char* name;
    bool noise;      // incompressible patterns: the block is stored raw
    bool subchannel; // then a pattern entry is followed by its sector's subchannel
  };
  for (const SCase c : {SCase{"patterns that pack", false, false}, SCase{"patterns stored raw", true, false},
                        SCase{"patterns with their sectors' subchannel", false, true}})
  {
    SCOPED_TRACE(c.name);
    CMemoryDisc disc;
    disc.leadOut = 150 + 120;
    disc.sectors.resize(disc.leadOut);
    // Four sectors repeated 40, 30, 20 and 15 times become patterns 0 to 3; one repeated 5 times does not.
    const int repeats[] = {40, 30, 20, 15, 5};
    uint32_t x = 150;
    for (int p = 0; p < 5; ++p)
      for (int r = 0; r < repeats[p]; ++r)
        disc.sectors[x++] = c.noise ? Noise(static_cast<uint32_t>(p + 1)) : Filled(static_cast<uint8_t>(p + 1));
    disc.sectors[x - 1].clear(); // an all-zero sector inside the track
    CScratchDir dir;
    const std::u16string out = dir.Folder() + u"p.zorvimg";
    ASSERT_EQ(Rip(disc, out, {c.subchannel, true}), EDiscRipResult::kDone);
    const std::vector<uint8_t> file = ReadDiskFile(dir.Path() / "p.zorvimg");
    const uint64_t count = ReadAt<uint64_t>(file, 40);
    const size_t table = ReadAt<uint32_t>(file, 24);
    EXPECT_EQ(ReadAt<uint32_t>(file, 56), 4u) << "pattern count";
    const uint32_t packed = ReadAt<uint32_t>(file, 60);
    EXPECT_EQ(packed == 0, c.noise);
    // Without subchannel a pattern sector stores nothing; with it, the low 7 bits give its stream.
    const uint16_t mask = c.subchannel ? 0xFF80 : 0xFFFF;
    EXPECT_EQ(ReadAt<uint16_t>(file, table + 2 * 150) & mask, 0x8000) << "pattern 0";
    EXPECT_EQ(ReadAt<uint16_t>(file, table + 2 * (150 + 40 + 30 + 20)) & mask, 0x8180) << "pattern 3";
    EXPECT_EQ(ReadAt<uint16_t>(file, table + 2 * (x - 1)), kZorvImgEntryZero);
    const uint16_t unshared = ReadAt<uint16_t>(file, table + 2 * (x - 2));
    EXPECT_LT(unshared, 0x8000) << "a sector repeated 5 times is stored itself";
    // The block sits between the table and the records; the records are the unshared sectors only.
    const size_t block = packed != 0 ? packed : 4 * kCdMainBytes;
    size_t records = 0;
    for (uint64_t s = 0; s < count; ++s)
    {
      const uint16_t e = ReadAt<uint16_t>(file, table + 2 * s);
      if (e != kZorvImgEntryZero && (e & 0x8000) == 0)
        records += e == 0 ? (c.subchannel ? 2448 : kCdMainBytes) : e;
      else if (e != kZorvImgEntryZero && c.subchannel)
        records += (e & 127) == 0 ? kCdSubBytes : (e & 127u);
    }
    EXPECT_EQ(file.size(), table + 2 * count + block + records);
    std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(out);
    ASSERT_TRUE(image);
    ExpectSameDisc(disc, *image, disc.leadOut, c.subchannel);
  }
}

// A good small file and the ways a file can lie; each must be refused before it sizes anything.
TEST(ZorvImg, FilesThatLieAreRefused)
{
  CMemoryDisc disc;
  disc.sectors.resize(160);
  for (uint32_t x = 150; x < 160; ++x)
    disc.sectors[x] = Filled(static_cast<uint8_t>(x % 3 + 1));
  CScratchDir dir;
  ASSERT_EQ(Rip(disc, dir.Folder() + u"good.zorvimg", {true, false}), EDiscRipResult::kDone);
  const std::vector<uint8_t> good = ReadDiskFile(dir.Path() / "good.zorvimg");
  struct SCase
  {
    const char* name;
    size_t offset;
    uint64_t value; // written as 4 bytes, or as 8 when it does not fit in 4
    bool probes;    // the header alone is fine; the full read refuses
  };
  const SCase cases[] = {
      {"magic", 0, 0x12345678, false},
      {"version 2", 8, 2, false},
      {"no session", 12, 0, false},
      {"100 sessions", 12, 100, false},
      {"100 tracks", 16, 100, false},
      {"session table elsewhere", 20, 81, false},
      {"sector table off by one", 24, 125, false},
      {"format marker 0", 28, 0, false},
      {"2352 stored with the subchannel flag", 32, 2352, false},
      {"flags without bit 1", 36, 1, false},
      {"1,000,001 sectors", 40, 1000001, false},
      {"251 patterns", 56, 251, false},
      {"a track in session 1 of 1", 80 + 16, 1, true},
      {"one pattern that is not in the file", 56, 1, true},
      {"a packed pattern block larger than the file", 56, 0xFFFFFFF000000001ull, true},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, c.value > UINT32_MAX ? 8 : 4);
    const std::string name = std::string("bad") + std::to_string(&c - cases) + ".zorvimg";
    dir.Write(name, bad);
    CLogCapture log;
    uint64_t id = 0, size = 0;
    EXPECT_EQ(Disc_ProbeZorvImg(id, size, dir.Folder() + U16(name)), c.probes);
    EXPECT_FALSE(Disc_OpenZorvImg(dir.Folder() + U16(name)));
    EXPECT_NE(log.Text().find("Refused disc image"), std::string::npos) << log.Text();
  }
  // A file that is only its header holds no disc.
  dir.Write("header.zorvimg", std::vector<uint8_t>(good.begin(), good.begin() + 80));
  uint64_t headerId = 0, headerSize = 0;
  EXPECT_FALSE(Disc_ProbeZorvImg(headerId, headerSize, dir.Folder() + u"header.zorvimg"));
  // The right bytes under another extension are not probed (a .cue that is really a .zorvimg).
  dir.Write("fake.cue", good);
  uint64_t id = 0, size = 0;
  EXPECT_FALSE(Disc_ProbeZorvImg(id, size, dir.Folder() + u"fake.cue"));
  std::shared_ptr<CZorvaneCDImageBase> image;
  EXPECT_FALSE(Disc_OpenImage(image, &id, (dir.Folder() + u"fake.cue").c_str()));
  dir.Write("upper.ZORVIMG", good);
  EXPECT_TRUE(Disc_ProbeZorvImg(id, size, dir.Folder() + u"upper.ZORVIMG"));
  EXPECT_EQ(size, good.size());
}

TEST(ZorvImg, CutFilesAndBadEntriesReadAsZeros)
{
  CMemoryDisc disc;
  disc.sectors.resize(160);
  for (uint32_t x = 150; x < 160; ++x)
    disc.sectors[x] = Noise(x);
  CScratchDir dir;
  ASSERT_EQ(Rip(disc, dir.Folder() + u"good.zorvimg", {true, false}), EDiscRipResult::kDone);
  std::vector<uint8_t> file = ReadDiskFile(dir.Path() / "good.zorvimg");
  const size_t table = ReadAt<uint32_t>(file, 24);
  std::vector<uint8_t> cut(file.begin(), file.end() - 3000); // the last sector's record and more
  dir.Write("cut.zorvimg", cut);
  std::vector<uint8_t> badPattern = file;
  const uint16_t pattern9 = 0x8000 + 9 * 128;
  std::memcpy(badPattern.data() + table + 2 * 152, &pattern9, 2);
  dir.Write("pattern.zorvimg", badPattern);
  std::vector<uint8_t> badStream = file;
  const uint16_t oneByte = 1;
  std::memcpy(badStream.data() + table + 2 * 150, &oneByte, 2);
  dir.Write("stream.zorvimg", badStream);
  const std::vector<uint8_t> zeros(kCdMainBytes + kCdSubBytes, 0);
  struct SCase
  {
    const char* file;
    uint32_t sector;
  };
  for (const SCase c : {SCase{"cut.zorvimg", 159}, SCase{"pattern.zorvimg", 152}, SCase{"stream.zorvimg", 150}})
  {
    SCOPED_TRACE(c.file);
    std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(dir.Folder() + U16(c.file));
    ASSERT_TRUE(image);
    image->Seek(c.sector);
    EXPECT_EQ(std::memcmp(image->GetSectorData(), zeros.data(), kCdMainBytes), 0);
    EXPECT_EQ(std::memcmp(image->GetSubchannelData(), zeros.data(), kCdSubBytes), 0);
  }
}

TEST(ZorvImg, StoppedFailedAndBlockedRipsLeaveNothingBehind)
{
  CMemoryDisc disc;
  disc.sectors.resize(160);
  disc.sectors[155] = Filled(7);
  CScratchDir dir;
  // An existing output is never touched.
  dir.Write("there.zorvimg", std::string("keep me"));
  EXPECT_EQ(Rip(disc, dir.Folder() + u"there.zorvimg", {true, false}), EDiscRipResult::kExists);
  EXPECT_EQ(ReadDiskFile(dir.Path() / "there.zorvimg"), Bytes("keep me"));
  EXPECT_FALSE(fs::exists(dir.Path() / "there.zorvimg.part"));
  // A stop during the survey, and one during the write pass.
  for (bool survey : {true, false})
  {
    SCOPED_TRACE(survey ? "survey" : "write pass");
    std::atomic<bool> stop{false};
    disc.stopAt = &stop;
    disc.stopSector = 100;
    SDiscRipProgress progress;
    EXPECT_EQ(DiscRip_WriteImage(disc, 0, dir.Folder() + u"stopped.zorvimg", {true, survey}, progress, stop),
              EDiscRipResult::kStopped);
    EXPECT_FALSE(fs::exists(dir.Path() / "stopped.zorvimg"));
    EXPECT_FALSE(fs::exists(dir.Path() / "stopped.zorvimg.part"));
    EXPECT_EQ(progress.processed.load(), 101u);
    disc.stopAt = nullptr;
  }
  // A full disk: every write past the buffer fails.
  if (fs::exists("/dev/full"))
  {
    fs::create_symlink("/dev/full", dir.Path() / "full.zorvimg.part");
    EXPECT_EQ(Rip(disc, dir.Folder() + u"full.zorvimg", {true, false}), EDiscRipResult::kWriteFailed);
    EXPECT_FALSE(fs::exists(dir.Path() / "full.zorvimg"));
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "full.zorvimg.part"));
  }
  // A folder that is not there.
  EXPECT_EQ(Rip(disc, dir.Folder() + u"no/such/x.zorvimg", {true, false}), EDiscRipResult::kWriteFailed);
}

} // namespace
