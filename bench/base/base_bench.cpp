// Costs of the shared text helpers and locks: the formatter against the C library on a typical
// log line, the UTF conversions on a mixed 4 KiB text, and a ranked lock with and without the
// order check.

#include "base/format.h"
#include "base/lock_rank.h"
#include "base/utf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace
{
// Both formatter runs produce "Frame 1234: video took 3.14 ms (00000000DEADBEEF)"; keep the format
// and arguments the same as in BM_SnprintfLogLine, or the two times no longer compare.
void BM_FormatLogLine(benchmark::State& state)
{
  char buf[256];
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(
        Fmt_Format(buf, sizeof(buf), "Frame %d: %s took %.2f ms (%016llX)", 1234, "video", 3.14159, 0xDEADBEEFULL));
  }
}
BENCHMARK(BM_FormatLogLine);

void BM_SnprintfLogLine(benchmark::State& state)
{
  char buf[256];
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(
        std::snprintf(buf, sizeof(buf), "Frame %d: %s took %.2f ms (%016llX)", 1234, "video", 3.14159, 0xDEADBEEFULL));
  }
}
BENCHMARK(BM_SnprintfLogLine);

void BM_FormatWideWithText(benchmark::State& state)
{
  char16_t buf[256];
  // The capacity is 256 char16_t units; sizeof(buf) would give 512 here. %ls takes the UTF-16
  // argument, %s the narrow UTF-8 one.
  for (auto _ : state)
    benchmark::DoNotOptimize(Fmt_FormatW(buf, 256, u"%ls: %s [%5d]", u"Player \u00E9", "Caf\xC3\xA9", 42));
}
BENCHMARK(BM_FormatWideWithText);

std::string MixedText()
{
  std::string text;
  // Whole 39-byte pieces are appended, so no sequence is cut: 106 pieces give 4134 bytes, holding
  // 2-, 3- and 4-byte sequences.
  while (text.size() < 4096)
    text += "Plain ASCII words, caf\xC3\xA9, \xE2\x82\xAC 5, \xF0\x9F\x98\x80. ";
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state)
{
  const std::string text = MixedText();
  std::u16string out;
  for (auto _ : state)
    benchmark::DoNotOptimize(Utf_Utf8ToUtf16(text, out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Utf16ToUtf8(benchmark::State& state)
{
  // Utf_ToUtf16 returns an empty string for invalid input, so MixedText must stay valid UTF-8 or
  // the loop would time nothing.
  const std::u16string text = Utf_ToUtf16(MixedText());
  std::string out;
  for (auto _ : state)
    benchmark::DoNotOptimize(Utf_Utf16ToUtf8(text, out));
  // Counts input bytes, two per UTF-16 unit: 34 units a piece, 3604 in all, make 7208 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8);

template<bool kCheck> void BM_RankedLockPair(benchmark::State& state)
{
  CRankedMutexT<std::recursive_mutex, kCheck> machine(ELockRank::Machine);
  CRankedMutexT<std::mutex, kCheck> queue(ELockRank::FrameQueue);
  for (auto _ : state)
  {
    // One thread takes both locks, so there is no contention; the guards release in reverse order,
    // queue before machine.
    std::lock_guard a(machine);
    std::lock_guard b(queue);
  }
}
BENCHMARK(BM_RankedLockPair<false>)->Name("BM_RankedLockPair/unchecked");
BENCHMARK(BM_RankedLockPair<true>)->Name("BM_RankedLockPair/checked");
} // namespace
