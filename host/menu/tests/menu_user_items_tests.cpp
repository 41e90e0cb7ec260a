// Script menu items read out of a small VM memory image: every address a script gives is
// checked, and values step and show by their type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/menu/menu_user_items.h"

namespace
{
// A little VM memory image the tests lay records and texts into.
struct FakeVMMemory
{
  // Zero fill means that whatever a test doesn't lay down reads as 0, and the vector's size is the
  // memory limit the addresses are checked against.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
  // The view only borrows the vector's storage, so it must be taken after any resize; the tests
  // take a new one for each read.
  SMenuVMMemory View() const { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
  void Put32(uint32_t at, uint32_t v)
  {
    // Lowest byte first whatever the host's own order: 0x4000 is laid down as 00 40 00 00.
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutFloat(uint32_t at, float f)
  {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(at, bits);
  }
  // The extra byte is the terminating zero. Nothing here checks the range, so the text must fit in
  // the image.
  void PutText(uint32_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text) + 1); }
};

// An item keeps its value, limits and step as raw 32-bit words whatever their type, so floats go
// in and are compared as bit patterns: 0.5f is 0x3F000000.
uint32_t Bits(float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Negative numbers are held in the unsigned fields as two's complement, so -3 becomes 0xFFFFFFFD.
TZorvaneUserMenuItem IntegerItem(int32_t value, int32_t lo, int32_t hi, int32_t step)
{
  TZorvaneUserMenuItem item;
  item.kind = kUserMenuItem_Value;
  item.valueType = kUserMenuValue_Integer;
  item.value = static_cast<uint32_t>(value);
  item.minimum = static_cast<uint32_t>(lo);
  item.maximum = static_cast<uint32_t>(hi);
  item.step = static_cast<uint32_t>(step);
  return item;
}
} // namespace

TEST(MenuUserItems, RecordsAreReadLittleEndianAndOnlyWhollyInsideMemory)
{
  FakeVMMemory mem;
  const uint32_t at = 100;
  // The twelve words fill offsets 0 to 47 and the three floats after them 48 to 59. The values all
  // differ, so a field read from the wrong offset shows up.
  const uint32_t words[12] = {200, 220, 1, 2, Bits(0.5f), Bits(-1.0f), Bits(1.0f), Bits(0.25f), 0x4000, 7, 300, 3};
  for (uint32_t i = 0; i < 12; ++i)
    mem.Put32(at + 4 * i, words[i]);
  mem.PutFloat(at + 48, 12.0f);
  mem.PutFloat(at + 52, -3.0f);
  mem.PutFloat(at + 56, 8.0f);
  TZorvaneUserMenuItem item;
  ASSERT_TRUE(UserMenuItem_Read(mem.View(), at, item));
  EXPECT_EQ(item.name, 200u);
  EXPECT_EQ(item.description, 220u);
  EXPECT_EQ(item.kind, 1);
  EXPECT_EQ(item.valueType, 2);
  EXPECT_EQ(item.value, Bits(0.5f));
  EXPECT_EQ(item.minimum, Bits(-1.0f));
  EXPECT_EQ(item.maximum, Bits(1.0f));
  EXPECT_EQ(item.step, Bits(0.25f));
  EXPECT_EQ(item.function, 0x4000u);
  EXPECT_EQ(item.argument, 7);
  EXPECT_EQ(item.labels, 300u);
  EXPECT_EQ(item.labelCount, 3);
  EXPECT_EQ(item.offsetX, 12.0f);
  EXPECT_EQ(item.offsetY, -3.0f);
  EXPECT_EQ(item.additionalHeight, 8.0f);

  // The last byte of a record must lie inside memory; nothing is written on a refusal.
  const uint32_t size = static_cast<uint32_t>(mem.bytes.size());
  TZorvaneUserMenuItem untouched;
  untouched.argument = 99;
  // The last place a whole record fits. The read succeeds and overwrites the argument, which is
  // why 99 is set again before the refusals.
  EXPECT_TRUE(UserMenuItem_Read(mem.View(), size - kUserMenuItemBytes, untouched));
  untouched.argument = 99;
  // The two highest addresses catch a 32-bit sum that wraps: 0xFFFFFFF0 + 60 comes to 44, which
  // would pass for an end inside the 512 bytes.
  for (uint32_t bad : {size - kUserMenuItemBytes + 1, size, 0xFFFFFFF0u, 0xFFFFFFFFu})
  {
    EXPECT_FALSE(UserMenuItem_Read(mem.View(), bad, untouched)) << bad;
    EXPECT_EQ(untouched.argument, 99);
  }
  EXPECT_FALSE(UserMenuItem_Read(SMenuVMMemory{}, 0, untouched));
}

TEST(MenuUserItems, TextsAreReadOnlyInsideMemory)
{
  FakeVMMemory mem;
  mem.PutText(10, "Speed");
  mem.PutText(20, "\xC3\xA9\xF0\x9F\x98\x80"); // U+00E9, U+1F600
  mem.PutText(40, "\xC3(");                    // broken sequence
  const uint32_t end = static_cast<uint32_t>(mem.bytes.size());
  std::memset(&mem.bytes[end - 4], 'x', 4); // no zero before the end
  // The bytes at 20 decode to three units, one for U+00E9 and a surrogate pair for U+1F600. A
  // broken sequence, a missing terminator and an address outside memory all give an empty text,
  // not a partial one.
  struct Case
  {
    uint32_t address;
    std::u16string expected;
  } cases[] = {
    {10, u"Speed"},
    {20, u"\u00E9\U0001F600"},
    {40, u""},
    {0, u""},
    {end - 4, u""},
    {end, u""},
    {0xFFFFFFFFu, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UserMenuItem_ReadText(mem.View(), c.address), c.expected) << c.address;
}

TEST(MenuUserItems, LongTextsStopAtTheLimitWithoutSplittingAPair)
{
  FakeVMMemory mem;
  // The default 512 bytes are too few for these texts; the zeros of the new image also terminate
  // them.
  mem.bytes.assign(20000, 0);
  std::memset(&mem.bytes[1], 'a', 5000);
  EXPECT_EQ(UserMenuItem_ReadText(mem.View(), 1).size(), kUserMenuTextUnits);

  // 4094 units, then a character of two units: it does not fit whole and is left out.
  std::memset(&mem.bytes[8000], 'b', 4094);
  // Five bytes are the character's four and the terminating zero. After 4094 units its surrogate
  // pair would need units 4095 and 4096.
  std::memcpy(&mem.bytes[8000 + 4094], "\xF0\x9F\x98\x80", 5);
  const std::u16string cut = UserMenuItem_ReadText(mem.View(), 8000);
  EXPECT_EQ(cut, std::u16string(4094, u'b'));
}

TEST(MenuUserItems, LabelArraysAreCheckedBeforeAnyLabelIsRead)
{
  FakeVMMemory mem;
  const uint32_t end = static_cast<uint32_t>(mem.bytes.size());
  mem.Put32(300, 10);
  mem.Put32(304, 20);
  mem.Put32(308, 30);
  // The last whole entry in memory, at 508: an array of one fits there, an array of two does not.
  mem.Put32(end - 4, 40);
  // An expected 0 means no label. The huge count guards the size sum: 0x7FFFFFFF entries of 4
  // bytes cut to 32 bits are 0xFFFFFFFC, and 300 more wraps to 296, which would look inside
  // memory. Likewise 0xFFFFFFFC + 4 wraps to 0.
  struct Case
  {
    uint32_t array;
    int32_t count;
    int32_t index;
    uint32_t expected;
  } cases[] = {
    {300, 3, 0, 10},     {300, 3, 2, 30},           {300, 3, 3, 0},  {300, 3, -1, 0},
    {300, -2, 0, 0},     {0, 3, 0, 0},              {end - 4, 1, 0, 40},
    {end - 4, 2, 0, 0},  // the array's second entry is past the end: none of it is read
    {300, 0x7FFFFFFF, 0, 0}, {0xFFFFFFFCu, 1, 0, 0},
  };
  for (const Case& c : cases)
  {
    // The item's value stays 0 throughout, as the index is passed separately.
    TZorvaneUserMenuItem item = IntegerItem(0, 0, 9, 1);
    item.labels = c.array;
    item.labelCount = c.count;
    EXPECT_EQ(UserMenuItem_LabelAddress(mem.View(), item, c.index), c.expected)
      << c.array << " " << c.count << " " << c.index;
  }
}

TEST(MenuUserItems, ValuesStepAndWrapByTheirType)
{
  // The last row needs arithmetic wider than 32 bits: INT32_MIN - INT32_MAX would wrap to 1, which
  // lies within the limits, instead of falling below the minimum and giving the maximum.
  struct Case
  {
    TZorvaneUserMenuItem item;
    bool up;
    uint32_t expected;
  } cases[] = {
    {IntegerItem(5, 0, 10, 2), true, 7},
    {IntegerItem(10, 0, 10, 1), true, 0},  // past the maximum: the minimum
    {IntegerItem(0, 0, 10, 1), false, 10}, // below the minimum: the maximum
    {IntegerItem(-3, -5, 5, 1), false, static_cast<uint32_t>(-4)},
    {IntegerItem(INT32_MAX, INT32_MIN, INT32_MAX, 1), true, static_cast<uint32_t>(INT32_MIN)},
    {IntegerItem(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), false, static_cast<uint32_t>(INT32_MAX)},
  };
  for (Case& c : cases)
  {
    UserMenuItem_Step(c.item, c.up);
    EXPECT_EQ(c.item.value, c.expected);
  }

  TZorvaneUserMenuItem flag;
  flag.valueType = kUserMenuValue_Bool;
  // A flag flips in both directions, and does so without limits or a step being set.
  for (bool up : {true, false})
  {
    flag.value = 0;
    UserMenuItem_Step(flag, up);
    EXPECT_EQ(flag.value, 1u);
    UserMenuItem_Step(flag, up);
    EXPECT_EQ(flag.value, 0u);
  }

  TZorvaneUserMenuItem real;
  real.valueType = kUserMenuValue_Float;
  real.minimum = Bits(-1.0f);
  real.maximum = Bits(1.0f);
  // Steps of 0.5 are exact in binary, so results can be compared bit for bit. From 0.5 the first
  // step lands on the maximum and stays; the second would reach 1.5 and wraps to -1.
  real.step = Bits(0.5f);
  real.value = Bits(0.5f);
  UserMenuItem_Step(real, true);
  EXPECT_EQ(real.value, Bits(1.0f));
  UserMenuItem_Step(real, true);
  EXPECT_EQ(real.value, Bits(-1.0f));
  UserMenuItem_Step(real, false);
  EXPECT_EQ(real.value, Bits(1.0f));
  real.value = Bits(-0.5f);
  UserMenuItem_Step(real, false); // landing on the minimum keeps it
  EXPECT_EQ(real.value, Bits(-1.0f));

  TZorvaneUserMenuItem other = IntegerItem(3, 0, 9, 1);
  // A type other than those stepped above leaves the value alone; an integer step would have made
  // it 4.
  other.valueType = 7;
  UserMenuItem_Step(other, true);
  EXPECT_EQ(other.value, 3u);
}

TEST(MenuUserItems, ValueTextsShowTheTypeOrTheLabel)
{
  FakeVMMemory mem;
  mem.PutText(10, "Low");
  mem.PutText(20, "Mid");
  mem.PutText(30, "High");
  mem.Put32(300, 10);
  mem.Put32(304, 20);
  mem.Put32(308, 30);
  // The value doubles as the index into the label array at 300: value 1 reads the entry at 304,
  // which holds 20, where "Mid" lies. A value outside the count, or a negative count, falls back
  // to the number.
  const auto labelled = [](int32_t value, int32_t count) {
    TZorvaneUserMenuItem item = IntegerItem(value, 0, 9, 1);
    item.labels = 300;
    item.labelCount = count;
    return item;
  };
  TZorvaneUserMenuItem flag;
  flag.valueType = kUserMenuValue_Bool;
  TZorvaneUserMenuItem on = flag;
  on.value = 1;
  TZorvaneUserMenuItem real;
  real.valueType = kUserMenuValue_Float;
  real.value = Bits(2.5f);
  TZorvaneUserMenuItem outside = labelled(0, 3);
  // Three entries from 504 would end at 516, past the 512 bytes. Entry 0 itself lies inside, yet
  // the whole array is refused.
  outside.labels = static_cast<uint32_t>(mem.bytes.size()) - 8;
  struct Case
  {
    TZorvaneUserMenuItem item;
    std::u16string expected;
  } cases[] = {
    {flag, u"false"},
    {on, u"true"},
    {IntegerItem(-42, -50, 0, 1), u"-42"},
    {real, u"2.50"},
    {labelled(1, 3), u"Mid"},
    {labelled(5, 3), u"5"},
    {labelled(-1, 3), u"-1"},
    {labelled(2, -3), u"2"},
    {outside, u"0"}, // an array past the end of memory shows the number
  };
  for (const Case& c : cases)
    EXPECT_EQ(UserMenuItem_ValueText(mem.View(), c.item), c.expected);
}
