// The chunk store on a 128 MiB disk of deflated 64 KiB chunks: how long until the first sector
// can be read, and until the reader thread has made every chunk resident.
#include "machine_ki/board/disk_chunks.h"
#include "tools/zorhard/zorhard_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>

namespace
{
constexpr uint32_t kDiskBytes = 128u << 20;

struct SImage
{
  std::shared_ptr<std::vector<uint8_t>> file;
  SZorhardImage image;
};

// An owning source, so the reader thread may keep it.
class COwnedSource final : public IZorhardSource
{
public:
  explicit COwnedSource(std::shared_ptr<std::vector<uint8_t>> bytes) : m_bytes(std::move(bytes)) {}
  uint64_t GetSize() override { return m_bytes->size(); }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override
  {
    return CZorhardMemorySource(*m_bytes).ReadAt(offset, dst, n);
  }

private:
  std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

const SImage& Image()
{
  static SImage s = []
  {
    SZorhardWriterInput in;
    in.disk.resize(kDiskBytes);
    // Compressible but not trivial: every sector numbered, the rest a slow pattern.
    for (uint32_t s = 0; s < kDiskBytes / 512; ++s)
    {
      std::memcpy(in.disk.data() + size_t{s} * 512, &s, 4);
      std::memset(in.disk.data() + size_t{s} * 512 + 4, static_cast<int>(s >> 7), 508);
    }
    in.chunkSize = 0x10000;
    SImage out;
    out.file = std::make_shared<std::vector<uint8_t>>(Zorhard_Write(in));
    std::unique_ptr<uint8_t[]> roms(new uint8_t[9 * 0x80000]);
    CZorhardMemorySource src(*out.file);
    const SKIContentId accepted[] = {{in.contentId, 0}};
    Zorhard_Load(src, accepted, roms.get(), Zorhard_InflateZlib, nullptr, &out.image);
    return out;
  }();
  return s;
}

void BM_DiskFirstSector(benchmark::State& state)
{
  const SImage& img = Image();
  uint8_t buf[512];
  for (auto _ : state)
  {
    CKIDiskStore store;
    store.Start(img.image, std::make_shared<COwnedSource>(img.file), nullptr, nullptr);
    // A sector in the middle of the disk: the request has to jump the sweep.
    benchmark::DoNotOptimize(store.ReadSector(buf, kDiskBytes / 1024));
    state.PauseTiming();
    store.Reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiskFirstSector)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiskAllResident(benchmark::State& state)
{
  const SImage& img = Image();
  for (auto _ : state)
  {
    CKIDiskStore store;
    store.Start(img.image, std::make_shared<COwnedSource>(img.file), nullptr, nullptr);
    while (!store.IsAllResident())
      std::this_thread::yield();
    state.PauseTiming();
    store.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDiskBytes);
}
BENCHMARK(BM_DiskAllResident)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
