// Physical drives through fake drives of the platform's test support: the full table of contents,
// the command blocks, opening with each failure, one raw read per sector at device address
// sector - 150, the drive list kept for the whole process, "*VirtualDisc_SystemPath" and a rip from
// a drive. Its own program: the drive list is read once per process, so the fake drives are
// attached before any test runs.
#include "host/discs/disc_cache.h"
#include "host/discs/disc_generic.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_physical.h"
#include "host/discs/disc_rip_writer.h"
#include "host/discs/disc_zorvimg.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{

namespace fs = std::filesystem;

// One entry of the table of contents before it is packed. Points A0 and A1 carry the first and
// last track number of the session, A2 its lead-out, and a plain number the start of that track.
struct STocEntry
{
  uint8_t session;
  uint8_t point;
  uint32_t value; // PMIN:PSEC:PFRAME as a sector, or the track number for A0/A1
};

// Packs the entries the way a drive returns them: a 4-byte header, then 11 bytes an entry.
// extraLength makes the header claim more data than follows, to test a reader that must not
// believe it.
std::vector<uint8_t> FullToc(const std::vector<STocEntry>& entries, int extraLength = 0)
{
  std::vector<uint8_t> toc(4);
  for (const STocEntry& e : entries)
  {
    uint8_t d[11] = {e.session, 0x10, 0, e.point, 0, 0, 0, 0, 0, 0, 0};
    if (e.point == 0xA0 || e.point == 0xA1)
      d[8] = static_cast<uint8_t>(e.value);
    else
    {
      // Splits a sector into minute, second and frame at 75 frames a second: 11800 becomes 2, 37,
      // 25, since 2 * 4500 + 37 * 75 + 25 = 11800.
      d[8] = static_cast<uint8_t>(e.value / 4500);
      d[9] = static_cast<uint8_t>(e.value / 75 % 60);
      d[10] = static_cast<uint8_t>(e.value % 75);
    }
    toc.insert(toc.end(), d, d + 11);
  }
  // The length field does not count its own two bytes. Six entries make 4 + 66 = 70 bytes and a
  // length of 68, stored high byte first.
  const size_t length = toc.size() - 2 + static_cast<size_t>(extraLength);
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length);
  toc[2] = 1;
  toc[3] = 1;
  return toc;
}

// Tracks at 150, 250 and 300 with the lead-out at 400, so the lengths are 100, 50 and 100. It has
// to stay above s_fakeDrives: objects in one source file are constructed in order, and the fake
// drives read this list while they are being constructed.
const std::vector<STocEntry> kThreeTracks = {
    {1, 0xA0, 1}, {1, 0xA1, 3}, {1, 0xA2, 400}, {1, 1, 150}, {1, 2, 250}, {1, 3, 300}};

// Sector x of the fake disc (device address x - 150): its number in the first bytes.
std::vector<uint8_t> RawSectors(uint32_t count)
{
  std::vector<uint8_t> bytes(size_t{count} * kPlatCdRawBytes);
  for (uint32_t l = 0; l < count; ++l)
  {
    // The first stored sector is device address 0, which is disc sector 150.
    const uint32_t x = l + 150;
    std::memcpy(bytes.data() + size_t{l} * kPlatCdRawBytes, &x, sizeof x);
    // The first subchannel byte follows the main bytes and keeps the low 8 bits of the number, so
    // sector 399 has 143 there.
    bytes[size_t{l} * kPlatCdRawBytes + kCdMainBytes] = static_cast<uint8_t>(x);
  }
  return bytes;
}

// The fake drives every test sees, attached before main; "fake0" is the good one and comes first.
struct SFakeDrives
{
  SFakeDrives()
  {
    // 250 sectors run from 150 to 399 and so end right before the lead-out at 400.
    SPlatFakeCdDrive good{"fake0", "fake0 (Test Drive)", FullToc(kThreeTracks), RawSectors(250)};
    Plat_AttachFakeCdDrive(good);
    // Copies the good drive, gives the copy its own name and lets spoil set a single fault, so
    // each bad drive differs from fake0 in one known way.
    auto attach = [&good](const char* name, void (*spoil)(SPlatFakeCdDrive&)) {
      SPlatFakeCdDrive drive = good;
      drive.name = name;
      spoil(drive);
      Plat_AttachFakeCdDrive(drive);
    };
    attach("fake1", [](SPlatFakeCdDrive& d) { d.refuseSpeed = true; });
    attach("fake2", [](SPlatFakeCdDrive& d) { d.refuseOpen = true; });
    attach("fake3", [](SPlatFakeCdDrive& d) { d.noDisc = true; });
    // The address is the device's, so the read that fails is that of disc sector 160.
    attach("fake4", [](SPlatFakeCdDrive& d) { d.failReadAt = 10; });
  }
} s_fakeDrives;

std::u16string Name(const char* name)
{
  return U16(name);
}

// Feeds packed tables straight to the parser, without a drive. A track ends where the next one of
// its session starts, and the last one ends at the session's lead-out: 400 - 300 = 100 in session
// 1 and 12000 - 11800 = 200 in session 2.
TEST(DiscDrive, FullTocGivesSessionsTracksAndLengths)
{
  struct SCase
  {
    const char* name;
    std::vector<uint8_t> toc;
    std::vector<SCdSession> sessions;
    std::vector<std::pair<int32_t, int32_t>> startsAndLengths;
  };
  std::vector<STocEntry> twoSessions = kThreeTracks;
  twoSessions.insert(twoSessions.end(), {{2, 0xA0, 4}, {2, 0xA1, 4}, {2, 0xA2, 12000}, {2, 4, 11800}});
  // The header claims 5068 bytes, while the entries and the header together take 70.
  std::vector<uint8_t> overlong = FullToc(kThreeTracks, 5000);
  const SCase cases[] = {
      {"A0/A1/A2 and tracks 1-3", FullToc(kThreeTracks), {{1, 3, 400}}, {{150, 100}, {250, 50}, {300, 100}}},
      {"two sessions: the last track of each ends at its lead-out", FullToc(twoSessions),
       {{1, 3, 400}, {4, 4, 12000}}, {{150, 100}, {250, 50}, {300, 100}, {11800, 200}}},
      {"a data length past the buffer reads only the buffer", overlong, {{1, 3, 400}},
       {{150, 100}, {250, 50}, {300, 100}}},
      {"a lead-out before the last track gives it length 0", FullToc({{1, 0xA0, 1}, {1, 0xA1, 2}, {1, 0xA2, 200},
                                                                        {1, 1, 150}, {1, 2, 300}}),
       {{1, 2, 200}}, {{150, 150}, {300, 0}}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The zeros behind the copied table are what the parser meets when it follows a length that is
    // too large; they must not turn into tracks.
    std::vector<uint8_t> buffer(kPlatCdTocBytes, 0);
    std::memcpy(buffer.data(), c.toc.data(), std::min(c.toc.size(), buffer.size()));
    std::vector<SCdSession> sessions;
    std::vector<SCdTrack> tracks;
    Cd_ParseFullToc(buffer.data(), buffer.size(), sessions, tracks);
    ASSERT_EQ(sessions.size(), c.sessions.size());
    for (size_t i = 0; i < sessions.size(); ++i)
    {
      EXPECT_EQ(sessions[i].firstTrack, c.sessions[i].firstTrack);
      EXPECT_EQ(sessions[i].lastTrack, c.sessions[i].lastTrack);
      EXPECT_EQ(sessions[i].leadOut, c.sessions[i].leadOut);
    }
    ASSERT_EQ(tracks.size(), c.startsAndLengths.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
      // Numbers run on across sessions, so the first track of session 2 is number 4.
      EXPECT_EQ(tracks[i].number, static_cast<int32_t>(i + 1));
      EXPECT_EQ(tracks[i].start, c.startsAndLengths[i].first) << i;
      EXPECT_EQ(tracks[i].length, c.startsAndLengths[i].second) << i;
      // FullToc writes 0x10 as the second byte of each entry. Its low half, the control field, is
      // 0, which stands for audio, and 1 is the kind an AUDIO track also gets from a sheet.
      EXPECT_EQ(tracks[i].kind, 1);
    }
  }
}

// Compares whole command blocks byte by byte. The address 0x01020304 has four different bytes, so
// a swapped order or a shifted position would show.
TEST(DiscDrive, CommandBlocksAreTheMmcCommands)
{
  struct SCase
  {
    EPlatCdCommand command;
    uint32_t lba;
    size_t length;
    std::vector<uint8_t> bytes;
  };
  const SCase cases[] = {
      {EPlatCdCommand::kReadToc, 0, 10, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x03, 0x24, 0, 0, 0}},
      {EPlatCdCommand::kSetSpeed, 0, 12, {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {EPlatCdCommand::kReadRaw, 0x01020304, 12, {0xBE, 0, 1, 2, 3, 4, 0, 0, 1, 0xF8, 0x01, 0}},
  };
  for (const SCase& c : cases)
  {
    // Not cleared on purpose of the comparison below, which covers all 12 bytes: the function has
    // to fill the tail even for a command of 10.
    uint8_t cdb[12];
    EXPECT_EQ(Plat_CdCommandBlock(c.command, c.lba, cdb), c.length);
    EXPECT_EQ(std::vector<uint8_t>(cdb, cdb + 12), c.bytes);
  }
}

// A drive that refuses the speed setting still opens and leaves a warning. One that cannot be
// opened, or has no disc, ends up neither opened nor good.
TEST(DiscDrive, OpeningSaysWhyADriveCannotBeRead)
{
  struct SCase
  {
    const char* drive;
    bool opens;
    // Stricter than a mere lookup: with null the log has to be empty, and with a text it has to
    // hold exactly one line.
    const char* logged; // null: nothing logged
  };
  const SCase cases[] = {
      {"fake0", true, nullptr},
      {"fake1", true, "SET CD SPEED failed on fake1"},
      {"fake2", false, "Cannot open CD drive fake2: no read access to the device (the user usually needs to be in the \"cdrom\" group)"},
      {"fake3", false, "Cannot read the table of contents of fake3: no disc in the drive"},
      {"/dev/no-such-drive", false, "Cannot open CD drive /dev/no-such-drive: no such drive"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.drive);
    CLogCapture log;
    // The constructor opens the drive and logs, so the capture above must already exist.
    CZorvaneCDImagePhysical drive(Name(c.drive));
    EXPECT_EQ(drive.IsOpened(), c.opens);
    EXPECT_EQ(drive.IsGood(), c.opens);
    if (c.logged == nullptr)
    {
      EXPECT_EQ(log.Text(), "");
    }
    else
    {
      const std::string text = log.Text();
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
    }
  }
}

// Seeks to six sectors and compares the device addresses that were read. The second 150 costs no
// read. 149 does cost one, although 0 before it used the same device address, because the sector
// kept is known by its disc number. 399 reads address 399 - 150 = 249.
TEST(DiscDrive, OneReadPerSectorAtItsDeviceAddress)
{
  CZorvaneCDImagePhysical drive(u"fake0");
  ASSERT_TRUE(drive.IsOpened());
  EXPECT_EQ(drive.GetTrackCount(), 3u);
  // Opening this drive, or an earlier test, may have read it already, so the comparison starts
  // from this count.
  const size_t before = Plat_FakeCdReads("fake0").size();
  for (uint32_t x : {150u, 150u, 151u, 0u, 149u, 399u})
  {
    ASSERT_TRUE(drive.Seek(x));
    const uint8_t* data = drive.GetSectorData();
    uint32_t named = 0;
    std::memcpy(&named, data, sizeof named);
    EXPECT_EQ(named, std::max(x, 150u)) << "sectors below 150 read device address 0";
    // The subchannel comes with the same read as the main data; the list compared below has no
    // extra entry for it.
    EXPECT_EQ(drive.GetSubchannelData()[0], static_cast<uint8_t>(std::max(x, 150u)));
  }
  const std::vector<uint32_t> reads = Plat_FakeCdReads("fake0");
  EXPECT_EQ(std::vector<uint32_t>(reads.begin() + static_cast<long>(before), reads.end()),
            (std::vector<uint32_t>{0, 1, 0, 0, 249})) << "the same sector again is not read again";
  // 400 is the lead-out and so the first sector past the end. A refused seek leaves the position
  // where it was.
  EXPECT_FALSE(drive.Seek(400));
  EXPECT_EQ(drive.GetPosition(), 399u);
}

// After a failed read the caller still gets a full buffer, but of zeros, and learns of the error
// from IsGood. The state follows the latest read, so sector 161, device address 11, makes the
// drive good again.
TEST(DiscDrive, AReadErrorMakesTheDriveBadAndTheSectorZero)
{
  CZorvaneCDImagePhysical drive(u"fake4");
  ASSERT_TRUE(drive.IsOpened());
  drive.Seek(160); // device address 10
  const uint8_t* data = drive.GetSectorData();
  EXPECT_TRUE(std::all_of(data, data + kPlatCdRawBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_FALSE(drive.IsGood());
  drive.Seek(161);
  drive.GetSectorData();
  EXPECT_TRUE(drive.IsGood()) << "good again after a read that works";
}

TEST(DiscDrive, DrivesAreListedOncePerProcess)
{
  const std::vector<SDriveEntry>& first = Disc_EnumerateDrives();
  std::vector<std::u16string> names;
  for (const SDriveEntry& d : first)
    names.push_back(d.devicePath);
  // The last five names are taken by counting back from the end, which needs at least five. Real
  // drives of the machine may stand before them.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::u16string>(names.end() - 5, names.end()),
            (std::vector<std::u16string>{u"fake0", u"fake1", u"fake2", u"fake3", u"fake4"}));
  EXPECT_EQ(first[first.size() - 5].label, u"fake0 (Test Drive)");
  // The list was already read above, so this drive must leave its size unchanged.
  SPlatFakeCdDrive late{"fake9", "late", FullToc(kThreeTracks), {}};
  Plat_AttachFakeCdDrive(late);
  EXPECT_EQ(Disc_EnumerateDrives().size(), names.size()) << "a drive attached later is not seen";
}

// Opens the special path with a drive index that does not exist, then works out the disc id a
// second time from a drive object of its own and expects the same value from the opening and from
// the pending notice.
TEST(DiscDrive, SystemPathOpensTheFirstDriveForAnIndexOutOfRange)
{
  if (Disc_EnumerateDrives()[0].devicePath != u"fake0")
    GTEST_SKIP() << "a real drive is listed first";
  // The five fake drives have indexes 0 to 4, so 5 is just out of range. The opening falls back to
  // 0 and writes that through the pointer.
  uint32_t index = 5;
  g_DiscMountHooks.physicalDriveIndex = &index;
  std::shared_ptr<CZorvaneCDImageBase> image;
  // Starts at a value other than the wanted id, so the comparison shows that the opening filled it
  // in.
  uint64_t id = 7;
  ASSERT_TRUE(Disc_OpenImage(image, &id, u"*VirtualDisc_SystemPath"));
  EXPECT_EQ(index, 0u);
  auto* cache = dynamic_cast<CZorvaneCDImageCache*>(image.get());
  ASSERT_NE(cache, nullptr) << "a drive is always read through the cache";
  CZorvaneCDImagePhysical drive(u"fake0");
  uint64_t want = 0;
  int64_t total = 0;
  ASSERT_TRUE(Disc_ComputeId(want, total, Disc_ReadTrackFromDrive, &drive, drive.Sessions(), drive.Tracks(),
                             kDiscIdLimitDrive));
  EXPECT_EQ(id, want);
  uint64_t notice = 0;
  EXPECT_TRUE(Disc_TakePendingPhysicalDiscNotice(notice));
  EXPECT_EQ(notice, want);
  EXPECT_FALSE(Disc_TakePendingPhysicalDiscNotice(notice)) << "shown once";
  // The hook held the address of a local variable, which ends with this function.
  g_DiscMountHooks.physicalDriveIndex = nullptr;
}

// The fixture disc pressed into a fake drive: its rip reads back as the rip of the sheet does,
// from sector 150 on (below it a drive reads its first sector again).
TEST(DiscDrive, ARipFromTheDriveEqualsTheRipOfTheImage)
{
  const fs::path fixtures = ZORV_DISC_FIXTURES;
  if (!fs::exists(fixtures / "mixed.cue"))
    GTEST_SKIP() << "fixture tools missing";
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCue(desc, U16((fixtures / "mixed.cue").string())));
  CZorvaneCDImageGeneric sheet(desc);
  // Rebuilds the table a drive would report from the parsed sheet: first track 1, the track count
  // as the last track, the lead-out of the first session, then the start of each track.
  std::vector<STocEntry> toc = {{1, 0xA0, 1},
                                {1, 0xA1, static_cast<uint32_t>(desc.tracks.size())},
                                {1, 0xA2, static_cast<uint32_t>(desc.sessions[0].leadOut)}};
  for (const SCdTrack& t : desc.tracks)
    toc.push_back({1, static_cast<uint8_t>(t.number), static_cast<uint32_t>(t.start)});
  SPlatFakeCdDrive pressed{"pressed", "pressed", FullToc(toc), {}};
  // Starts at 150 because the first sector stored in a fake drive is device address 0. Main bytes
  // and then subchannel bytes go in for each sector, the layout RawSectors uses.
  for (uint32_t x = 150; x < sheet.GetSectorCount(); ++x)
  {
    sheet.Seek(x);
    pressed.sectors.insert(pressed.sectors.end(), sheet.GetSectorData(), sheet.GetSectorData() + kCdMainBytes);
    pressed.sectors.insert(pressed.sectors.end(), sheet.GetSubchannelData(), sheet.GetSubchannelData() + kCdSubBytes);
  }
  Plat_AttachFakeCdDrive(pressed);
  // This drive is opened by name, which does not depend on the drive list.
  CZorvaneCDImagePhysical drive(u"pressed");
  ASSERT_TRUE(drive.IsOpened());
  CScratchDir dir;
  SDiscRipProgress progress;
  std::atomic<bool> stop{false};
  ASSERT_EQ(DiscRip_WriteImage(drive, 1, dir.Folder() + u"drive.zorvimg", {}, progress, stop), EDiscRipResult::kDone);
  ASSERT_EQ(DiscRip_WriteImage(sheet, 2, dir.Folder() + u"sheet.zorvimg", {}, progress, stop), EDiscRipResult::kDone);
  std::shared_ptr<CZorvaneCDImageBase> a = Disc_OpenZorvImg(dir.Folder() + u"drive.zorvimg");
  std::shared_ptr<CZorvaneCDImageBase> b = Disc_OpenZorvImg(dir.Folder() + u"sheet.zorvimg");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->GetTrackCount(), b->GetTrackCount());
  // Asks both images for 6750 sectors more than the sheet counts, so the comparison does not stop
  // at the sheet's own end.
  for (uint32_t x = 150; x < sheet.GetSectorCount() + 6750; ++x)
  {
    a->Seek(x);
    b->Seek(x);
    ASSERT_EQ(std::memcmp(a->GetSectorData(), b->GetSectorData(), kCdMainBytes), 0) << x;
    ASSERT_EQ(std::memcmp(a->GetSubchannelData(), b->GetSubchannelData(), kCdSubBytes), 0) << x;
  }
}

} // namespace
