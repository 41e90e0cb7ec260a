// The .zorvimg format: ripping a 50 MB synthetic CUE/BIN with and without the survey for repeated
// sectors (time and file size), and random-sector reads of the result.
#include "host/discs/disc_generic.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_rip_writer.h"
#include "host/discs/disc_zorvimg.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The integer division rounds down: 50,000,000 / 2352 gives 21,258 sectors, or 49,998,816 bytes.
constexpr uint32_t kSectors = 50u * 1000 * 1000 / kCdMainBytes;

// A quarter zero sectors, a quarter drawn from 20 repeated sectors, half audio-like tones with
// noise in their low bits.
struct SRipFiles
{
  fs::path dir;
  std::u16string sheet;
  SRipFiles()
  {
    // The process id keeps two runs at the same time out of each other's folder, which matters
    // because the destructor removes the whole folder.
    dir = fs::temp_directory_path() / ("zorv_bench_zorvimg_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The fixed seed gives the same disc contents on each run with the same standard library, so
    // file sizes can be compared between runs.
    std::mt19937 random(36);
    std::vector<std::vector<char>> repeated(20, std::vector<char>(kCdMainBytes));
    for (auto& r : repeated)
      for (char& c : r)
        c = static_cast<char>(random());
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    std::vector<char> sector(kCdMainBytes);
    for (uint32_t s = 0; s < kSectors; ++s)
    {
      switch (s % 4)
      {
      case 0:
        std::fill(sector.begin(), sector.end(), 0);
        break;
      case 1:
        // About 5,300 sectors share these 20 contents, which gives the survey repeats to find that
        // are not plain zeros.
        sector = repeated[random() % repeated.size()];
        break;
      default:
        for (uint32_t i = 0; i < kCdMainBytes / 2; ++i)
        {
          // One sector holds 588 stereo frames of 4 bytes. i counts 16-bit samples, so i / 2 gives
          // the left and right sample of a frame the same time, and s * 588 carries the tone on
          // across sectors.
          const double t = (s * 588.0 + i / 2) / 44100.0;
          const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * t) + (random() % 64));
          // Samples are stored low byte first. The peak is about 8000 + 63, well inside int16_t.
          sector[2 * i] = static_cast<char>(v & 0xFF);
          sector[2 * i + 1] = static_cast<char>(v >> 8);
        }
      }
      bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
    // The temporary stream closes at the end of this statement and bin closes when the constructor
    // returns, so both files are complete before a benchmark parses the sheet.
    std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string path = (dir / "disc.cue").string();
    sheet.assign(path.begin(), path.end());
  }
  ~SRipFiles() { fs::remove_all(dir); }
};

const SRipFiles& Files()
{
  // Built on the first call and shared by the benchmarks, so the source disc is written once per
  // process and removed at exit.
  static const SRipFiles files;
  return files;
}

std::u16string OutPath(const char* name)
{
  const std::string path = (Files().dir / name).string();
  return std::u16string(path.begin(), path.end());
}

void BM_RipFiftyMegabytes(benchmark::State& state)
{
  SCdImageDesc desc;
  Disc_ParseCue(desc, Files().sheet);
  const bool survey = state.range(0) != 0;
  const std::u16string out = OutPath(survey ? "survey.zorvimg" : "plain.zorvimg");
  for (auto _ : state)
  {
    // Deleting the previous output and building the source are kept out of the measured time.
    state.PauseTiming();
    fs::remove(Files().dir / (survey ? "survey.zorvimg" : "plain.zorvimg"));
    CZorvaneCDImageGeneric source(desc);
    SDiscRipProgress progress;
    std::atomic<bool> stop{false};
    state.ResumeTiming();
    DiscRip_WriteImage(source, 1, out, {true, survey}, progress, stop);
  }
  const auto size = fs::file_size(Files().dir / (survey ? "survey.zorvimg" : "plain.zorvimg"));
  state.counters["file MB"] = static_cast<double>(size) / 1e6;
  state.counters["source MB"] = kSectors * double{kCdMainBytes} / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSectors * kCdMainBytes);
}
// Each survey setting is ripped once, as a single rip is long enough to measure. Real time is used
// so that waiting and work on other threads count too.
BENCHMARK(BM_RipFiftyMegabytes)->Arg(0)->Arg(1)->ArgName("survey")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZorvImgRandomSectors(benchmark::State& state)
{
  const std::u16string out = OutPath("random.zorvimg");
  // The library may call this function several times while it settles the iteration count. The
  // image is ripped on the first call only and reused after that.
  if (!fs::exists(Files().dir / "random.zorvimg"))
  {
    SCdImageDesc desc;
    Disc_ParseCue(desc, Files().sheet);
    CZorvaneCDImageGeneric source(desc);
    SDiscRipProgress progress;
    std::atomic<bool> stop{false};
    DiscRip_WriteImage(source, 1, out, {true, true}, progress, stop);
  }
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(out);
  std::mt19937 random(1);
  for (auto _ : state)
  {
    // The sheet's only track starts at disc sector 150, after the two-second lead-in, so the seeks
    // fall in 150 to 21,407 and hit stored sectors.
    image->Seek(150 + random() % kSectors);
    benchmark::DoNotOptimize(image->GetSectorData());
  }
}
BENCHMARK(BM_ZorvImgRandomSectors)->Unit(benchmark::kMicrosecond);

} // namespace
