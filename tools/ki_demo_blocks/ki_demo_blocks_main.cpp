// zorv_ki_demo_blocks --image <file.zorhard> [--image <file.zorhard> ...] --frames <n> --out <file.cpp>
//   --index <file.bin>
// Boots each KI image on the interpreter alone for n frames and writes the machine's block table:
// one block per run the programs executed in main RAM, taken from the decode cache afterwards,
// with the routine table the plug-in links, and the block index that keys them by guest code
// in its stored form (packed by the build before the plug-in embeds it). Code in the boot ROM
// gets no block. A run whose code another image already gave is listed once: the index keys
// blocks by their code, not by where it lies.
#include "machine_ki/board/decode_cache_file.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"
#include "machine_ki/cpu/mips_block_index.h"
#include "tools/mips_blockgen/mips_blockgen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
int Fail(const std::string& message)
{
  std::fprintf(stderr, "zorv_ki_demo_blocks: %s\n", message.c_str());
  return 1;
}

struct SHost
{
  std::vector<uint8_t> frame;
  static void* FrameBuffer(void* user, uint32_t, uint32_t width, uint32_t height, uint32_t bpp, bool)
  {
    auto* host = static_cast<SHost*>(user);
    host->frame.resize(static_cast<size_t>(width) * height * bpp);
    return host->frame.data();
  }
};
/// Boots `path` for `frames` frames and lists the runs it executed in main RAM, loops entered in
/// their middle included, with `ram` a copy of main RAM afterwards (the runs' code).
bool CollectRuns(const std::string& path, unsigned long frames, std::vector<SBlockRun>& runs, std::vector<uint8_t>& ram)
{
  SHost host;
  SKIMachineHooks hooks;
  hooks.user = &host;
  hooks.getFrameBuffer = SHost::FrameBuffer;
  CKISettings settings;
  auto owned = std::make_unique<CKIMipsCpu>();
  const CKIMipsCpu* cpu = owned.get();
  CKIMachine machine(std::move(owned), &settings, hooks);
  if (!machine.LoadContentPath(path.c_str()))
    return false;
  machine.Reset();
  machine.m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) {};
  for (unsigned long f = 0; f < frames; ++f)
    machine.RunFrame();

  // Main RAM's decoded stretches, as the decode-cache file would store them.
  const uint32_t count = std::min(cpu->GetDecodeEntryCount(), kicache::kFirstRomWord);
  std::vector<SKICodeCacheRun> decoded;
  for (uint32_t w = 0; w < count;)
  {
    if (!(cpu->GetDecodeEntry(w).flags & kicache::kDecodedFlag))
    {
      ++w;
      continue;
    }
    SKICodeCacheRun stretch{w, {}};
    for (; w < count && (cpu->GetDecodeEntry(w).flags & kicache::kDecodedFlag); ++w)
      stretch.words.push_back(cpu->GetDecodeEntry(w));
    decoded.push_back(std::move(stretch));
  }
  BlockGen_RunsFromDecoded(decoded, runs);
  const uint8_t* memory = machine.GetMemoryBase();
  SBlockImage image{{memory, memory + 4ull * kicache::kFirstRomWord}, 0};
  BlockGen_AddBranchEntries(image, runs);
  // The demo's blocks keep the interpreter's runs: a longer block goes further past the end of
  // a slice, which moves the point inside a frame where the processor stops, and the demo must
  // end every frame as the interpreter alone does. One-word runs are dropped.
  BlockGen_ExtendRuns(image, runs, 0);
  ram = std::move(image.bytes);
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> imagePaths;
  std::string framesText, outPath, indexPath;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    const std::string key = argv[i];
    if (key == "--image")
      imagePaths.push_back(argv[i + 1]);
    else if (key == "--frames")
      framesText = argv[i + 1];
    else if (key == "--out")
      outPath = argv[i + 1];
    else if (key == "--index")
      indexPath = argv[i + 1];
    else
      return Fail("unknown option " + key);
  }
  char* end = nullptr;
  const unsigned long frames = std::strtoul(framesText.c_str(), &end, 10);
  if (argc % 2 != 1 || imagePaths.empty() || outPath.empty() || indexPath.empty() || framesText.empty() || *end || frames == 0 ||
      frames > 100000)
    return Fail("usage: --image <file.zorhard> [--image ...] --frames <1 to 100000> --out <file.cpp> --index <file.bin>");

  // The images' main RAM one after another: a run's offset is its memory offset plus
  // kRamBytes times its image's place in the list.
  constexpr uint64_t kRamBytes = 4ull * kicache::kFirstRomWord;
  SBlockImage image{{}, 0};
  std::vector<SBlockRun> runs;
  std::set<std::vector<uint32_t>> listed;
  for (size_t k = 0; k < imagePaths.size(); ++k)
  {
    std::vector<SBlockRun> own;
    std::vector<uint8_t> ram;
    if (!CollectRuns(imagePaths[k], frames, own, ram))
      return Fail("cannot load " + imagePaths[k]);
    const uint32_t shift = static_cast<uint32_t>(kRamBytes * k);
    for (const SBlockRun& r : own)
    {
      if (static_cast<uint64_t>(r.offset) + 4ull * r.words > ram.size())
        return Fail("a run of " + imagePaths[k] + " lies outside main RAM");
      std::vector<uint32_t> code(r.words);
      std::memcpy(code.data(), ram.data() + r.offset, 4ull * r.words);
      if (listed.insert(std::move(code)).second)
        runs.push_back({r.offset + shift, r.words});
    }
    image.bytes.insert(image.bytes.end(), ram.begin(), ram.end());
  }
  const std::string name = "kKIGeneratedBlocks";
  std::string source, error;
  if (!BlockGen_Emit(image, runs, name, source, error))
    return Fail(error);
  source += BlockGen_MachineTable(name, runs.size());
  std::ofstream out(outPath, std::ios::binary);
  out << source;
  if (!out)
    return Fail("cannot write " + outPath);

  // Block i is table slot i (BlockGen_MachineTable); the guest code is the image's words.
  std::vector<std::vector<uint32_t>> code(runs.size());
  std::vector<SPrecompiledBlockEntry> entries;
  for (size_t i = 0; i < runs.size(); ++i)
  {
    code[i].resize(runs[i].words);
    std::memcpy(code[i].data(), image.bytes.data() + runs[i].offset, 4ull * runs[i].words);
    entries.push_back({runs[i].words, static_cast<uint32_t>(i), code[i].data()});
  }
  const std::vector<uint8_t> index = MIPS_BlockIndexBytes(entries);
  std::ofstream indexOut(indexPath, std::ios::binary);
  indexOut.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
  if (!indexOut)
    return Fail("cannot write " + indexPath);
  std::printf("zorv_ki_demo_blocks: %zu blocks from %zu images\n", runs.size(), imagePaths.size());
  return 0;
}
