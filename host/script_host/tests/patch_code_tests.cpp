// Patch codes: the packing rules, the alphabet's tolerance of case and of the characters it
// avoids, round trips over random records, and the services over VM memory.
#include "host/script_host/patch_code.h"
#include "host/script_host/tests/vm_service_fixture.h"
#include "host/script_host/vm_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace
{

// Checks patch codes at two levels. The first tests call Patch_SizeClass, Patch_Encode and
// Patch_Decode directly, with boundary values, fixed codes and random records from fixed seeds, so
// a failure repeats. The fixture tests then place records and text in VM memory, call services 329
// (encode), 330 (decode) and 331 (decode a list) by number, and read the results back from that
// memory. The direct functions serve there as the reference for what the services must give.
TEST(ScriptHostPatchCode, SizeClasses)
{
  struct Case
  {
    uint64_t v;
    uint32_t cls;
  };
  // Up to 0xFFFF the class is the number of hex digits, with 0 for zero. Class 5 then covers five
  // and six digits, class 6 seven and eight, and class 7 everything longer; the rows sit on both
  // sides of each step.
  const Case cases[] = {{0, 0},          {1, 1},          {0xF, 1},         {0x10, 2},           {0xFF, 2},
                        {0x100, 3},      {0xFFF, 3},      {0x1000, 4},      {0xFFFF, 4},         {0x10000, 5},
                        {0xFFFFFF, 5},   {0x1000000, 6},  {0xFFFFFFFF, 6},  {0x100000000ull, 7}, {0xFFFFFFFFFFFFull, 7},
                        {UINT64_MAX, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(Patch_SizeClass(c.v), c.cls) << std::hex << c.v;
}

TEST(ScriptHostPatchCode, FixedCases)
{
  // Kind 0 with every number 0: 20 bits, so four characters.
  const auto zero = Patch_Encode({0, 1, 0, 0, 0, 0});
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->size(), 4u);
  EXPECT_EQ(Patch_Decode(*zero), (SPatchCodeRecord{0, 1, 0, 0, 0, 0}));

  // Widths and kinds that no decoder accepts are refused.
  for (int32_t width : {0, 3, 5, 16, -1})
    EXPECT_FALSE(Patch_Encode({0, width, 1, 2, 0, 3})) << width;
  for (int32_t kind : {4, 5, 7, -1})
    EXPECT_FALSE(Patch_Encode({kind, 4, 1, 2, 0, 3})) << kind;

  // Kind 2: the compare value is the address, and a value below the address comes back exactly.
  const SPatchCodeRecord below{2, 4, 0x80001000, 0x1234, 0, 0x80000FF0};
  const auto code = Patch_Encode(below);
  ASSERT_TRUE(code);
  SPatchCodeRecord want = below;
  // The 0x1234 that was passed in does not survive: decoding gives 0x80001000, the address.
  want.compare = below.address;
  EXPECT_EQ(Patch_Decode(*code), want);

  // Codes users keep must read the same in every version: the mask, the bit order and the
  // alphabet are fixed.
  struct Golden
  {
    SPatchCodeRecord record;
    const char* code;
  };
  // The kind 2 row has its compare value equal to its address, so it too decodes to exactly the
  // record that was encoded.
  const Golden golden[] = {{{0, 1, 0, 0, 0, 0}, "P5=~"},
                           {{1, 4, 0x8001F000, 0x8001F004, 9, 0xDEADBEEF}, "_49(S_[N5#;)N&XK"},
                           {{2, 8, 0x123456789ABull, 0x123456789ABull, 0, 0x12345678000ull}, "6LR?1FO:5GGG#!8R"},
                           {{3, 2, 0xFFFF, 0xFFF0, 0x7F, 0x1234}, "ES5[.^&S-%CH"}};
  for (const Golden& g : golden)
  {
    EXPECT_EQ(Patch_Encode(g.record), g.code);
    EXPECT_EQ(Patch_Decode(g.code), g.record) << g.code;
  }

  // A number of 33 to 48 bits keeps its high bits.
  const SPatchCodeRecord wide{1, 8, 0x0000123456789ABCull, 0x0000FFFF00000001ull, 0x0000800000000000ull, 0x1FFFFFFFFull};
  EXPECT_EQ(Patch_Decode(*Patch_Encode(wide)), wide);
}

TEST(ScriptHostPatchCode, AlphabetAndReading)
{
  const SPatchCodeRecord r{3, 2, 0xABCDEF, 0xABCDE0, 0x77, 0x1234};
  std::string code;
  // Records until one's code holds a brace (group 1) and a letter, so both rules are exercised.
  std::mt19937_64 rng(7);
  SPatchCodeRecord probe = r;
  // The fixed seed finds the same record on every run. Both code and probe keep the values of the
  // round that stopped the loop, and the checks below use them as a pair.
  for (int i = 0; i < 10000; ++i)
  {
    probe.value = rng() & 0xFFFFFFFF;
    code = *Patch_Encode(probe);
    if (code.find('}') != std::string::npos && std::any_of(code.begin(), code.end(), ::isupper))
      break;
  }
  ASSERT_NE(code.find('}'), std::string::npos);
  for (char c : code)
    EXPECT_TRUE(c > ' ' && c <= 126 && c != '"' && c != '\'' && c != '\\' && c != '|') << c;

  std::string lower = code, quoted = code;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  // The decoder reads a double quote as }, a single quote as ~ and a backslash as {. This is
  // unambiguous because the loop above shows that the code contains none of the three.
  std::replace(quoted.begin(), quoted.end(), '}', '"');
  std::replace(quoted.begin(), quoted.end(), '~', '\'');
  std::replace(quoted.begin(), quoted.end(), '{', '\\');
  EXPECT_EQ(Patch_Decode(lower), probe);
  EXPECT_EQ(Patch_Decode(quoted), probe);

  struct Bad
  {
    std::string text;
    const char* why;
  };
  const Bad bad[] = {{"", "empty"},
                     {code.substr(0, 2) + " " + code.substr(2), "a blank"},
                     {code + "|", "a vertical bar"},
                     {code + "\x7F", "above 126"},
                     {code + "\t", "a control character"},
                     {code + std::string(86 - code.size(), 'A'), "more than 85 characters"}};
  for (const Bad& b : bad)
    EXPECT_FALSE(Patch_Decode(b.text)) << b.why;
  // Padding to exactly 85 characters is accepted while the 86 in the table above is refused, which
  // pins the limit from both sides.
  EXPECT_TRUE(Patch_Decode(code + std::string(85 - code.size(), 'A'))) << "bits after the end marker are ignored";
}

TEST(ScriptHostPatchCode, RandomRecordsRoundTrip)
{
  std::mt19937_64 rng(329);
  // Numbers of at most 32 bits, of 33-48 bits and of more than 48 bits, and small ones.
  auto number = [&]
  {
    const uint64_t v = rng();
    switch (rng() % 4)
    {
    case 0:
      // A shift of 32 to 63 leaves between 1 and 32 bits.
      return v >> (32 + rng() % 32);
    case 1:
      // The shift leaves at most 48 bits, and setting bit 32 guarantees at least 33.
      return (v >> 16) | (uint64_t(1) << 32);
    case 2:
      // The shifted bit lands between 49 and 63, so the number is always longer than 48 bits.
      return v | (uint64_t(1) << 63 >> (rng() % 15));
    default:
      return v & 0xF;
    }
  };
  const int32_t widths[] = {1, 2, 4, 8};
  size_t longest = 0;
  for (int i = 0; i < 100000; ++i)
  {
    SPatchCodeRecord r;
    r.kind = int32_t(rng() % 4);
    r.width = widths[rng() % 4];
    r.address = number();
    // A third of the records have a compare value 0 to 4 below the address. The subtraction is
    // unsigned, so with address 0 it wraps to the top of the 64-bit range.
    r.compare = rng() % 3 == 0 ? r.address - (rng() % 5) : number();
    // Kinds 0 and 2 get 0 here, so comparing whole records does not ask them to carry a third
    // number.
    r.third = (r.kind == 1 || r.kind == 3) ? number() : 0;
    r.value = number();
    const auto code = Patch_Encode(r);
    ASSERT_TRUE(code);
    longest = std::max(longest, code->size());
    ASSERT_LE(code->size(), kPatchCodeMaxChars);
    SPatchCodeRecord want = r;
    if (r.kind == 2)
      want.compare = r.address;
    const auto back = Patch_Decode(*code);
    ASSERT_TRUE(back) << *code;
    ASSERT_EQ(*back, want) << "record " << i << " code " << *code;
  }
  // The limit must be reached as well as respected; a constant larger than needed would fail here.
  EXPECT_EQ(longest, kPatchCodeMaxChars) << "some record takes every field at full width";
}

class ScriptHostPatchCodeServices : public CVMServiceTest
{
protected:
  // The added 1 copies the terminator, which the services need to find the end of the text.
  uint32_t Text(const std::string& t) { return Put(t.c_str(), t.size() + 1); }
  SPatchCodeRecord Record(uint32_t at)
  {
    SPatchCodeRecord r;
    VMView_Read(&m.vm.cpu, at, &r, sizeof(r));
    return r;
  }
  std::string String(uint32_t at) { return std::string(*VMView_String(&m.vm.cpu, at, 4096)); }
};

TEST_F(ScriptHostPatchCodeServices, EncodeAndDecode)
{
  const SPatchCodeRecord r{1, 4, 0x8001F000, 0x8001F004, 9, 0xDEADBEEF};
  const uint32_t rec = Put(&r, sizeof(r));
  // The 48 characters are room for the result, 16 characters and a terminator for this record, and
  // also a pattern that shows whether a failed call wrote something.
  const std::string filler(48, '#');
  const uint32_t out = Text(filler);
  ASSERT_EQ(Call(329, out, rec), 1);
  const std::string code = String(out);
  EXPECT_EQ(code, *Patch_Encode(r));

  const SPatchCodeRecord sentinel{3, 8, 1, 2, 3, 4};
  const uint32_t back = Put(&sentinel, sizeof(sentinel));
  EXPECT_EQ(Call(330, out, back), 1);
  EXPECT_EQ(Record(back), r);

  // Failures: nothing written.
  const SPatchCodeRecord width3{0, 3, 1, 1, 0, 1};
  const uint32_t bad = Put(&width3, sizeof(width3)), untouched = Text(filler);
  EXPECT_EQ(Call(329, untouched, bad), 0);
  EXPECT_EQ(String(untouched), filler);
  EXPECT_EQ(Call(329, 0, rec), 0);
  EXPECT_EQ(Call(329, untouched, 0), 0);
  const uint32_t keep = Put(&sentinel, sizeof(sentinel));
  EXPECT_EQ(Call(330, Text("AB CD"), keep), 0);
  EXPECT_EQ(Record(keep), sentinel);
  // A record takes 40 bytes and only 20 are left before the end of memory.
  EXPECT_EQ(Call(330, out, m.vm.cpu.memSize - 20), 0) << "a record that leaves memory";
}

TEST_F(ScriptHostPatchCodeServices, DecodeListStopsAtTheFirstBadToken)
{
  const std::string a = *Patch_Encode({0, 1, 0x100, 0x100, 0, 1});
  const std::string b = *Patch_Encode({2, 2, 0x200, 0, 0, 0x1F0});
  const std::string c = *Patch_Encode({3, 8, 0x300, 0x2FF, 7, 2});
  struct Case
  {
    std::string text;
    int32_t most;
    int32_t count;
  };
  // In the first row the bad token ends the list although a good code follows it, so the count is
  // 2. The third row stops at the caller's limit instead.
  const Case cases[] = {
      {a + "\n" + b + "\n|bad|\n" + c, 8, 2},
      {"  " + a + "\t\r\n" + b + " " + c + "\n", 8, 3},
      {a + " " + b + " " + c, 2, 2},
      {a + " " + b, 0, 0},
      {"", 8, 0},
      {" \n\t", 8, 0},
  };
  for (const Case& k : cases)
  {
    SCOPED_TRACE(k.text);
    std::vector<SPatchCodeRecord> room(4);
    const uint32_t at = Put(room.data(), room.size() * sizeof(SPatchCodeRecord));
    EXPECT_EQ(Call(331, Text(k.text), at, uint32_t(k.most)), k.count);
    if (k.count >= 2)
    {
      // Records lie 40 bytes apart, so this is the second one, made from b.
      EXPECT_EQ(Record(at + 40).address, 0x200u);
    }
  }
  // The array running out of memory ends the list.
  EXPECT_EQ(Call(331, Text(a + " " + b), m.vm.cpu.memSize - 60, 8), 1);
}

} // namespace
