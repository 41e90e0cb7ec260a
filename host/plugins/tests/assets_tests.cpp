// Texture helpers over a recording video record, ZorvTex header checks, and assets scrambled by the
// packer in tools/ at build time.
#include "host/plugins/host_assets.h"
#include "host/files/tests/test_support.h"
#include "host/media/zlib_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kHostCoreTestAssets.h"

namespace
{
// Tests texture creation, ZorvTex header checks and the unpacking of embedded and scrambled assets
// without a real video device. A fake plug-in record notes the arguments of its create calls in a
// static list, which the tests then inspect. Compressed input reaches the code under test through
// a getter that reads two statics, filled by StoreDeflated or from fixture files. Because these
// statics are shared, a test must clear or refill what it uses before it calls the code.
const std::string kFixtures = ZORV_HOSTCORE_FIXTURES;

struct SCreateCall
{
  const void* data;
  int32_t type;
  uint32_t width, height, levels, flags;
};
std::vector<SCreateCall> s_calls;
// A recognisable marker that is compared but never dereferenced here.
SGfxTextureHandle* const kFakeTexture = reinterpret_cast<SGfxTextureHandle*>(0x1234);

// The slots are plain function pointers, so the lambda captures nothing and has to record into a
// static list. The other slots stay null.
SZorvanePluginRecord RecordingVideo()
{
  SZorvanePluginRecord record{};
  record.VideoPlugin_CreateTexture = [](SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width,
                                        uint32_t height, uint32_t levels, uint32_t flags)
  {
    s_calls.push_back({data, type, width, height, levels, flags});
    *handle = kFakeTexture;
    return true;
  };
  return record;
}

// Builds a valid image: the 32-byte header, then as many 0xAB bytes as the format, size and level
// count call for.
std::vector<uint8_t> MakeZorvTex(uint32_t format, uint32_t width, uint32_t height, uint32_t levels)
{
  uint32_t dataBytes = uint32_t(ZorvTex_DataSize(format, width, height, levels));
  SZorvTexHeader h{kZorvTexMagic, kZorvTexVersion, format, width, height, levels, dataBytes, 0};
  std::vector<uint8_t> image(sizeof(h) + dataBytes, 0xAB);
  std::memcpy(image.data(), &h, sizeof(h));
  return image;
}

TEST(ZorvTexHeader, ChecksEveryField)
{
  struct SCase
  {
    const char* name;
    size_t offset; // field to change
    uint32_t value;
    bool ok;
  };
  // The offsets follow the header's 4-byte fields: magic 0, version 4, format 8, width 12, height
  // 16, levels 20, data size 24 and a last field at 28. The intact row writes 0 over that last
  // field, which is 0 already, so it shows that the unchanged image passes.
  static constexpr SCase kCases[] = {
      {"intact", 28, 0, true},
      {"magic", 0, 0x80087176, false},
      {"version", 4, 2, false},
      {"format", 8, 3, false},
      {"width 0", 12, 0, false},
      {"levels 0", 20, 0, false},
      {"too many levels", 20, 40, false},
      {"data too short", 24, 100, false},
      {"data past the buffer", 24, 99999, false},
  };
  for (const SCase& c : kCases)
  {
    // A fresh image per case, so one damaged field cannot affect the next. Six levels from 32 x 32
    // down to 1 x 1 hold 1365 texels, or 5460 bytes at 4 bytes each; 100 is therefore too short
    // and 99999 runs past the buffer.
    std::vector<uint8_t> image = MakeZorvTex(2, 32, 32, 6);
    std::memcpy(image.data() + c.offset, &c.value, 4);
    SZorvTexHeader h;
    EXPECT_EQ(ZorvTex_ReadHeader(image.data(), image.size(), h), c.ok) << c.name;
  }
  SZorvTexHeader h;
  // Five bytes cannot hold the 32-byte header, so the size must be checked before the fields are
  // read.
  EXPECT_FALSE(ZorvTex_ReadHeader("short", 5, h));
}

TEST(HostTextures, ZorvTexFormatsMapToRendererTypes)
{
  SZorvanePluginRecord video = RecordingVideo();
  static constexpr std::pair<uint32_t, int32_t> kFormats[] = {
      {0, kTextureTypeBC1}, {1, kTextureTypeBC3}, {2, kTextureTypeRGBA8}};
  for (const auto& [format, type] : kFormats)
  {
    // Cleared per format, so the count of 1 below refers to this call alone.
    s_calls.clear();
    std::vector<uint8_t> image = MakeZorvTex(format, 64, 32, 3);
    SGfxTextureHandle* texture = nullptr;
    ASSERT_TRUE(Host_CreateTextureFromZorvTex(&video, &texture, image.data(), image.size(), 0x20));
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].type, type);
    EXPECT_EQ(s_calls[0].data, image.data() + 32); // the texels after the header
    EXPECT_EQ(s_calls[0].width, 64u);
    EXPECT_EQ(s_calls[0].height, 32u);
    EXPECT_EQ(s_calls[0].levels, 3u);
    EXPECT_EQ(s_calls[0].flags, 0x20u);
  }
  std::vector<uint8_t> image = MakeZorvTex(2, 8, 8, 1);
  SGfxTextureHandle* texture = nullptr;
  EXPECT_FALSE(Host_CreateTextureFromZorvTex(nullptr, &texture, image.data(), image.size(), 0)); // no device
}

TEST(HostTextures, PngBecomesOneLevelRgba)
{
  SZorvanePluginRecord video = RecordingVideo();
  s_calls.clear();
  std::vector<uint8_t> png = ReadDiskFile(kFixtures + "/png/ct6_d8.png");
  SGfxTextureHandle* texture = nullptr;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(Host_CreateTextureFromPng(&video, &texture, &w, &h, png.data(), png.size(), 0));
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 3u);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0].type, kTextureTypeRGBA8);
  EXPECT_EQ(s_calls[0].levels, 1u);
  // Reset so the last check can show that a failed decode, given just the first 10 bytes, reports
  // no width.
  w = 0;
  EXPECT_FALSE(Host_CreateTextureFromPng(&video, &texture, &w, &h, png.data(), 10, 0));
  EXPECT_EQ(w, 0u);
}

// Getters are plain functions, so their data lives in statics.
std::vector<uint8_t> s_stored;
// Kept apart from the stored bytes, so a test can state a size that the data does not inflate to.
uint32_t s_statedSize = 0;

const void* TestGetter(uint32_t* inflatedSize, uint32_t* storedSize)
{
  *inflatedSize = s_statedSize;
  *storedSize = uint32_t(s_stored.size());
  return s_stored.data();
}

void StoreDeflated(const std::vector<uint8_t>& data, uint32_t statedSize)
{
  // The 64 spare bytes leave room for input that grows when deflated; the buffer is then cut to
  // the size really written.
  s_stored.assign(data.size() + 64, 0);
  int32_t size =
      Host_Deflate(s_stored.data(), data.data(), uint32_t(s_stored.size()), uint32_t(data.size()), false, false);
  s_stored.resize(size_t(size));
  s_statedSize = statedSize;
}

TEST(HostTextures, EmbeddedTextureIsMadeOnceAndRetriedAfterAFailure)
{
  SZorvanePluginRecord video = RecordingVideo();
  s_calls.clear();
  std::vector<uint8_t> image = MakeZorvTex(0, 16, 16, 2);
  StoreDeflated(image, uint32_t(image.size() + 1)); // states one byte more than it holds
  SGfxTextureHandle* holder = nullptr;
  // The failure must leave the holder null, because a null holder is what lets the next call try
  // again.
  EXPECT_FALSE(Host_CreateEmbeddedTexture(&video, &holder, TestGetter, 0));
  EXPECT_EQ(holder, nullptr);
  StoreDeflated(image, uint32_t(image.size()));
  EXPECT_TRUE(Host_CreateEmbeddedTexture(&video, &holder, TestGetter, 0));
  EXPECT_TRUE(Host_CreateEmbeddedTexture(&video, &holder, TestGetter, 0));
  EXPECT_EQ(holder, kFakeTexture);
  // Three calls, one creation: the first fails before it reaches the plug-in, the second creates
  // the texture, and the third finds the holder filled.
  EXPECT_EQ(s_calls.size(), 1u);
}

TEST(ScrambledAssets, PackerOutputUnpacks)
{
  std::vector<uint8_t> original = ReadDiskFile(std::string(ZORV_HOSTCORE_DATA) + "/strings_first.txt");
  s_stored = ReadDiskFile(kFixtures + "/scrambled_asset.bin");
  s_statedSize = uint32_t(original.size());
  std::vector<uint8_t> target = {1, 2, 3};
  ASSERT_EQ(Host_UnpackScrambledAsset(target, TestGetter), original.size());
  // Two zero bytes follow the unpacked data and are not counted in the returned size; the three
  // old bytes of the target are gone.
  ASSERT_EQ(target.size(), original.size() + 2);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), target.begin()));
  EXPECT_EQ(target[original.size()], 0);
  EXPECT_EQ(target[original.size() + 1], 0);
  // Stored bytes that are not scrambled do not inflate; the target keeps its old contents.
  StoreDeflated(original, uint32_t(original.size()));
  std::vector<uint8_t> kept = {7};
  EXPECT_EQ(Host_UnpackScrambledAsset(kept, TestGetter), 0u);
  EXPECT_EQ(kept, std::vector<uint8_t>{7});
}

TEST(ScrambledAssets, WordScrambledPayloadInflatesWithItsSelectors)
{
  std::vector<uint8_t> original = ReadDiskFile(std::string(ZORV_HOSTCORE_DATA) + "/strings_later.txt");
  std::vector<uint8_t> payload = ReadDiskFile(kFixtures + "/scrambled_words.bin");
  ASSERT_EQ(payload.size() % 8, 0u);
  std::vector<uint8_t> out(original.size());
  // The selectors 5 and 9 must match those the fixture was packed with. Changing only the second
  // to 10, as below, makes the call return -1.
  EXPECT_EQ(
      Host_InflateScrambled(out.data(), payload.data(), uint32_t(out.size()), uint32_t(payload.size()), false, 5, 9),
      int32_t(original.size()));
  EXPECT_EQ(out, original);
  EXPECT_EQ(
      Host_InflateScrambled(out.data(), payload.data(), uint32_t(out.size()), uint32_t(payload.size()), false, 5, 10),
      -1);
}
TEST(EmbeddedAssets, EachInflatesToItsStatedSizeAndDecodes)
{
  ASSERT_EQ(kHostCoreTestAssets.count, 2u);
  std::vector<uint8_t> data;
  ASSERT_TRUE(Host_InflateAsset(data, Host_EmbeddedAssetGetter<kHostCoreTestAssets_cursor_zorvtex>));
  EXPECT_EQ(data.size(), kHostCoreTestAssets_cursor_zorvtex.inflatedSize);
  SZorvTexHeader h;
  ASSERT_TRUE(ZorvTex_ReadHeader(data.data(), data.size(), h));
  // The 5492 bytes checked below are the 32-byte header and 5460 bytes of texels, the full
  // six-level chain of a 32 x 32 image at 4 bytes per texel.
  EXPECT_EQ(h.dataBytes, data.size() - 32);
  EXPECT_EQ(data.size(), 5492u); // the size of the built-in 32 x 32 cursor format

  std::vector<int16_t> samples;
  uint32_t bytes = 0;
  ASSERT_TRUE(Host_LoadEmbeddedSound(samples, bytes, Host_EmbeddedAssetGetter<kHostCoreTestAssets_ui_wav>));
  // Takes off the 44-byte WAV header and counts 2 bytes per frame, which holds for 16-bit mono.
  uint32_t frames = uint32_t((kHostCoreTestAssets_ui_wav.inflatedSize - 44) / 2);
  // The sound is resampled from 11025 to 48000 Hz and the count rounded to the nearest: 100 frames
  // give 435.37, so 435 samples.
  EXPECT_EQ(samples.size(), size_t(std::floor(frames / 11025.0 * 48000 + 0.5)));
  EXPECT_EQ(bytes, samples.size() * 2);
}
} // namespace
