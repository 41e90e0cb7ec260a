/*
 * Checks a file-backed CD image by comparing what it delivers with bytes predicted from the same
 * file contents. Helpers build a patterned BIN in memory, parse a cue sheet over it into a
 * description and compute the expected sector; the tests build images from the description and the
 * file hooks, seek, then read main data and subchannel at the current position. Other tests fill
 * in a description by hand to try subchannel sources, or call the CD+G de-interleaver directly.
 * Two tests add threads or a cache in front of the image.
 */
#include "host/discs/disc_cache.h"
#include "host/discs/disc_generic.h"
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Sector `index` of a file: its index in the first four bytes, then a pattern that differs per sector.
std::vector<uint8_t> SectorBytes(uint32_t index, uint32_t size)
{
  std::vector<uint8_t> s(size);
  for (uint32_t i = 0; i < size; ++i)
    s[i] = static_cast<uint8_t>(index * 131u + i * 7u + 1u);
  // Overwrites pattern bytes 0 to 3, so size must be at least 4. The whole index keeps sectors
  // apart where the pattern repeats, as for 0 and 256.
  std::memcpy(s.data(), &index, 4);
  return s;
}

std::vector<uint8_t> FileOfSectors(uint32_t count, uint32_t size, size_t truncateTo = SIZE_MAX)
{
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i)
  {
    std::vector<uint8_t> s = SectorBytes(i, size);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  if (truncateTo < bytes.size())
    bytes.resize(truncateTo);
  return bytes;
}

// What the image must deliver for a sector of a one-file disc whose file sector f is disc sector
// 150 + f; the first 150 sectors belong to no track; bytes the file lacks read as zeros.
std::vector<uint8_t> ExpectedMain(const std::vector<uint8_t>& file, uint32_t sector)
{
  std::vector<uint8_t> want(kCdMainBytes, 0);
  if (sector < 150)
    return want;
  const size_t at = size_t{sector - 150} * kCdMainBytes;
  // This check must precede the subtraction, which would wrap past the file's end. With a file of
  // 37 * 2352 + 1000 bytes, sector 187 gets 1000 bytes and 1352 zeros.
  if (at < file.size())
    std::memcpy(want.data(), file.data() + at, std::min<size_t>(kCdMainBytes, file.size() - at));
  return want;
}

// Holds what the images are built from. The tests declare it before the images, so it is destroyed
// after them.
struct SOneFileDisc
{
  CMemoryFiles files;
  std::vector<uint8_t> bin;
  SCdImageDesc desc;
};

// A two-track sheet over one BIN: a data track, then an audio track whose pregap is stored in the file.
std::unique_ptr<SOneFileDisc> MakeOneFileDisc(uint32_t sectors, size_t truncateTo = SIZE_MAX)
{
  auto disc = std::make_unique<SOneFileDisc>();
  disc->bin = FileOfSectors(sectors, kCdMainBytes, truncateTo);
  disc->files.Add(u"/d/a.bin", disc->bin);
  // The disc position is the file position plus 150: track 2 has its pregap from sector 160 and
  // starts at 162. With 70 sectors the disc ends at 220.
  disc->files.AddText(u"/d/a.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                    "  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:12\n");
  // EXPECT, because the ASSERT macros return without a value and do not compile in a function that
  // returns one.
  EXPECT_TRUE(Disc_ParseCue(disc->desc, u"/d/a.cue", disc->files.Hooks()));
  // For 48 sectors the length becomes 150 + 48 - 162 = 36. Otherwise the sectors the file lacks
  // would lie past the disc's end and Seek would refuse them.
  if (truncateTo != SIZE_MAX) // the sheet sizes the last track from the file; keep the full length
    disc->desc.tracks.back().length = static_cast<int32_t>(150 + sectors - disc->desc.tracks.back().start);
  return disc;
}

// A failed ASSERT leaves only this helper, so the caller's loop goes on to the next sector. Before
// sector 150 the subchannel must be the P bit alone.
void ExpectSector(CZorvaneCDImageGeneric& image, const std::vector<uint8_t>& bin, uint32_t sector)
{
  SCOPED_TRACE(sector);
  ASSERT_TRUE(image.Seek(sector));
  const uint8_t* data = image.GetSectorData();
  ASSERT_NE(data, nullptr);
  const std::vector<uint8_t> want = ExpectedMain(bin, sector);
  EXPECT_EQ(std::memcmp(data, want.data(), kCdMainBytes), 0);
  if (sector < 150)
  {
    const uint8_t* sub = image.GetSubchannelData();
    for (uint32_t i = 0; i < kCdSubBytes; ++i)
      ASSERT_EQ(sub[i], 0x80) << i;
  }
}

TEST(DiscGeneric, ReadOrdersDeliverTheFileBytes)
{
  struct Case
  {
    const char* name;
    std::vector<uint32_t> sectors;
  };
  std::vector<uint32_t> all, backwards;
  for (uint32_t x = 0; x < 150 + 70; ++x)
    all.push_back(x);
  backwards.assign(all.rbegin(), all.rend());
  // With windows of 16 sectors counted from 150, new ones begin at 166, 182, 198 and 214; the
  // third case steps across these edges.
  const Case kCases[] = {
      {"sequential over the whole disc", all},
      {"backwards", backwards},
      {"either side of window edges", {150, 165, 166, 181, 182, 149, 150, 197, 198, 214, 215, 219}},
      {"jumps far and back", {219, 0, 219, 150, 205, 151}},
      {"the same sector again", {170, 170, 170}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto disc = MakeOneFileDisc(70);
    // A new image per case, so nothing buffered by one read order can serve the next.
    CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
    ASSERT_EQ(image.GetSectorCount(), 220u);
    for (uint32_t x : c.sectors)
      ExpectSector(image, disc->bin, x);
  }
}

// 70 sectors in windows of 16 need four full requests and one for the last 6. Reading both
// channels of a sector must not cost a further request.
TEST(DiscGeneric, SequentialReadingAsksForEachWindowOnce)
{
  auto disc = MakeOneFileDisc(70);
  CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
  for (uint32_t x = 150; x < 220; ++x)
  {
    image.Seek(x);
    image.GetSectorData();
    image.GetSubchannelData();
  }
  EXPECT_EQ(image.GetRequestCount(), (70u + 15u) / 16u);
}

// 20 file sectors make a disc of 170, so 169 is the last one. A seek beyond it returns false but
// still moves there, and its data can be read.
TEST(DiscGeneric, SeekClampsAndReportsTheEnd)
{
  auto disc = MakeOneFileDisc(20);
  CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
  EXPECT_FALSE(image.Seek(170));
  EXPECT_EQ(image.GetPosition(), 169u);
  EXPECT_FALSE(image.Seek(0xFFFFFFFFu));
  const std::vector<uint8_t> want = ExpectedMain(disc->bin, 169);
  EXPECT_EQ(std::memcmp(image.GetSectorData(), want.data(), kCdMainBytes), 0);
  EXPECT_TRUE(image.Seek(0));
}

// Ascending order matters: the buffer must have held earlier data before the short part reaches
// it. Sector 37 expects 1000 file bytes, sectors 38 to 47 only zeros.
TEST(DiscGeneric, ShortFileLeavesNoEarlierSectorBehind)
{
  // The file ends half-way into sector 37; slots reused from sectors 0..15 must read as zeros there.
  auto disc = MakeOneFileDisc(48, 37 * kCdMainBytes + 1000);
  CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
  for (uint32_t x = 150; x < 150 + 48; ++x)
    ExpectSector(image, disc->bin, x);
}

// Without a track no sector is valid, so even Seek(0) returns false. The getters must still return
// readable memory: a zeroed sector and pause subchannel.
TEST(DiscGeneric, DiscWithoutTracksServesAZeroSector)
{
  SCdImageDesc empty;
  empty.sessions.push_back({});
  CMemoryFiles files;
  CZorvaneCDImageGeneric image(empty, files.Hooks());
  for (uint32_t x : {0u, 1u, 150u, 0xFFFFFFFFu})
  {
    SCOPED_TRACE(x);
    EXPECT_FALSE(image.Seek(x));
    const uint8_t* data = image.GetSectorData();
    const uint8_t* sub = image.GetSubchannelData();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(sub, nullptr);
    for (uint32_t i = 0; i < kCdMainBytes; ++i)
      ASSERT_EQ(data[i], 0) << i;
    EXPECT_EQ(sub[0], 0x80);
    EXPECT_EQ(sub[95], 0x80);
  }
}

TEST(DiscGeneric, ConcurrentImagesOverOneFileAgree)
{
  auto disc = MakeOneFileDisc(70);
  std::vector<std::thread> readers;
  // Sized before the threads start and indexed by reader, so no two threads write the same
  // element. It is read only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&, r] {
      CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
      for (uint32_t n = 0; n < 220; ++n)
      {
        const uint32_t x = r % 2 == 0 ? n : 219 - n;
        image.Seek(x);
        if (std::memcmp(image.GetSectorData(), ExpectedMain(disc->bin, x).data(), kCdMainBytes) != 0)
          ++mismatches[r];
      }
    });
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Random seeks with reads of either channel in between, on the file-backed image and on the cache
// in front of one: the read-ahead and cache threads race the reader here (the tsan build runs it).
TEST(DiscGeneric, RandomSeeksReadTheRightBytesAlsoThroughTheCache)
{
  auto disc = MakeOneFileDisc(90);
  std::shared_ptr<CZorvaneCDImageBase> generic = std::make_shared<CZorvaneCDImageGeneric>(disc->desc, disc->files.Hooks());
  auto source = std::make_shared<CZorvaneCDImageGeneric>(disc->desc, disc->files.Hooks());
  std::shared_ptr<CZorvaneCDImageBase> cache = Disc_CreateCache(source);
  // The static_cast below is valid only for a cache object, so getting the source itself back must
  // end the test.
  ASSERT_NE(cache.get(), source.get());
  static_cast<CZorvaneCDImageCache*>(cache.get())->SetSeekAhead(true);
  std::mt19937 random(35);
  for (CZorvaneCDImageBase* image : {generic.get(), cache.get()})
  {
    int wrong = 0;
    for (int n = 0; n < 3000; ++n)
    {
      const uint32_t x = random() % 260; // some past the end, which clamp to the last sector
      const bool inside = image->Seek(x);
      // The disc has 150 + 90 = 240 sectors. Values 240 to 259 return false and leave the position
      // at 239, hence the min(x, 239) below.
      ASSERT_EQ(inside, x < 240u);
      if (random() % 3 == 0)
        image->GetSubchannelData();
      if (std::memcmp(image->GetSectorData(), ExpectedMain(disc->bin, std::min(x, 239u)).data(), kCdMainBytes) != 0)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

struct SSourceCase
{
  const char* name;
  int32_t sectorSize;
  uint32_t flags;
  bool subFile;
  bool table;
  uint32_t storedBefore; // sectors of the file before the track's start
};

// One track at 150 over a file of `size`-byte sectors, with the subchannel source the case names.
TEST(DiscGeneric, SubchannelSourcesAndSectorSizes)
{
  const SSourceCase kCases[] = {
      {"2448 bytes: stored subchannel unchanged", 2448, 0, false, false, 0},
      {"2448 bytes with a table but no de-interleave flag: still the stored bytes", 2448, 0, false, true, 0},
      {"CD+G: de-interleaved R-W", 2448, kCdTrackFlag_DeinterleaveSub, false, false, 0},
      {"subchannel file", 2352, 0, true, false, 0},
      {"subchannel table wins over the file", 2352, 0, true, true, 0},
      {"2336 bytes: rest of the slot zero", 2336, 0, false, true, 0},
      {"pregap stored in the file pauses", 2352, 0, false, true, 10},
      {"no source: zeros", 2352, 0, false, false, 0},
  };
  constexpr uint32_t kLength = 40;
  for (const SSourceCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const uint32_t size = static_cast<uint32_t>(c.sectorSize);
    const uint32_t fileSectors = kLength + c.storedBefore;
    CMemoryFiles files;
    files.Add(u"/d/t.bin", FileOfSectors(fileSectors, size));
    // The subchannel file and the table get different patterns, so serving one for the other
    // fails. Both are indexed from the track's start.
    std::vector<uint8_t> subs(size_t{kLength} * kCdSubBytes);
    for (size_t i = 0; i < subs.size(); ++i)
      subs[i] = static_cast<uint8_t>(i * 13u + 5u);
    files.Add(u"/d/t.sub", subs);
    auto table = std::make_shared<std::vector<uint8_t>>(size_t{kLength} * kCdSubBytes);
    for (size_t i = 0; i < table->size(); ++i)
      (*table)[i] = static_cast<uint8_t>(i * 3u + 9u);

    SCdImageDesc desc;
    desc.sessions.push_back({1, 1, static_cast<int32_t>(150 + kLength)});
    SCdTrack t;
    t.start = 150;
    t.number = 1;
    t.sectorSize = c.sectorSize;
    t.length = kLength;
    t.dataFile = 0;
    // The offset is that of the track's start, not of the first stored sector. With 10 sectors
    // before it, it is 23520, and disc sectors 140 to 149 read file sectors 0 to 9.
    t.fileOffset = uint64_t{c.storedBefore} * size;
    t.flags = c.flags;
    desc.dataFiles.push_back(files.Hooks().open(files.Hooks().user, u"/d/t.bin"));
    if (c.subFile)
    {
      desc.subFiles.push_back(files.Hooks().open(files.Hooks().user, u"/d/t.sub"));
      t.subFile = 0;
    }
    if (c.table)
      t.subchannel = table;
    desc.tracks.push_back(t);

    std::vector<uint8_t> stored; // raw subchannel as the file holds it, for the de-interleave oracle
    // Uses k as file sector and track sector alike, which holds because the 2448-byte cases have
    // no sectors stored before the track.
    for (uint32_t k = 0; k < kLength; ++k)
    {
      std::vector<uint8_t> s = SectorBytes(k, size);
      if (size == 2448)
        stored.insert(stored.end(), s.begin() + kCdMainBytes, s.end());
    }
    // The result is longer than the input, and only its first 40 sectors are compared. The test of
    // single symbols below checks the placement itself.
    const std::vector<uint8_t> cdg =
        size == 2448 ? Disc_DeinterleaveSubchannel(stored.data(), kLength) : std::vector<uint8_t>{};

    CZorvaneCDImageGeneric image(desc, files.Hooks());
    for (uint32_t x = 150 - c.storedBefore; x < 150 + kLength; ++x)
    {
      SCOPED_TRACE(x);
      const uint32_t f = x - 150 + c.storedBefore;
      std::vector<uint8_t> want(kCdMainBytes, 0);
      const std::vector<uint8_t> s = SectorBytes(f, size);
      // A 2336-byte sector leaves the last 16 bytes of the slot zero; of a 2448-byte one only the
      // first 2352 are main data.
      std::memcpy(want.data(), s.data(), std::min<uint32_t>(size, kCdMainBytes));
      std::vector<uint8_t> wantSub(kCdSubBytes, 0);
      const size_t r = size_t{x} - std::min<size_t>(x, 150);
      // The branch order is the priority of the sources: pause, de-interleaved, stored, table,
      // file, then zeros. The flag must be tested before the size, because the CD+G case has
      // 2448-byte sectors too.
      if (x < 150)
        wantSub.assign(kCdSubBytes, 0x80);
      else if (c.flags & kCdTrackFlag_DeinterleaveSub)
        wantSub.assign(cdg.begin() + r * kCdSubBytes, cdg.begin() + (r + 1) * kCdSubBytes);
      else if (size == 2448)
        wantSub.assign(s.begin() + kCdMainBytes, s.end());
      else if (c.table)
        wantSub.assign(table->begin() + r * kCdSubBytes, table->begin() + (r + 1) * kCdSubBytes);
      else if (c.subFile)
        wantSub.assign(subs.begin() + r * kCdSubBytes, subs.begin() + (r + 1) * kCdSubBytes);
      ASSERT_TRUE(image.Seek(x));
      ASSERT_EQ(std::memcmp(image.GetSectorData(), want.data(), kCdMainBytes), 0);
      ASSERT_EQ(std::memcmp(image.GetSubchannelData(), wantSub.data(), kCdSubBytes), 0);
    }
    if (c.storedBefore == 0)
    {
      EXPECT_EQ(image.GetSectorTrack(149), kDiscNoTrack);
    }
  }
}

TEST(DiscGeneric, CdgSymbolsMoveToTheirDelayedPlaces)
{
  // One symbol set at (sector, pack, position) of the stored R-W; where it must land.
  struct Case
  {
    uint32_t sector, pack, position;
    // outByte may exceed 95 and then counts on into the next sector: sector 3, byte 151 is sector
    // 4, byte 55.
    size_t outSector, outByte;
  };
  // The landing byte is pack * 24 + new position + delay * 24, and in these rows the delay is the
  // new position modulo 8. Position 1 goes to 18, delayed 18 % 8 = 2 packs: 18 + 48 = 66.
  const Case kCases[] = {
      {0, 0, 0, 0, 0},        // no exchange, no delay
      {0, 0, 1, 0, 66},       // exchanged with 18, delayed 2 packs
      {0, 0, 18, 0, 1 + 24},  // exchanged with 1, delayed 1 pack
      {0, 0, 5, 0, 2 + 48},   // exchanged with 2
      {0, 0, 3, 0, 23 + 168}, // exchanged with 23, delayed 7 packs
      {0, 0, 7, 1, 7 + 168 - 96},
      {2, 3, 7, 3, 72 + 7 + 168 - 96}, // the last pack of a sector spills into the next one
      {4, 3, 15, 6, 72 + 15 + 168 - 192},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.sector << "/" << c.pack << "/" << c.position);
    std::vector<uint8_t> input(5 * kCdSubBytes, 0);
    input[c.sector * kCdSubBytes + c.pack * 24 + c.position] = 0xFF; // P and Q set too
    const std::vector<uint8_t> out = Disc_DeinterleaveSubchannel(input.data(), 5);
    // The extra sectors take the delayed symbols: the last row lands at 6 * 96 + 63 = 639, past
    // the 480 input bytes.
    ASSERT_EQ(out.size(), 9 * kCdSubBytes);
    const size_t at = c.outSector * kCdSubBytes + c.outByte;
    const size_t from = c.sector * kCdSubBytes + c.pack * 24 + c.position;
    for (size_t i = 0; i < out.size(); ++i)
    {
      // Of the 0xFF put in, 0x3F moves and 0xC0 stays. In the first row both places coincide,
      // giving 0xFF again.
      uint8_t want = 0;
      if (i == at)
        want |= 0x3F;
      if (i == from)
        want |= 0xC0; // P and Q stay in place
      ASSERT_EQ(out[i], want) << i;
    }
  }
}

TEST(DiscGeneric, PregapAtTheStartOfATrackFileIsServedWithPause)
{
  CMemoryFiles files;
  const std::vector<uint8_t> a = FileOfSectors(20, kCdMainBytes);
  const std::vector<uint8_t> b = FileOfSectors(170, kCdMainBytes);
  files.Add(u"/d/a.bin", a);
  files.Add(u"/d/b.bin", b);
  files.AddText(u"/d/two.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                               "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n");
  SCdImageDesc desc;
  ASSERT_TRUE(Disc_ParseCue(desc, u"/d/two.cue", files.Hooks()));
  ASSERT_EQ(desc.tracks.size(), 2u);
  const uint32_t start2 = static_cast<uint32_t>(desc.tracks[1].start);
  ASSERT_EQ(desc.tracks[1].fileOffset, 150u * kCdMainBytes);
  CZorvaneCDImageGeneric image(desc, files.Hooks());
  // The pregap sectors that do not overlap the first track come from the start of b.bin.
  const uint32_t firstEnd = static_cast<uint32_t>(desc.tracks[0].start + desc.tracks[0].length);
  EXPECT_EQ(image.GetSectorTrack(firstEnd - 1), 0);
  // Starts at the later of track 1's end and the pregap's start, since track 1 keeps the sectors
  // they share. The last x, start2 + 19, is sector 169, the last of b.bin.
  for (uint32_t x = std::max(firstEnd, start2 - 150); x < start2 + 20; ++x)
  {
    SCOPED_TRACE(x);
    ASSERT_EQ(image.GetSectorTrack(x), 1);
    ASSERT_TRUE(image.Seek(x));
    // Gives 0 at start2 - 150 and 150 at start2, in step with fileOffset. Adding first keeps the
    // unsigned value from wrapping.
    const size_t f = x + 150 - start2;
    ASSERT_EQ(std::memcmp(image.GetSectorData(), b.data() + f * kCdMainBytes, kCdMainBytes), 0);
    const uint8_t* sub = image.GetSubchannelData();
    const bool pause = std::all_of(sub, sub + kCdSubBytes, [](uint8_t v) { return v == 0x80; });
    EXPECT_EQ(pause, x < start2);
  }
}

TEST(DiscGeneric, TableOfContentsOfAOneFileDisc)
{
  auto disc = MakeOneFileDisc(70);
  CZorvaneCDImageGeneric image(disc->desc, disc->files.Hooks());
  EXPECT_EQ(image.GetSessionCount(), 1u);
  EXPECT_EQ(image.GetTrackCount(), 2u);
  EXPECT_EQ(image.GetSessionTrackCount(0), 2u);
  EXPECT_EQ(image.GetSessionFirstTrack(0), 1u);
  EXPECT_EQ(image.GetTrackSectorSize(1), 2352u);
  EXPECT_EQ(image.GetTrackSession(1), 0u);
  struct Case
  {
    uint32_t track;
    int m, s, f;
  };
  const Case kCases[] = {{0, 0, 2, 0}, {1, 0, 2, 12}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.track);
    int m = -1, s = -1, f = -1;
    image.GetTrackStartMSF(&m, &s, &f, c.track);
    // Compared as frames: 0:02:12 is 2 * 75 + 12 = 162. Outputs left at -1 would give a negative
    // sum and fail.
    EXPECT_EQ(m * 4500 + s * 75 + f, c.m * 4500 + c.s * 75 + c.f);
  }
  int m = -1, s = -1, f = -1;
  image.GetSessionLeadOutMSF(&m, &s, &f, 0);
  EXPECT_EQ(Cd_MsfToLba(m, s, f), 220u);
}

} // namespace
