// Disc images: sequential and random reads of a CUE/BIN through the file-backed image, the
// full-image cache filling a 74-minute disc, and the disc id over its 8 MiB read limit.
#include "host/discs/disc_cache.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_parse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Measures how fast disc images deliver sectors and how long the work around them takes. The two
// read benchmarks and the disc id share one CUE/BIN pair, written on first use by Files() and
// removed when the process exits. The reads go through OpenSheet, while the id works on the parsed
// sheet directly. The cache benchmark uses no files: CSyntheticDisc makes up its sectors, so disk
// speed does not enter into it. Preparation such as opening or parsing stays outside the timed
// loops.
constexpr uint32_t kFileSectors = 4000; // 9.4 MB: past the id's 8 MiB limit
// Disc addresses begin after the standard two-second lead of 75 sectors a second, so the first
// sector of the BIN is read as sector 150.
constexpr uint32_t kDiscStart = 150;
// 74 minutes of 60 seconds at 75 sectors a second make 333000 sectors.
constexpr uint32_t k74MinuteSectors = 74 * 60 * 75;

// A CUE sheet with one data track over a BIN of kFileSectors patterned sectors, in a folder of
// its own that goes with the process.
struct SDiscFiles
{
  std::filesystem::path dir;
  std::u16string sheet;
  SDiscFiles()
  {
    // The process id in the name keeps two runs at the same time from writing to, or removing,
    // each other's files.
    dir = std::filesystem::temp_directory_path() / ("zorv_bench_disc_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<char> sector(kCdMainBytes);
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    for (uint32_t s = 0; s < kFileSectors; ++s)
    {
      // Byte i of sector s is the low byte of i * 13 + s, so neighbouring sectors differ: byte 2
      // is 26 in sector 0 and 27 in sector 1.
      for (uint32_t i = 0; i < kCdMainBytes; ++i)
        sector[i] = static_cast<char>(i * 13 + s);
      bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
    std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const std::string path = (dir / "disc.cue").string();
    // Each byte becomes one UTF-16 unit, which is right as long as the temporary path is plain
    // ASCII.
    sheet.assign(path.begin(), path.end());
  }
  ~SDiscFiles() { std::filesystem::remove_all(dir); }
};

const SDiscFiles& Files()
{
  static const SDiscFiles files;
  return files;
}

std::shared_ptr<CZorvaneCDImageBase> OpenSheet()
{
  std::shared_ptr<CZorvaneCDImageBase> image;
  uint64_t id = 0;
  if (!Disc_OpenImage(image, &id, Files().sheet.c_str()))
    return nullptr;
  // Done once here, so that both read benchmarks have their sector buffer before the first Seek.
  image->AllocSectorBuffer();
  return image;
}

void BM_SequentialBinRead(benchmark::State& state)
{
  std::shared_ptr<CZorvaneCDImageBase> image = OpenSheet();
  if (!image)
  {
    state.SkipWithError("the sheet does not open");
    return;
  }
  uint64_t sum = 0;
  for (auto _ : state)
  {
    // Covers the whole BIN, sectors 150 to 4149, in each iteration. Summing a byte from each
    // sector keeps the reads from being optimised away.
    for (uint32_t s = kDiscStart; s < kDiscStart + kFileSectors; ++s)
    {
      image->Seek(s);
      sum += image->GetSectorData()[s % kCdMainBytes];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSectors * kCdMainBytes);
}
// The read-ahead thread does part of the work: real time is what the machine waits.
BENCHMARK(BM_SequentialBinRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// One seek to a random sector and its read: the time per iteration is the latency.
void BM_RandomSeekRead(benchmark::State& state)
{
  std::shared_ptr<CZorvaneCDImageBase> image = OpenSheet();
  if (!image)
  {
    state.SkipWithError("the sheet does not open");
    return;
  }
  // The fixed seed gives the same sequence of sectors in each run, so results can be compared.
  std::mt19937 random(7);
  // The distribution includes both ends, hence the -1 to stay on the last sector of the file.
  std::uniform_int_distribution<uint32_t> pick(kDiscStart, kDiscStart + kFileSectors - 1);
  uint64_t sum = 0;
  for (auto _ : state)
  {
    image->Seek(pick(random));
    sum += image->GetSectorData()[0];
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RandomSeekRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 74-minute disc made on the fly, so the cache's own copying is what is measured.
class CSyntheticDisc : public CZorvaneCDImageBase
{
public:
  uint32_t GetTrackSectorSize(uint32_t) override { return kCdMainBytes; }
  uint32_t GetSessionTrackCount(uint32_t) override { return 1; }
  uint32_t GetSessionFirstTrack(uint32_t) override { return 1; }
  uint32_t GetTrackCount() override { return 1; }
  uint32_t GetSessionCount() override { return 1; }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t) override { *first = *last = 1; }
  // The lead-out lies one past the last sector, at the same limit that Seek checks.
  void GetSessionLeadOutMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(kDiscStart + k74MinuteSectors, m, s, f); }
  void GetTrackStartMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(kDiscStart, m, s, f); }
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  bool Seek(uint32_t sector) override
  {
    // The position is stored even when the sector lies past the end; the return value alone tells
    // the caller.
    m_position = sector;
    return sector < kDiscStart + k74MinuteSectors;
  }
  uint32_t GetPosition() override { return m_position; }
  const uint8_t* GetSectorData() override
  {
    // memset keeps the low byte of the position, so sector 300 is filled with 44. The source's
    // cost is one fill per sector.
    std::memset(m_sector, static_cast<int>(m_position), sizeof(m_sector));
    return m_sector;
  }
  const uint8_t* GetSubchannelData() override { return nullptr; }

private:
  uint32_t m_position = 0;
  uint8_t m_sector[kCdMainBytes] = {};
};

void BM_CacheFill74Minutes(benchmark::State& state)
{
  uint64_t bytes = 0;
  for (auto _ : state)
  {
    std::shared_ptr<CZorvaneCDImageBase> image = Disc_CreateCache(std::make_shared<CSyntheticDisc>());
    // The copy counters belong to the cache class, so the cast is needed to watch them. It gives
    // null when Disc_CreateCache returned no cache, and the benchmark then stops with an error.
    auto* cache = dynamic_cast<CZorvaneCDImageCache*>(image.get());
    if (cache == nullptr)
    {
      state.SkipWithError("the cache's memory could not be had");
      return;
    }
    // The copying goes on while this thread sleeps, which is why real time is measured. Polling
    // can add about a millisecond to an iteration.
    while (cache->GetCopiedCount() < cache->GetSectorCount())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bytes = static_cast<uint64_t>(cache->GetSectorCount()) * (kCdMainBytes + kCdSubBytes);
    // Freeing the cache is kept out of the measured time, and it happens before the next iteration
    // so that two full caches never exist at once.
    state.PauseTiming();
    image.reset();
    state.ResumeTiming();
  }
  state.counters["sectors"] = static_cast<double>(k74MinuteSectors);
  state.counters["cache MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CacheFill74Minutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DiscIdAtTheLimit(benchmark::State& state)
{
  SCdImageDesc desc;
  if (!Disc_ParseCue(desc, Files().sheet))
  {
    state.SkipWithError("the sheet does not parse");
    return;
  }
  uint64_t id = 0;
  int64_t total = 0;
  for (auto _ : state)
  {
    Disc_ComputeId(id, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage);
    benchmark::DoNotOptimize(id);
  }
  // Counts the limit rather than the file size, since the id stops reading there. This holds while
  // the BIN is longer than 8 MiB, which takes at least 3567 sectors of 2352 bytes; kFileSectors
  // must not drop below that.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDiscIdLimitImage);
}
BENCHMARK(BM_DiscIdAtTheLimit)->Unit(benchmark::kMillisecond);

} // namespace
