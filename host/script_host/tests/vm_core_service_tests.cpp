// General services called as the gate calls them: the script heap, maths, conversions, strings
// and memory, the log's escaping, assert and the transfer ring.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"

#include "base/log.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"
#include "host/script_host/script_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Calls entries of the service table directly on a test machine and checks their return values,
// the guest memory they write and the log lines they cause. Inputs and results go through guest
// addresses around m.data, often pre-filled with a marker so that an untouched cell can be told
// from a written one. The fixture routes the log into this vector and detaches it afterwards; the
// vector outlives a test, so it is emptied before each one. The last test also sets host,
// front-end and presence state shared by the process, and clears it again.
std::vector<std::string> s_log;
// One write makes one entry, so the entry count is the number of messages; the level is dropped.
const SLogSink kCaptureSink{[] { return true; }, [] { return true; },
                            [](int32_t, const char* text) { s_log.emplace_back(text); }};

class ScriptHostCoreServices : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_log.clear();
    Log_SetSink(&kCaptureSink);
  }
  void TearDown() override { Log_SetSink(nullptr); }

  /// Runs service n directly, as the gate would: P is the view of address p (0 = null).
  int32_t Call(uint32_t n, uint32_t p, int32_t a = 0, int32_t b = 0)
  {
    // Taken here because the services are called without the gate; it nests, so a test may already
    // hold it.
    std::lock_guard run(m.vm.runLock);
    uint8_t* view = p != 0 ? VMView_Span(&m.vm.cpu, p, 0) : nullptr;
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, view, a, b);
  }
  uint32_t Str(uint32_t at, const char* text)
  {
    VMView_Write(&m.vm.cpu, at, text, static_cast<uint32_t>(std::strlen(text) + 1));
    return at;
  }
  std::string ReadStr(uint32_t at) { return std::string(VMHost_String(&m.vm.cpu, at).value_or("<none>")); }
  uint32_t Dbl(uint32_t at, double v)
  {
    VMView_Put<double>(&m.vm.cpu, at, v);
    return at;
  }
  double GetDbl(uint32_t at) { return *VMView_Get<double>(&m.vm.cpu, at); }
  static int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

  CVMTestMachine m;
};

TEST_F(ScriptHostCoreServices, VmAllocSizesReuseAndVersion)
{
  struct Case
  {
    int32_t size;
    uint32_t block;
  };
  // A block is the size plus a 16-byte header, rounded up to 16: 17 + 16 = 33 gives 48, and 100 +
  // 16 = 116 gives 128. The returned pointer is past the header, which holds the guard at p - 16
  // and the block size at p - 12.
  const Case cases[] = {{1, 32}, {16, 32}, {17, 48}, {100, 128}};
  uint32_t expected = m.vm.heapTop + 16;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.size);
    const uint32_t p = static_cast<uint32_t>(Call(6, 0, c.size));
    EXPECT_EQ(p, expected) << "blocks follow each other with no alignment";
    EXPECT_EQ(m.Word(p - 16), 0x12346669u);
    EXPECT_EQ(m.Word(p - 12), c.block);
    // With the heap top at T the pointers are T+16, T+48, T+80 and T+128.
    expected += c.block;
  }
  EXPECT_EQ(Call(6, 0, 0), 0) << "size 0 gives 0";
  const uint32_t p = static_cast<uint32_t>(Call(6, 0, 40));
  EXPECT_EQ(Call(7, 0, I(p)), 0);
  EXPECT_EQ(static_cast<uint32_t>(Call(6, 0, 40)), p) << "a freed block is handed out again";
  EXPECT_EQ(Call(6, 0, 0x7FFFFFF0), 0);
  ASSERT_FALSE(s_log.empty());
  EXPECT_EQ(s_log.back(), "vm_alloc failed for size: 2147483632\n");
  EXPECT_EQ(Call(3, m.data), 0);
  EXPECT_EQ(m.Word(m.data), 2u);
}

TEST_F(ScriptHostCoreServices, VmFreeRefusesWhatIsNotAHeapBlock)
{
  const uint32_t p = static_cast<uint32_t>(Call(6, 0, 20));
  struct Case
  {
    const char* what;
    uint32_t pointer;
    uint32_t guard, size;
  };
  // p was asked for with 20 bytes, so its true block is 20 + 16 rounded up to 48. The guard row
  // keeps that size, and the size rows keep the right guard, so each shows one check refusing on
  // its own.
  const Case cases[] = {
      {"guard overwritten", p, 0x12345678, 48}, {"size below 32", p, 0x12346669, 16},
      {"size not a multiple of 16", p, 0x12346669, 40}, {"block past the heap top", p, 0x12346669, 0x100000},
      {"header below the heap", 16 + 64, 0x12346669, 32}, {"header before address 0", 8, 0x12346669, 32},
      {"outside memory", 0xFFFFFFF8, 0x12346669, 32},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_log.clear();
    // Only a pointer with 16 bytes before it and inside memory has a header to forge; 8 and
    // 0xFFFFFFF8 are passed as they are.
    if (c.pointer >= 16 && c.pointer < m.vm.memSize)
    {
      VMView_Put<uint32_t>(&m.vm.cpu, c.pointer - 16, c.guard);
      VMView_Put<uint32_t>(&m.vm.cpu, c.pointer - 12, c.size);
    }
    const auto freeList = m.vm.freeList;
    EXPECT_EQ(Call(7, 0, I(c.pointer)), 0);
    EXPECT_EQ(m.vm.freeList, freeList) << "nothing freed";
    ASSERT_EQ(s_log.size(), 1u);
    char expected[80];
    std::snprintf(expected, sizeof(expected), "Corrupt memory around VM alloc pointer: %08X\n", c.pointer);
    EXPECT_EQ(s_log[0], expected);
  }
  // Put the header back: one free works, the second is seen.
  VMView_Put<uint32_t>(&m.vm.cpu, p - 16, 0x12346669);
  VMView_Put<uint32_t>(&m.vm.cpu, p - 12, 48);
  s_log.clear();
  Call(7, 0, I(p));
  EXPECT_TRUE(s_log.empty());
  Call(7, 0, I(p));
  EXPECT_EQ(s_log.size(), 1u) << "a double free is logged, not freed twice";
  s_log.clear();
  EXPECT_EQ(Call(7, 0, 0), 0);
  EXPECT_TRUE(s_log.empty()) << "vm_free(0) does nothing";
}

TEST_F(ScriptHostCoreServices, MathsMatchTheCLibrary)
{
  struct Case
  {
    uint32_t n;
    double x, y, expected;
  };
  // The rows that use y are 19, 21 and 25; the rest still pass a y of 0. 7.5 leaves 1.5 after 3 *
  // 2.0, and -1.5 rounds up to -1 in 22 but down to -2 in 23.
  const Case cases[] = {
      {13, 0.5, 0, std::sin(0.5)},       {14, 0.5, 0, std::cos(0.5)},   {15, 0.5, 0, std::tan(0.5)},
      {16, 0.5, 0, std::asin(0.5)},      {17, 0.5, 0, std::acos(0.5)},  {18, 0.5, 0, std::atan(0.5)},
      {19, 1.0, -2.0, std::atan2(1.0, -2.0)}, {20, 1.5, 0, std::exp(1.5)}, {21, 7.5, 2.0, 1.5},
      {22, -1.5, 0, -1.0},               {23, -1.5, 0, -2.0},            {24, 10.0, 0, std::log(10.0)},
      {25, 2.0, 10.0, 1024.0},           {26, -3.25, 0, 3.25},           {27, 2.0, 0, std::sqrt(2.0)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.n);
    Dbl(m.data, c.x);
    Dbl(m.data + 8, c.y);
    // A service that stored nothing would leave -999, which no row expects.
    Dbl(m.data + 16, -999);
    EXPECT_EQ(Call(c.n, m.data, I(m.data + 8), I(m.data + 16)), 0);
    EXPECT_EQ(GetDbl(m.data + 16), c.expected);
  }
  // -0.0 == 0.0 holds, so only the sign bit can show that the sign went.
  Dbl(m.data, -0.0);
  Call(26, m.data, 0, I(m.data + 16));
  EXPECT_FALSE(std::signbit(GetDbl(m.data + 16))) << "fabs clears the sign bit";
  // A result address outside memory writes nothing.
  EXPECT_EQ(Call(13, m.data, 0, I(m.vm.memSize - 4)), 0);
}

TEST_F(ScriptHostCoreServices, NumberConversions)
{
  Dbl(m.data + 64, 0.5);
  // "0.500000" is eight characters and its NUL the ninth byte, so index 8 must be 0 and index 9
  // still the filler.
  VMView_Fill(&m.vm.cpu, m.data, 'Q', 16);
  EXPECT_EQ(Call(28, m.data, I(m.data + 64)), 0);
  EXPECT_EQ(ReadStr(m.data), "0.500000");
  EXPECT_EQ(VMView_Span(&m.vm.cpu, m.data, 10)[8], 0);
  EXPECT_EQ(VMView_Span(&m.vm.cpu, m.data, 10)[9], 'Q') << "nine bytes written, no more";

  struct IntCase
  {
    uint32_t n;
    const char* text;
    int32_t base;
    uint32_t expected;
    // How many characters were consumed, counted from the text's start; 0xFFFF stands for an end
    // cell that was not written.
    uint32_t endOffset;
  };
  // Signed parsing clamps at 0x7FFFFFFF and 0x80000000. Unsigned parsing negates modulo 2^32, so
  // "-4294967295" gives 1, while a magnitude over 0xFFFFFFFF clamps, minus sign or not. The end
  // moves past the digits even then, as in "4294967296" with 10; no digits leaves it at the start,
  // and base 1 leaves the cell alone.
  const IntCase ints[] = {
      {30, "  -42xyz", 0, uint32_t(-42), 0},      {30, "99999999999", 0, 0x7FFFFFFF, 0},
      {31, " 0x1F!", 16, 31, 5},                  {31, "0755", 0, 0755, 4},
      {31, "-99999999999", 10, 0x80000000u, 12},  {31, "zz", 10, 0, 0},
      {31, "12", 1, 0, 0xFFFF},                   {32, "-1", 10, 0xFFFFFFFF, 2},
      {32, "4294967295", 10, 0xFFFFFFFF, 10},     {32, "4294967296", 10, 0xFFFFFFFF, 10},
      {32, "-4294967295", 10, 1, 11},             {32, "-4294967296", 10, 0xFFFFFFFF, 11},
  };
  for (const IntCase& c : ints)
  {
    SCOPED_TRACE(c.text);
    Str(m.data, c.text);
    VMView_Put<uint32_t>(&m.vm.cpu, m.data + 128, 0xFFFF);
    const uint32_t end = c.n == 30 ? 0 : m.data + 128;
    EXPECT_EQ(static_cast<uint32_t>(Call(c.n, m.data, I(end), c.base)), c.expected);
    if (c.n != 30)
    {
      EXPECT_EQ(m.Word(m.data + 128), c.endOffset == 0xFFFF ? 0xFFFFu : m.data + c.endOffset);
    }
  }
  // The blank and "2.5e3" are six characters, so the end is m.data + 6.
  Str(m.data, " 2.5e3rest");
  Call(33, m.data, I(m.data + 128), I(m.data + 64));
  EXPECT_EQ(GetDbl(m.data + 64), 2500.0);
  EXPECT_EQ(m.Word(m.data + 128), m.data + 6);
  VMView_Put<uint32_t>(&m.vm.cpu, m.data + 128, 0xABCD);
  EXPECT_EQ(Call(33, m.data, I(m.data + 128), I(m.vm.memSize - 4)), 0);
  EXPECT_EQ(m.Word(m.data + 128), 0xABCDu) << "a result past the end: nothing stored, not even the end";
  Str(m.data, "1.25");
  Call(29, m.data, I(m.data + 64));
  EXPECT_EQ(GetDbl(m.data + 64), 1.25) << "the \"C\" locale's decimal point";
}

TEST_F(ScriptHostCoreServices, StringsAndMemory)
{
  // 256 bytes apart so that these short strings do not overlap, which the string copies refuse.
  const uint32_t x = m.data, y = m.data + 256, out = m.data + 512;
  struct Case
  {
    uint32_t n;
    const char* first;
    const char* second;
    int32_t b;
    int32_t expected;
  };
  const Case cases[] = {
      {38, "abc", "abd", 0, -1}, {38, "abd", "abc", 0, 1},   {38, "abc", "abc", 0, 0},
      {39, "ABC", "abc", 0, 0},  {39, "abc", "ABD", 0, -1}, {40, "ABCx", "abcy", 3, 0},
      {40, "ABCx", "abcy", 4, 'x' - 'y'}, {36, "hello", "", 0, 5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.first << " " << c.second);
    Str(x, c.first);
    Str(y, c.second);
    const int32_t r = Call(c.n, x, I(y), c.b);
    EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.expected < 0 ? -1 : c.expected > 0 ? 1 : 0);
    if (c.n != 39 && c.n != 40)
    {
      EXPECT_EQ(r, c.expected);
    }
  }
  Str(x, "haystack");
  Str(y, "st");
  EXPECT_EQ(static_cast<uint32_t>(Call(41, x, I(y))), x + 3);
  Str(y, "zz");
  EXPECT_EQ(Call(41, x, I(y)), 0);

  Str(y, "copy");
  EXPECT_EQ(static_cast<uint32_t>(Call(34, out, I(y))), out);
  EXPECT_EQ(ReadStr(out), "copy");
  Str(y, "more");
  EXPECT_EQ(static_cast<uint32_t>(Call(37, out, I(y))), out);
  EXPECT_EQ(ReadStr(out), "copymore");
  VMView_Fill(&m.vm.cpu, out, 'Q', 16);
  EXPECT_EQ(static_cast<uint32_t>(Call(35, out, I(y), 8)), out);
  EXPECT_EQ(std::memcmp(VMView_Span(&m.vm.cpu, out, 9), "more\0\0\0\0Q", 9), 0) << "strncpy pads with NUL";
  // Only "mo" is written; the r is left from the copy before.
  Call(35, out, I(y), 2);
  EXPECT_EQ(std::memcmp(VMView_Span(&m.vm.cpu, out, 3), "mor", 3), 0) << "no NUL when the count ends first";

  // Overlaps are refused by the string copies; memcpy moves as memmove.
  Str(x, "abcdef");
  // The source with its NUL covers x to x + 6, and the destination x + 2 lies inside it.
  EXPECT_EQ(Call(34, x + 2, I(x)), 0);
  EXPECT_EQ(Call(37, x, I(x + 1)), 0);
  EXPECT_EQ(Call(35, x + 1, I(x), 4), 0);
  EXPECT_EQ(ReadStr(x), "abcdef") << "nothing written";
  // A plain forward byte copy would read its own output and give "ababab"; moving the original
  // "abcd" gives "ababcd".
  EXPECT_EQ(static_cast<uint32_t>(Call(44, x + 2, I(x), 4)), x + 2);
  EXPECT_EQ(ReadStr(x), "ababcd");
  EXPECT_EQ(static_cast<uint32_t>(Call(45, x, 0x17A, 3)), x);
  EXPECT_EQ(ReadStr(x), "zzzbcd") << "memset uses the low byte";
  Str(y, "zzzbce");
  // The strings differ only in the sixth byte, d against e, so length 6 is negative and length 5
  // equal.
  EXPECT_LT(Call(46, x, I(y), 6), 0);
  EXPECT_EQ(Call(46, x, I(y), 5), 0);
  EXPECT_EQ(Call(44, x, I(m.vm.memSize - 2), 4), 0) << "a source past the end copies nothing";
  EXPECT_EQ(ReadStr(x), "zzzbcd");

  struct CaseChar
  {
    uint32_t n;
    int32_t in, out;
  };
  // Values outside ASCII, 0xE9 and -1, come back as they went in.
  const CaseChar chars[] = {{42, 'a', 'A'}, {42, 'Z', 'Z'}, {42, 0xE9, 0xE9}, {43, 'Q', 'q'}, {43, -1, -1}, {43, '1', '1'}};
  for (const CaseChar& c : chars)
  {
    VMView_Put<int32_t>(&m.vm.cpu, m.data, c.in);
    EXPECT_EQ(Call(c.n, m.data), c.out) << c.n << " " << c.in;
  }
}

TEST_F(ScriptHostCoreServices, LogTextIsEscapedAndCut)
{
  Str(m.data, "score\x01\x1b[2J\x7f ok\tend\n");
  Call(0, m.data);
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_EQ(s_log[0], "score\\x01\\x1B[2J\\x7F ok\\x09end\n");
  // The limit counts per line: the newline is kept after the cut and b starts a fresh count.
  EXPECT_EQ(VMHost_EscapeLogText(std::string(5000, 'a') + "\nb", 4096), std::string(4096, 'a') + "\nb");
  // The escape needs four characters and only two are left of 4096, so it is dropped; the
  // one-character z still fits.
  EXPECT_EQ(VMHost_EscapeLogText(std::string(4094, 'a') + "\x01z", 4096), std::string(4094, 'a') + "z")
      << "an escape that does not fit is left out whole";
  s_log.clear();
  Call(0, 0);
  EXPECT_TRUE(s_log.empty());
}

TEST_F(ScriptHostCoreServices, AssertEndsTheCallAndLaterCallsRun)
{
  Str(m.data + 64, "mymod");
  SVMTestCode c(m.code);
  // If the call went on past service 2, the cell zeroed below would hold 7.
  c.HostCall(2, m.data + 64, 17, 0).MovEaxImm(7).StoreEax(m.data).Ret();
  VMView_Put<uint32_t>(&m.vm.cpu, m.data, 0);
  const uint32_t entry = m.Place(c);
  EXPECT_EQ(VM_CallFunction(&m.vm, entry, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(m.Word(m.data), 0u) << "nothing after the assert ran";
  ASSERT_FALSE(s_log.empty());
  EXPECT_EQ(s_log[0], "VM failed assert: Module mymod, line 17\nHalting execution\n");
  EXPECT_EQ(m.RunHostCall(4, 0, 0, 0), 1u) << "the next call runs normally";
}

TEST_F(ScriptHostCoreServices, TransferRingHintSaturatesAndAllocStoresTheAddress)
{
  Call(313, 0, I(0xFFFFFFF0));
  // 0xFFFFFFF0 + 0x100 would wrap to 0xF0; the hint stays at its maximum instead.
  Call(313, 0, 0x100);
  EXPECT_EQ(m.vm.rings[0].sizeHint, 0xFFFFFFFFu);
  m.vm.rings[0].sizeHint = 0;
  EXPECT_EQ(Call(314, m.data, 64), 0);
  const uint32_t first = m.Word(m.data);
  EXPECT_NE(first, 0u);
  Call(314, m.data, 64);
  EXPECT_EQ(m.Word(m.data), first + 64);
  EXPECT_EQ(Call(314, m.vm.memSize - 2, 64), 0) << "a result cell past the end allocates nothing";
}

TEST_F(ScriptHostCoreServices, StateImagesWithoutContent)
{
  // A nonzero start, so the 0 read below shows that the service wrote it.
  VMView_Put<uint32_t>(&m.vm.cpu, m.data, 0x5555);
  EXPECT_EQ(Call(324, m.data), 0) << "no content: no image";
  EXPECT_EQ(m.Word(m.data), 0u);
  EXPECT_EQ(Call(325, m.data, 0), 0) << "size 0";
  VMView_Fill(&m.vm.cpu, m.data, 0xAB, 256);
  EXPECT_EQ(Call(325, m.data, 256), 0) << "not an image";
  EXPECT_EQ(Call(325, m.vm.memSize - 8, 64), 0) << "an image past the end of memory";
  // The services step out of the run lock while the state code runs, and come back in.
  std::lock_guard run(m.vm.runLock);
  // Call locks a second time, so the service has two levels to give up and regain; only the outer
  // one is left after it returns.
  EXPECT_EQ(Call(324, m.data), 0);
  EXPECT_EQ(m.vm.runLock.HeldDepth(), 1u) << "both levels were taken back";
}

TEST_F(ScriptHostCoreServices, ContentFactsAndPresenceText)
{
  g_Host.contentIds[0] = 0x1122334455667788ull;
  g_Host.contentPath = u"/roms/g\u00E9.bin";
  Call(52, m.data);
  EXPECT_EQ(*VMView_GetU64(&m.vm.cpu, m.data), 0x1122334455667788ull);
  struct Case
  {
    int32_t capacity;
    const char* stored;
  };
  // The capacity includes the NUL: 4 leaves three bytes for text, 1 leaves none, and 8 holds
  // exactly the seven of "/roms/g" but nothing of the two-byte character after it.
  const Case cases[] = {{4, "/ro"}, {64, "/roms/g\xC3\xA9.bin"}, {1, ""}, {8, "/roms/g"}};
  for (const Case& c : cases)
  {
    VMView_Fill(&m.vm.cpu, m.data + 64, 'Q', 64);
    Call(53, m.data + 64, c.capacity);
    EXPECT_EQ(ReadStr(m.data + 64), c.stored) << c.capacity;
  }
  EXPECT_EQ(Call(53, m.vm.memSize - 2, 4), 0) << "a buffer past the end gets nothing";
  g_Host.contentIds[0] = 0;
  g_Host.contentPath.clear();

  Str(m.data, "Saved!");
  EXPECT_EQ(Call(1, m.data), 0) << "no front end: nothing";
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
  Call(1, m.data);
  Str(m.data, "bad \xff text");
  Call(1, m.data);
  ASSERT_EQ(g_FrontEnd->m_notifyHistory.size(), 2u);
  EXPECT_EQ(g_FrontEnd->m_notifyHistory[0].text, u"Saved!");
  EXPECT_EQ(g_FrontEnd->m_notifyHistory[1].text, u"") << "invalid UTF-8 gives an empty text";
  g_FrontEnd.reset();

  std::string text;
  Str(m.data, "In the menu");
  Call(261, m.data, 1000);
  // Read after the text was set for 1000 ms, so now is still within that time and now + 5000 well
  // past it.
  const double now = Host_GetTimeMS();
  ASSERT_TRUE(Script_GetPresenceText(text, now));
  EXPECT_EQ(text, "In the menu");
  EXPECT_FALSE(Script_GetPresenceText(text, now + 5000)) << "expired";
  Call(261, 0, 0);
  EXPECT_FALSE(Script_GetPresenceText(text, now)) << "a null text empties it";
}

} // namespace
