// Binding records, script touch elements, the refused configuration hook and the named integers.
#include "host/script_host/tests/vm_service_fixture.h"

#include "plugin_api/records.h"

#include <cstring>

namespace
{

using ScriptHostSharedServices = CVMServiceTest;

// Exercises binding lookup, touch elements and named integers by calling services on records,
// strings and cells placed in VM memory. Arguments go in through the fixture's Put, Words and
// Cell, each at a fresh address, so earlier ones stay valid. Touch elements are checked both
// through the list and through the copy read without a VM lock; both must follow adds, renames and
// a change of the VM's generation. Named values are set with service 263 and read back with 264.
SInputBinding Binding(uint8_t isKey, uint8_t isPointer, uint8_t guidByte, int32_t code, float value)
{
  SInputBinding b{};
  b.isKey = isKey;
  b.isPointer = isPointer;
  std::memset(&b.instance, guidByte, sizeof(b.instance));
  b.code = code;
  b.value = value;
  return b;
}

TEST_F(ScriptHostSharedServices, FindBindingComparesEveryField)
{
  EXPECT_EQ(Call(167, 0), 32);
  const SInputBinding list[] = {Binding(0, 0, 7, 3, 0.5f), Binding(1, 0, 0, 30, 0), Binding(0, 1, 0, 2, 0)};
  const uint32_t array = Put(list, sizeof(list));
  struct Case
  {
    SInputBinding probe;
    int32_t count;
    int32_t found;
  };
  // Most misses change one field of a stored record: value, instance, code or isKey. The key
  // binding sits at index 1, so a count of 1 hides it. A hit returns 1 wherever the record is, not
  // its index.
  const Case cases[] = {
      {Binding(0, 0, 7, 3, 0.5f), 3, 1},     {Binding(0, 0, 7, 3, 0.50001f), 3, 0}, {Binding(0, 0, 8, 3, 0.5f), 3, 0},
      {Binding(1, 0, 0, 30, 0), 3, 1},       {Binding(1, 0, 0, 30, 0), 1, 0},       {Binding(0, 1, 0, 2, 0), 3, 1},
      {Binding(1, 1, 0, 2, 0), 3, 0},        {Binding(0, 0, 7, 4, 0.5f), 3, 0},     {Binding(0, 0, 7, 3, 0.5f), 0, 0},
  };
  for (const Case& c : cases)
  {
    // Labels a failure by code and count: code 30 with count 1 shows as 3001.
    SCOPED_TRACE(c.probe.code * 100 + c.count);
    EXPECT_EQ(Call(170, array, uint32_t(c.count), Put(&c.probe, sizeof(c.probe))), c.found);
  }
  EXPECT_EQ(Call(170, 0, 3, Put(&list[0], 32)), 0);
  EXPECT_EQ(Call(170, array, 3, 0), 0);
  // One 32-byte record would fit in the last 40 bytes, but three need 96, so the range must be
  // checked for the whole count.
  EXPECT_EQ(Call(170, m.vm.cpu.memSize - 40, 3, Put(&list[0], 32)), 0) << "an array that leaves memory";
  EXPECT_EQ(Call(235, array, 1, 2), 0) << "the configuration hook calls nothing";
}

TEST_F(ScriptHostSharedServices, TouchElements)
{
  // Each add returns the new element's index; the fifth returns -1 and leaves the count at four.
  for (int32_t want : {0, 1, 2, 3, -1})
  {
    EXPECT_EQ(Call(246, 0), want);
    // The count the overlay reads without a lock follows every add (and stops at four).
    EXPECT_EQ(VMHost_TouchElementsAdded(&m.vm), want < 0 ? 4u : size_t(want + 1)) << want;
  }
  ASSERT_EQ(VMHost_TouchElementCount(&m.vm), 4u);
  std::u16string label;
  std::vector<SInputBinding> bindings;
  // An element that was only added has the label "U" and no bindings.
  ASSERT_TRUE(VMHost_GetTouchElement(&m.vm, 2, label, bindings));
  EXPECT_EQ(label, u"U");
  EXPECT_TRUE(bindings.empty());

  const SInputBinding two[] = {Binding(1, 0, 0, 57, 0), Binding(0, 0, 3, 1, -1)};
  const uint32_t text = Put("Jump", 5);
  // Two words, the label's address and the bindings' address. The call then passes the binding
  // count and the element's index.
  const uint32_t request = Words({text, Put(two, sizeof(two))});
  EXPECT_EQ(Call(247, request, 2, 1), 0);
  ASSERT_TRUE(VMHost_GetTouchElement(&m.vm, 1, label, bindings));
  EXPECT_EQ(label, u"Jump");
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[1].code, 1);
  // Out of range, or bindings outside memory: no change.
  EXPECT_EQ(Call(247, request, 2, 4), 0);
  // The label is readable here and only the bindings run past memory, yet the label must stay "U":
  // a refused request changes nothing, not even in part.
  EXPECT_EQ(Call(247, Words({text, m.vm.cpu.memSize - 8}), 2, 0), 0);
  ASSERT_TRUE(VMHost_GetTouchElement(&m.vm, 0, label, bindings));
  EXPECT_EQ(label, u"U");
  EXPECT_FALSE(VMHost_GetTouchElement(&m.vm, 4, label, bindings));
  // The copy the overlay reads without a VM lock follows the list: the new name, the others
  // as added, nothing past the end.
  const char16_t* const shown[] = {u"U", u"Jump", u"U", u"U"};
  for (size_t i = 0; i < 4; ++i)
  {
    // Emptied so that a label from the previous round cannot satisfy the comparison.
    label.clear();
    ASSERT_TRUE(VMHost_TouchElementLabelShown(&m.vm, i, label)) << i;
    EXPECT_EQ(label, shown[i]) << i;
  }
  EXPECT_FALSE(VMHost_TouchElementLabelShown(&m.vm, 4, label));

  m.vm.generation.fetch_add(1); // a reset of the scripts
  EXPECT_EQ(VMHost_TouchElementsAdded(&m.vm), 0u) << "stale before any service runs again";
  EXPECT_FALSE(VMHost_TouchElementLabelShown(&m.vm, 1, label)) << "the old names are hidden at once";
  EXPECT_EQ(VMHost_TouchElementCount(&m.vm), 0u);
  // The first add in the new generation starts again at index 0.
  EXPECT_EQ(Call(246, 0), 0);
  EXPECT_EQ(VMHost_TouchElementsAdded(&m.vm), 1u);
  EXPECT_EQ(VMHost_TouchElementsAdded(nullptr), 0u);
  ASSERT_TRUE(VMHost_TouchElementLabelShown(&m.vm, 0, label));
  EXPECT_EQ(label, u"U");
  EXPECT_FALSE(VMHost_TouchElementLabelShown(&m.vm, 1, label)) << "only the one added since";
  EXPECT_FALSE(VMHost_TouchElementLabelShown(nullptr, 0, label));
}

TEST_F(ScriptHostSharedServices, NamedValues)
{
  const uint32_t score = Put("score", 6), result = Cell(0x77777777);
  EXPECT_EQ(Call(264, score, result), 0);
  // Just the low 32 bits are compared, since the value is a 32-bit integer in a 64-bit cell.
  EXPECT_EQ(Get(result) & 0xFFFFFFFF, 0u) << "a name never set reads 0";
  // Restores the marker, so the next check can tell an untouched cell from one set to 0.
  VMView_PutU64(&m.vm.cpu, result, 0x77777777);
  EXPECT_EQ(Call(264, 0, result), 0) << "no name";
  EXPECT_EQ(Get(result), 0x77777777u);
  EXPECT_EQ(Call(263, score, uint32_t(-5)), 0);
  Call(264, score, result);
  EXPECT_EQ(int32_t(Get(result)), -5);
  Call(263, score, 9);
  Call(264, score, result);
  EXPECT_EQ(int32_t(Get(result)), 9);
  const std::string longName(256, 'x');
  const uint32_t tooLong = Put(longName.c_str(), longName.size() + 1);
  Call(263, tooLong, 1);
  // The one entry is "score"; the 256-byte name was dropped.
  EXPECT_EQ(m.vm.namedValues.size(), 1u) << "names of more than 255 bytes are not kept";
  const std::string longest(255, 'y');
  Call(263, Put(longest.c_str(), longest.size() + 1), 1);
  EXPECT_EQ(m.vm.namedValues.count(longest), 1u) << "a name of 255 bytes is kept";
  // Two names are already kept, so n0 to n4093 fill the table to 4,096 and the remaining rounds
  // call nothing. That leaves "one-more" as the first name to meet the limit.
  for (int i = 0; i < 5000; ++i)
  {
    const std::string name = "n" + std::to_string(i);
    m.vm.namedValues.size() < 4096 ? (void)Call(263, Put(name.c_str(), name.size() + 1), 1) : (void)0;
  }
  const uint32_t extra = Put("one-more", 9);
  Call(263, extra, 1);
  EXPECT_EQ(m.vm.namedValues.size(), 4096u) << "at most 4,096 names";
  // A full table refuses new names but must still accept a new value for one it holds.
  Call(263, score, 11);
  Call(264, score, result);
  EXPECT_EQ(int32_t(Get(result)), 11) << "a known name still changes";
}

} // namespace
