// Host core figures: zlib MB/s on 16 MB, FNV-1a GB/s, archive reads MB/s with 1 and 4 threads,
// PNG decode Mpixel/s and the cost of a log call while logging is off.
#include "host/files/archive_format.h"
#include "host/files/file_object.h"
#include "host/media/host_util.h"
#include "host/media/image_codec.h"
#include "host/core/log.h"
#include "host/media/zlib_codec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <zlib.h>

namespace
{
// Times the codecs, the hash, archive reads, PNG decoding and a disabled log call. Inputs are
// prepared before the timed loops, so the figures leave out the set-up. The compression, hash and
// archive cases draw on one shared 16 MB buffer, built on first use. Their rates count
// uncompressed bytes, which keeps packing and unpacking comparable.
constexpr size_t kSixteenMB = size_t(16) << 20;

// Compressible but not trivial: short random runs drawn from a small alphabet.
const std::vector<uint8_t>& SampleData()
{
  // The static is filled once, even if several threads arrive together, and the fixed seed gives
  // the same bytes in every run, so figures can be compared.
  static const std::vector<uint8_t> s_data = []
  {
    std::vector<uint8_t> data(kSixteenMB);
    std::mt19937 random(1234);
    for (size_t i = 0; i < data.size();)
    {
      uint8_t value = uint8_t('a' + random() % 16);
      // Runs are 1 to 8 bytes long; the second test cuts the last one off at the end of the
      // buffer.
      for (size_t run = 1 + random() % 8; run > 0 && i < data.size(); --run)
        data[i++] = value;
    }
    return data;
  }();
  return s_data;
}

void BM_Deflate(benchmark::State& state)
{
  const std::vector<uint8_t>& data = SampleData();
  // The spare 1024 bytes leave room for the format's overhead.
  std::vector<uint8_t> out(data.size() + 1024);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Host_Deflate(out.data(), data.data(), uint32_t(out.size()), uint32_t(data.size()), state.range(0) != 0, false));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
// The argument becomes the fifth parameter of Host_Deflate, true in the first case and false in
// the second.
BENCHMARK(BM_Deflate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state)
{
  const std::vector<uint8_t>& data = SampleData();
  std::vector<uint8_t> packed(data.size() + 1024);
  // Packing happens once outside the loop; the returned size is the input length of each inflate.
  int32_t size = Host_Deflate(packed.data(), data.data(), uint32_t(packed.size()), uint32_t(data.size()), true, false);
  std::vector<uint8_t> out(data.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(Host_Inflate(out.data(), packed.data(), uint32_t(out.size()), uint32_t(size), false));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_Fnv1a64(benchmark::State& state)
{
  const std::vector<uint8_t>& data = SampleData();
  // DoNotOptimize keeps the hash result in use, so the compiler cannot drop the call.
  for (auto _ : state)
    benchmark::DoNotOptimize(Host_HashFNV1a64(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_Fnv1a64)->Unit(benchmark::kMillisecond);

// One archive of four 4 MB entries in a scratch program folder, mounted once for all runs.
struct SArchiveFixture
{
  std::filesystem::path folder;
  SArchiveFixture()
  {
    // The random suffix keeps runs that share the temporary directory apart.
    folder = std::filesystem::temp_directory_path() / ("zorv-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t>& data = SampleData();
    std::vector<SZorvArcSource> sources;
    // Entry i is the i-th quarter of the sample data: e1 holds bytes 4194304 up to, but not
    // including, 8388608.
    for (int i = 0; i < 4; ++i)
      sources.push_back({"e" + std::to_string(i), std::vector<uint8_t>(data.begin() + i * (kSixteenMB / 4),
                                                                       data.begin() + (i + 1) * (kSixteenMB / 4))});
    std::vector<uint8_t> archive = ZorvArc_Build(sources);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is mounted.
    std::ofstream(folder / "bench.zarc", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    std::string text = folder.string() + "/";
    // The program folder is set before mounting because the archive path, and later the entry
    // names, are built from it.
    File_SetProgramDir(std::u16string(text.begin(), text.end()));
    Host_MountArchive(File_GetProgramDir() + u"bench.zarc");
  }
  ~SArchiveFixture()
  {
    // Unmounting comes first so that the archive is no longer mounted when its folder is deleted.
    Host_UnmountArchives();
    std::filesystem::remove_all(folder);
  }
};

void BM_ArchiveRead(benchmark::State& state)
{
  // The first thread to arrive builds the fixture while the others wait; it lasts until the
  // process exits, so both thread counts use the same mount.
  static SArchiveFixture s_fixture;
  std::vector<uint8_t> buffer(64 * 1024);
  // With four threads each one reads its own entry, e0 to e3; a single thread reads e0.
  std::u16string name = File_GetProgramDir() + u"e" + char16_t(u'0' + state.thread_index() % 4);
  size_t bytes = 0;
  for (auto _ : state)
  {
    CZorvaneFile file;
    file.Open(name, CZorvaneFile::kModeRead);
    while (size_t n = file.Read(buffer.data(), buffer.size()))
      bytes += n;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
// Rates use wall-clock time, so the four-thread figure shows the combined throughput.
BENCHMARK(BM_ArchiveRead)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 1024 x 1024 RGBA PNG written with zlib by hand.
std::vector<uint8_t> MakePng(uint32_t side)
{
  // PNG stores numbers with the high byte first: 1024 is written as 0, 0, 4, 0.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x)
  {
    for (int s = 24; s >= 0; s -= 8)
      v.push_back(uint8_t(x >> s));
  };
  // The length field counts the body alone, while the checksum covers the type and the body.
  auto chunk = [&](std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body)
  {
    be32(png, uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    be32(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < side; ++y)
  {
    // Each row starts with a filter byte, and 0 means unfiltered, so a row of 1024 pixels takes
    // 4097 bytes.
    raw.push_back(0);
    for (uint32_t x = 0; x < side * 4; ++x)
      raw.push_back(uint8_t((x * 7 + y * 3) & 0xFF));
  }
  // The buffer starts at zlib's worst-case size; compress then stores the real length in idatSize
  // and the vector is cut to it.
  std::vector<uint8_t> idat(compressBound(uLong(raw.size())));
  uLongf idatSize = idat.size();
  compress(idat.data(), &idatSize, raw.data(), uLong(raw.size()));
  idat.resize(idatSize);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  be32(ihdr, side);
  be32(ihdr, side);
  // Eight bits per channel, colour type 6 for RGBA, then the standard compression and filter
  // methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});
  return png;
}

void BM_PngDecode(benchmark::State& state)
{
  const uint32_t side = 1024;
  std::vector<uint8_t> png = MakePng(side);
  for (auto _ : state)
  {
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    benchmark::DoNotOptimize(Png_DecodeToRGBA(&pixels, png.data(), int32_t(png.size()), 4, &w, &h));
    // Every decode returns a new buffer, so it is released inside the loop or memory would grow
    // with the iteration count. The release is part of the measured time.
    std::free(pixels);
  }
  // One iteration counts 1024 * 1024 / 1e6, about 1.05 megapixels, and kIsRate divides the total
  // by the elapsed time.
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(state.iterations()) * side * side / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

void BM_LogWhileOff(benchmark::State& state)
{
  // The switch stays off after this benchmark, as nothing here turns logging back on.
  Log_SetEnabled(false, false);
  for (auto _ : state)
    Log_Printf(0, "frame %d took %f ms\n", 7, 1.5);
}
BENCHMARK(BM_LogWhileOff);
} // namespace
