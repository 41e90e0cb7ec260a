/*
 * Builds small disk images in memory, some broken on purpose, and checks what the loader and the
 * identifier make of them. DemoInput gives the good starting point, which a test may change before
 * Zorhard_Write turns it into file bytes. Load runs those bytes through Zorhard_Load with a fresh
 * ROM area and hands back the error beside the image. Expected ids and ROM bytes come from the
 * writer's input, so writer and reader check one another.
 */
#include "machine_ki/board/zorhard_image.h"
#include "tools/zorhard/zorhard_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
const SKIContentId kAccepted[] = {{kKIDemoContentIdVariant0, 0}, {kKIDemoContentIdVariant1, 1}};

SZorhardWriterInput DemoInput(uint64_t contentId = kKIDemoContentIdVariant0)
{
  SZorhardWriterInput in;
  in.contentId = contentId;
  for (uint32_t i = 0; i < kZorhardRomEntries; ++i)
  {
    // ROM 2, for example, is 0x120 bytes of 0xA2. Size and fill differ per ROM, so one unpacked
    // into another's slot fails the compare.
    in.roms[i].assign(0x100 + i * 0x10, static_cast<uint8_t>(0xA0 + i));
    in.romIds[i] = 0x1111111111111111ull * (i + 1);
  }
  // 5000 bytes do not fill whole chunks of 1024: the disk takes five chunks, 5120 bytes, which is
  // ten sectors of 512.
  in.disk.assign(5000, 0x5A);
  in.diskId = 0xD15C;
  in.chunkSize = 1024;
  return in;
}

struct SLoadResult
{
  EZorhardError error;
  SZorhardImage image;
  std::unique_ptr<uint8_t[]> roms;
};

SLoadResult Load(const std::vector<uint8_t>& file)
{
  // The trailing () zeroes the area. It has nine slots of 0x80000 bytes because Zorhard_Load
  // places ROM i at i * 0x80000.
  SLoadResult r{EZorhardError::None, {}, std::unique_ptr<uint8_t[]>(new uint8_t[9 * 0x80000]())};
  CZorhardMemorySource src(file);
  r.error = Zorhard_Load(src, kAccepted, r.roms.get(), Zorhard_InflateZlib, nullptr, &r.image);
  return r;
}

TEST(ZorhardImage, LoadsRomsIdsAndDisk)
{
  SZorhardWriterInput in = DemoInput(kKIDemoContentIdVariant1);
  SLoadResult r = Load(Zorhard_Write(in));
  ASSERT_EQ(r.error, EZorhardError::None);
  EXPECT_EQ(r.image.variant, 1u);
  // The ROM ids repeat the digits 1 to 9, which XOR to 1, so the image id comes to
  // 0x1111111111111111 ^ 0xD15C = 0x111111111111C04D.
  uint64_t all = in.diskId, sound = 0;
  for (uint32_t i = 0; i < 9; ++i)
  {
    all ^= in.romIds[i];
    if (i)
      sound ^= in.romIds[i];
    EXPECT_EQ(0, std::memcmp(r.roms.get() + i * 0x80000, in.roms[i].data(), in.roms[i].size())) << i;
  }
  EXPECT_EQ(r.image.imageId, all);
  EXPECT_EQ(r.image.soundRomId, sound);
  EXPECT_EQ(r.image.diskId, in.diskId);
  EXPECT_EQ(r.image.chunkCount, 5u);
  EXPECT_EQ(r.image.sectorCount, 10u);
  EXPECT_EQ(r.image.diskBytes, 5120u);
}

TEST(ZorhardImage, RawChunksLieBackToBack)
{
  SZorhardWriterInput in = DemoInput();
  in.chunkMode = EZorhardChunkMode::Raw;
  std::vector<uint8_t> file = Zorhard_Write(in);
  SLoadResult r = Load(file);
  ASSERT_EQ(r.error, EZorhardError::None);
  const auto& c = r.image.chunks;
  for (uint32_t k = 0; k < c.size(); ++k)
  {
    // Stored size 0 marks a raw chunk, which fills the whole chunk size in the file: chunk 3
    // starts 3072 bytes after chunk 0.
    EXPECT_EQ(c[k].storedSize, 0u);
    EXPECT_EQ(c[k].fileOffset, c[0].fileOffset + k * in.chunkSize);
  }
  // The chunk data ends where the chunk-size table (the file's last bytes) begins.
  EXPECT_EQ(c[0].fileOffset + c.size() * in.chunkSize, file.size() - c.size() * 2);

  // Here the first chunk is deflated and the second raw, so the loader must handle both kinds in
  // one size table.
  in.chunkMode = EZorhardChunkMode::Mixed;
  SLoadResult mixed = Load(Zorhard_Write(in));
  ASSERT_EQ(mixed.error, EZorhardError::None);
  EXPECT_NE(mixed.image.chunks[0].storedSize, 0u);
  EXPECT_EQ(mixed.image.chunks[1].storedSize, 0u);
}

TEST(ZorhardImage, BrokenImagesAreRefused)
{
  struct Case
  {
    EZorhardBreak fault;
    EZorhardError error;
  };
  // The loader stops at the first check that fails, going from header to content id to the entries
  // in table order. A case therefore has to leave everything checked earlier intact, or another
  // error would hide the one it expects.
  const Case cases[] = {
      {EZorhardBreak::BadMagic, EZorhardError::BadHeader},
      {EZorhardBreak::BadVersion, EZorhardError::BadHeader},
      {EZorhardBreak::NineEntries, EZorhardError::BadHeader},
      {EZorhardBreak::ManyEntries, EZorhardError::BadHeader},
      {EZorhardBreak::ZeroStoredSize, EZorhardError::BadEntry},
      {EZorhardBreak::RomOffsetPastEnd, EZorhardError::BadEntry},
      {EZorhardBreak::RomSizePastEnd, EZorhardError::BadEntry},
      {EZorhardBreak::RomTooLarge, EZorhardError::BadEntry},
      {EZorhardBreak::PartCount, EZorhardError::BadEntry},
      {EZorhardBreak::RomDamaged, EZorhardError::RomInflate},
      {EZorhardBreak::RomShort, EZorhardError::RomInflate},
      {EZorhardBreak::OneChunk, EZorhardError::BadDisk},
      {EZorhardBreak::ZeroSectorSize, EZorhardError::BadDisk},
      {EZorhardBreak::ChunkTablePastEnd, EZorhardError::BadDisk},
      {EZorhardBreak::ChunkPastEnd, EZorhardError::BadDisk},
      {EZorhardBreak::DiskLargerThanChunks, EZorhardError::BadDisk},
      {EZorhardBreak::Truncated, EZorhardError::BadHeader},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.fault));
    EXPECT_EQ(Load(Zorhard_Write(DemoInput(), c.fault)).error, c.error);
  }
  SZorhardWriterInput foreign = DemoInput(0x1234);
  EXPECT_EQ(Load(Zorhard_Write(foreign)).error, EZorhardError::UnknownContent);
  // 32 bytes hold no more than a header, so the size check answers Unreadable before the zero
  // magic is looked at.
  EXPECT_EQ(Load(std::vector<uint8_t>(32, 0)).error, EZorhardError::Unreadable);
}

TEST(ZorhardImage, Identify)
{
  SZorhardWriterInput in = DemoInput();
  std::vector<uint8_t> file = Zorhard_Write(in);
  uint64_t id = 0, size = 0;
  CZorhardMemorySource good(file);
  ASSERT_TRUE(Zorhard_Identify(good, &id, &size));
  EXPECT_EQ(size, file.size());
  EXPECT_EQ(id, Load(file).image.imageId);

  // Nine entries: identified (the content checks are the load's), but not loadable.
  std::vector<uint8_t> nine = Zorhard_Write(in, EZorhardBreak::NineEntries);
  CZorhardMemorySource nineSrc(nine);
  EXPECT_TRUE(Zorhard_Identify(nineSrc, &id, &size));
  // Any content id is identified, also one the machine would not load.
  std::vector<uint8_t> foreign = Zorhard_Write(DemoInput(0x42));
  CZorhardMemorySource foreignSrc(foreign);
  EXPECT_TRUE(Zorhard_Identify(foreignSrc, &id, &size));

  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Header and table take 32 + 10 * 64 = 672 bytes. The file must be longer than that, so a copy
  // cut right there is refused although its table is complete.
  std::vector<uint8_t> tableToEnd(file.begin(), file.begin() + 32 + 10 * 64);
  Case cases[] = {
      {"257 entries", Zorhard_Write(in, EZorhardBreak::ManyEntries)},
      {"table reaching the end", tableToEnd},
      {"bad magic", Zorhard_Write(in, EZorhardBreak::BadMagic)},
      {"32 bytes", std::vector<uint8_t>(file.begin(), file.begin() + 32)},
      {"empty", {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Both start at 7 so that a write on the failure path would show.
    uint64_t outId = 7, outSize = 7;
    CZorhardMemorySource src(c.bytes);
    EXPECT_FALSE(Zorhard_Identify(src, &outId, &outSize));
    EXPECT_EQ(outId, 7u); // nothing written on failure
    EXPECT_EQ(outSize, 7u);
  }
}
} // namespace
