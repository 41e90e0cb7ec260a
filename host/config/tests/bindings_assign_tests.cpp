// Storing a captured binding pair in an emulated input.
#include "host/config/bindings.h"

#include <gtest/gtest.h>

namespace
{
// Only the key flag and code change from Bind_Unset, so two keys share one source and differ by
// code alone.
SInputBinding Key(int32_t code)
{
  SInputBinding b = Bind_Unset();
  b.isKey = 1;
  b.code = code;
  return b;
}

// The device number fills just the first GUID byte, which is enough to make pads with different
// numbers separate sources.
SInputBinding Pad(uint8_t device, int32_t code)
{
  SInputBinding b = Bind_Unset();
  b.instance.bytes[0] = device;
  b.code = code;
  return b;
}
} // namespace

TEST(BindAssign, OnePairPerSourceAndFourAtMost)
{
  SEmuInputBinds input;
  Bind_AssignPairToInput(input, Key(30), Bind_Unset());
  Bind_AssignPairToInput(input, Pad(1, 3), Pad(1, 7));
  // ASSERT ends the test here on a wrong size, since the lines below index into the vector.
  ASSERT_EQ(input.pairs.size(), 2u);
  // A second key replaces the keyboard pair; the pair keeps its lookup indices.
  input.pairs[0].combinedWith = {5, 6};
  Bind_AssignPairToInput(input, Key(31), Key(42));
  ASSERT_EQ(input.pairs.size(), 2u);
  EXPECT_EQ(input.pairs[0].base.code, 31);
  EXPECT_EQ(input.pairs[0].modifier.code, 42);
  EXPECT_EQ(input.pairs[0].combinedWith, (std::vector<int32_t>{5, 6}));
  // The same device replaces its pair, modifier included.
  Bind_AssignPairToInput(input, Pad(1, 4), Bind_Unset());
  ASSERT_EQ(input.pairs.size(), 2u);
  EXPECT_EQ(input.pairs[1].base.code, 4);
  EXPECT_FALSE(Bind_IsSet(input.pairs[1].modifier));
  // Other devices are appended; a fifth source drops the last pair first.
  Bind_AssignPairToInput(input, Pad(2, 1), Bind_Unset());
  // This fills the fourth slot: keyboard, pad 1, pad 2, pad 3. Pad 4 then removes pad 3 and takes
  // index 3, while pad 2 stays at index 2.
  Bind_AssignPairToInput(input, Pad(3, 1), Bind_Unset());
  Bind_AssignPairToInput(input, Pad(4, 9), Bind_Unset());
  ASSERT_EQ(input.pairs.size(), 4u);
  EXPECT_EQ(input.pairs[3].base.instance.bytes[0], 4);
  EXPECT_EQ(input.pairs[2].base.instance.bytes[0], 2);
  // An appended pair starts without lookup indices, unlike a replaced one, which keeps them.
  EXPECT_TRUE(input.pairs[3].combinedWith.empty());
}

// Changes one field at a time on a copy; the padding case would fail if the structs were compared
// as raw memory.
TEST(BindAssign, BindingsDifferOnlyInTheirFiveFields)
{
  struct SChange
  {
    const char* what;
    void (*apply)(SInputBinding& b);
    bool differs;
  };
  const SChange cases[] = {
    {"key flag", [](SInputBinding& b) { b.isKey = 0; }, true},
    {"pointer flag", [](SInputBinding& b) { b.isPointer = 1; }, true},
    {"device", [](SInputBinding& b) { b.instance.bytes[15] = 9; }, true},
    {"code", [](SInputBinding& b) { b.code = 31; }, true},
    {"direction", [](SInputBinding& b) { b.value = -1.0f; }, true},
    {"padding only", [](SInputBinding& b) { b.pad[2] = 7; }, false},
    {"nothing", [](SInputBinding&) {}, false},
  };
  for (const SChange& c : cases)
  {
    const SInputBinding a = Key(30);
    SInputBinding b = a;
    c.apply(b);
    EXPECT_EQ(Bind_BindingsDiffer(a, b), c.differs) << c.what;
    // Swapping the arguments checks that the comparison is symmetric.
    EXPECT_EQ(Bind_BindingsDiffer(b, a), c.differs) << c.what;
  }
}
