// JSON services called as the gate calls them, in a VM with a loaded module that owns the
// documents: parsing and its errors, reads by type, building and writing, the staleness of value
// handles, release and the limits.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_json.h"
#include "host/script_host/vm_services.h"
#include "testing/vm_image/vm_image_builder.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The sink's lambdas capture nothing, so logged text has to go to a variable of static storage. It
// outlives a single test, which is why SetUp empties it and why tests that count messages empty it
// again just before the calls they check.
std::vector<std::string> s_log;
const SLogSink kCaptureSink{[] { return true; }, [] { return true; },
                            [](int32_t, const char* text) { s_log.emplace_back(text); }};

// Loads one small module per test and lets its base own the JSON containers. Arguments go into a
// scratch block in VM memory, handed out front to back by Put. The helpers return addresses of
// 8-byte cells, not the handles inside them, so one helper's result can be passed straight to the
// next service while Get reads the handle itself. Several helpers fill a cell with a marker first,
// so that a written 0 can be told from no write.
class ScriptHostJson : public ::testing::Test
{
protected:
  void SetUp() override
  {
    VMHost_InstallServiceTable();
    s_log.clear();
    Log_SetSink(&kCaptureSink);
    // The six bytes are mov eax, 2 and ret: the entry function has to return 2 for the load to be
    // accepted.
    const std::vector<uint8_t> image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3}).Build();
    SVMModule* mod = nullptr;
    ASSERT_TRUE(VMModule_Load(&m.vm, &mod, image.data(), uint32_t(image.size()), u"Scripts/json.zorvcvm", false));
    base = mod->base;
    // The lock covers the allocation and falls when SetUp returns; CallAt takes it again for each
    // call.
    std::lock_guard run(m.vm.runLock);
    // One MiB serves a whole test and nothing is given back. Put does not check the end, so a
    // test's texts and buffers must fit together; ParseErrorsAndLimits places about 300,000 bytes
    // of text here.
    scratch = VM_AllocBlock(&m.vm, 0x100000);
    next = scratch;
  }
  void TearDown() override { Log_SetSink(nullptr); }

  /// Runs service n with P -> a block of words placed in VM memory.
  int32_t Call(uint32_t n, std::vector<uint32_t> block, int32_t a = 0)
  {
    const uint32_t at = Put(block.data(), uint32_t(block.size() * 4));
    return CallAt(n, at, a);
  }
  // Passes p itself as P, for services whose P is the cell of a handle and not a block of
  // arguments, such as 311, 289 and 178. The last two also take the owning module's base in a.
  int32_t CallAt(uint32_t n, uint32_t p, int32_t a = 0)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, VMView_Span(&m.vm.cpu, p, 0), a, 0);
  }
  uint32_t Put(const void* bytes, uint32_t n)
  {
    const uint32_t at = next;
    VMView_Write(&m.vm.cpu, at, bytes, n);
    // Rounds up to the next multiple of 16: from an offset of 0, 5 bytes move next to 16, and 17
    // bytes move it to 32.
    next = (at + n + 15) & ~15u;
    return at;
  }
  uint32_t Str(const std::string& text) { return Put(text.c_str(), uint32_t(text.size() + 1)); }
  uint32_t Cell(uint64_t v = 0) { return Put(&v, 8); }
  uint64_t Get(uint32_t cell) { return *VMView_GetU64(&m.vm.cpu, cell); }
  template<typename T> T Read(uint32_t at) { return *VMView_Get<T>(&m.vm.cpu, at); }

  // Returns the cell, not the handle. It starts as all ones, so a 0 read after a refused text was
  // written by the service.
  uint32_t Parse(const std::string& text)
  {
    const uint32_t cell = Cell(0xFFFFFFFFFFFFFFFFull);
    Call(286, {cell, base, Str(text)});
    return cell;
  }
  uint32_t Create()
  {
    const uint32_t cell = Cell(0xFFFFFFFFFFFFFFFFull);
    Call(287, {cell, base});
    return cell;
  }
  uint32_t Root(uint32_t container)
  {
    const uint32_t cell = Cell();
    Call(290, {container, cell});
    return cell;
  }
  // The cell starts at 1, so the 0 that stands for a missing member must come from the service. A
  // 0 handle may be passed on: reads through it give 0.
  uint32_t Member(uint32_t value, const std::string& name)
  {
    const uint32_t cell = Cell(1);
    Call(292, {value, Str(name), cell});
    return cell;
  }
  uint32_t Element(uint32_t value, uint32_t index)
  {
    const uint32_t cell = Cell(1);
    Call(300, {value, index, cell});
    return cell;
  }
  // T must be the type the service writes. The filler makes an untouched result read as 0x77777777
  // in 32 bits, which cannot pass for the 0 expected when the value has another type.
  template<typename T> T Number(uint32_t service, uint32_t value)
  {
    const uint32_t out = Cell(0x7777777777777777ull);
    Call(service, {value, out});
    return Read<T>(out);
  }
  // Returns what service 288 wrote and, through length, what it returned: the length of the whole
  // text without its NUL, even when the buffer is too small for it.
  std::string Text(uint32_t container, uint32_t capacity, int32_t* length = nullptr)
  {
    const uint32_t buffer = next;
    // Reserves capacity + 1 bytes rounded up to 16. The extra byte lets the filler reach one past
    // the capacity given to the service.
    next += (capacity + 16) & ~15u;
    VMView_Fill(&m.vm.cpu, buffer, 'Z', capacity + 1);
    const int32_t n = Call(288, {container, buffer, capacity});
    if (length != nullptr)
      *length = n;
    // With capacity 0 the buffer holds filler and no NUL, so it is not read as a string.
    return capacity == 0 ? std::string() : std::string(*VMView_String(&m.vm.cpu, buffer, capacity + 1));
  }
  std::string Whole(uint32_t container) { return Text(container, 1 << 16); }
  // Adds a member called name to object and returns the cell of the new member's handle. Service
  // 308 moves the container's scratch value in; 309 and 310 take the same block but add an object
  // and an array.
  uint32_t AddScratch(uint32_t container, uint32_t object, const std::string& name, uint32_t service = 308)
  {
    const uint32_t cell = Cell(1);
    Call(service, {container, object, Str(name), cell});
    return cell;
  }
  // Sets the container's scratch value, which the next 308 or 307 moves into the document. It must
  // be set again before each add that is to carry a value.
  void SetInt(uint32_t container, int32_t v) { Call(302, {container, Put(&v, 4)}); }

  CVMTestMachine m;
  uint32_t base = 0, scratch = 0, next = 0;
};

TEST_F(ScriptHostJson, ParseAndReadByType)
{
  const uint32_t doc =
      Parse(R"({"a": 1, "b": [true, "5", 2.5, -7], "c": {"d": "text"}, "n": null, "big": 5000000000})");
  ASSERT_NE(Get(doc), 0u);
  const uint32_t root = Root(doc);
  EXPECT_EQ(Call(291, {root, Str("c")}), 1);
  EXPECT_EQ(Call(291, {root, Str("x")}), 0);
  EXPECT_EQ(CallAt(311, root), 5);
  const uint32_t b = Member(root, "b");
  EXPECT_EQ((Number<uint32_t>(299, b)), 4u);
  EXPECT_EQ((Number<uint32_t>(299, root)), 0u) << "an object has no array size";

  // One row holds the expected results of services 294 to 298 for one value, in the order of the
  // fields from i32 to flag.
  struct Case
  {
    const char* what;
    uint32_t value;
    int32_t i32;
    int64_t i64;
    float f32;
    double f64;
    int32_t flag;
  };
  // No read converts loosely: 2.5 gives 0 as an integer instead of 2, and the string "5" gives 0
  // everywhere. The exception is true, which counts as 1 in the numeric reads, while the number 1
  // is still no true flag. 5000000000 is 9765625 * 512, so a float holds it exactly and the
  // comparison needs no tolerance.
  const Case cases[] = {
      {"integer", Member(root, "a"), 1, 1, 1.0f, 1.0, 0},
      {"true", Element(b, 0), 1, 1, 1.0f, 1.0, 1},
      {"the string \"5\"", Element(b, 1), 0, 0, 0.0f, 0.0, 0},
      {"a double is no integer", Element(b, 2), 0, 0, 2.5f, 2.5, 0},
      {"negative", Element(b, 3), -7, -7, -7.0f, -7.0, 0},
      {"null", Member(root, "n"), 0, 0, 0.0f, 0.0, 0},
      {"beyond 32 bits", Member(root, "big"), 0, 5000000000, 5e9f, 5e9, 0},
      {"an object", root, 0, 0, 0.0f, 0.0, 0},
      {"a missing member", Member(root, "x"), 0, 0, 0.0f, 0.0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Number<int32_t>(294, c.value), c.i32);
    EXPECT_EQ(Number<int64_t>(295, c.value), c.i64);
    EXPECT_EQ(Number<float>(296, c.value), c.f32);
    EXPECT_EQ(Number<double>(297, c.value), c.f64);
    EXPECT_EQ(Number<int32_t>(298, c.value), c.flag);
    // The root is the one row with a member count, checked above as 5.
    if (c.value != root)
    {
      EXPECT_EQ(CallAt(311, c.value), 0) << "no count for scalars";
    }
  }
  EXPECT_EQ(Get(Member(root, "x")), 0u);
  EXPECT_EQ(Get(Element(b, 4)), 0u) << "index equal to the size";
  EXPECT_EQ(Get(Element(root, 0)), 0u) << "an object has no elements";

  const uint32_t d = Member(Member(root, "c"), "d");
  // The 8-byte cell serves as a text buffer. Capacity 3 leaves room for "te" and a NUL, while the
  // result stays 4, the length of "text".
  const uint32_t buffer = Cell();
  EXPECT_EQ(Call(293, {d, buffer, 3}), 4) << "the full length";
  EXPECT_EQ(std::string(*VMView_String(&m.vm.cpu, buffer, 8)), "te");
  EXPECT_EQ(Call(293, {d, buffer, 0}), 0) << "capacity 0";
  EXPECT_EQ(Call(293, {Member(root, "a"), buffer, 8}), 0) << "not a string";
  // 64 bytes from 0xFFFFFFF0 run past the end of the 32-bit address space.
  EXPECT_EQ(Call(293, {d, 0xFFFFFFF0u, 64}), 4) << "a buffer outside memory takes nothing";

  // 312: the member at an index, with its name.
  const uint32_t name = Cell(0x4141414141414141ull), value = Cell(1);
  // Members keep the order of the text, so index 2 is "c" after "a" and "b"; its value is an
  // object with the one member "d".
  Call(312, {root, 2, value, name, 8});
  EXPECT_EQ(std::string(*VMView_String(&m.vm.cpu, name, 8)), "c");
  EXPECT_EQ(CallAt(311, value), 1);
  // 5 equals the member count, the first index past the end; 0xFFFFFFFF is what -1 looks like as
  // an unsigned index.
  for (uint32_t bad : {5u, 0xFFFFFFFFu})
  {
    VMView_Put<uint8_t>(&m.vm.cpu, name, 'Q');
    Call(312, {root, bad, value, name, 8});
    EXPECT_EQ(Get(value), 0u);
    EXPECT_EQ(Read<uint8_t>(name), 0) << "the name buffer is emptied first";
  }
}

TEST_F(ScriptHostJson, ParseErrorsAndLimits)
{
  struct Case
  {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"empty object", "{}", true},
      {"open object", "{", false},
      {"comment", "// x\n{}", false},
      {"trailing text", "{} x", false},
      {"100,000 opening brackets", std::string(100000, '['), false},
      {"256 nested arrays", std::string(256, '[') + std::string(256, ']'), true},
      {"257 nested arrays", std::string(257, '[') + std::string(257, ']'), false},
      {"100,000 nested arrays", std::string(100000, '[') + std::string(100000, ']'), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_log.clear();
    // Taken before each parse, so that the check below sees the change made by this one text.
    const uint32_t count = m.vm.jsonContainerCount;
    const uint32_t doc = Parse(c.text);
    EXPECT_EQ(Get(doc) != 0, c.accepted);
    EXPECT_EQ(m.vm.jsonContainerCount, count + (c.accepted ? 1 : 0)) << "a refused text keeps no container";
    if (c.accepted)
      continue;
    // An ASSERT, because the first entry is read right after.
    ASSERT_EQ(s_log.size(), 1u);
    rapidjson::Document oracle;
    // RapidJSON parses the same text to supply the expected error code and offset. The iterative
    // flag keeps its nesting off the call stack, which 100,000 levels would otherwise strain.
    // Where it finds no error, as with 257 closed arrays, the refusal must come from the depth
    // limit; 100,000 brackets left open are a parse error instead.
    oracle.Parse<rapidjson::kParseIterativeFlag>(c.text.c_str());
    if (oracle.HasParseError())
      EXPECT_EQ(s_log[0], "Error parsing JSON: Error " + std::to_string(int(oracle.GetParseError())) + " at offset " +
                              std::to_string(oracle.GetErrorOffset()) + "\n");
    else
      EXPECT_EQ(s_log[0], "Error parsing JSON: nested deeper than 256 arrays and objects\n");
  }
  EXPECT_EQ(CallAt(311, Root(Parse("{}"))), 0);

  s_log.clear();
  const uint32_t cell = Cell(5);
  // The owner has to be a module's exact base: an address 16 bytes into the module is refused like
  // an arbitrary number, and without a log line.
  Call(286, {cell, base + 0x10, Str("{}")});
  Call(287, {cell, 12345});
  EXPECT_EQ(Get(cell), 0u) << "no container for a base that names no module";
  EXPECT_TRUE(s_log.empty());
  Call(286, {cell, base, 0xFFFFFFF0u});
  EXPECT_EQ(Get(cell), 0u) << "text outside memory";
}

TEST_F(ScriptHostJson, LiveContainersAreCappedAndReleasedWithTheirModule)
{
  const uint32_t before = m.vm.jsonContainerCount;
  // Starts from the current count, so that the loop fills the VM exactly to the limit.
  for (uint32_t i = before; i < kVMJsonMaxContainers; ++i)
    ASSERT_NE(Get(Create()), 0u);
  // Emptied here so that the two refusals that follow, one by 287 and one by 286, can be seen to
  // share a single message.
  s_log.clear();
  EXPECT_EQ(Get(Create()), 0u);
  EXPECT_EQ(Get(Parse("{}")), 0u);
  EXPECT_EQ(s_log.size(), 1u) << "the limit is logged once";
  EXPECT_EQ(m.vm.jsonContainerCount, kVMJsonMaxContainers);
  // The containers are owned through the module's base, so unloading it must bring the count to 0
  // without any release call.
  VMModule_Unload(&m.vm, VM_FindModule(&m.vm, base));
  EXPECT_EQ(m.vm.jsonContainerCount, 0u);
}

TEST_F(ScriptHostJson, BuildAndWrite)
{
  const uint32_t doc = Create();
  ASSERT_NE(Get(doc), 0u);
  const uint32_t root = Root(doc);
  SetInt(doc, 1);
  AddScratch(doc, root, "a");
  int32_t length = 0;
  // The writer indents by four spaces. The text is 14 characters: 2 for the brace and newline, 10
  // for the indented member, 2 for the newline and closing brace.
  EXPECT_EQ(Text(doc, 1 << 12, &length), "{\n    \"a\": 1\n}");
  EXPECT_EQ(length, 14);
  EXPECT_EQ(Text(doc, 4, &length), "{\n ") << "capacity 4: three characters and a NUL";
  EXPECT_EQ(length, 14);
  EXPECT_EQ(Call(288, {Cell(12345), Cell(), 8}), 0) << "no container";

  // 308 twice with one name: two members, and both calls hand out the first.
  SetInt(doc, 2);
  const uint32_t first = AddScratch(doc, root, "x");
  SetInt(doc, 3);
  const uint32_t second = AddScratch(doc, root, "x");
  EXPECT_EQ(CallAt(311, root), 3);
  EXPECT_EQ(Number<int32_t>(294, second), 2) << "the first member named x";
  EXPECT_NE(Get(second), Get(first));
  EXPECT_EQ(Number<int32_t>(294, first), 0) << "the older handle went stale with the second add";

  EXPECT_NE(Get(AddScratch(doc, root, "list", 310)), 0u);
  EXPECT_NE(Get(AddScratch(doc, root, "obj", 309)), 0u);
  // The set services read their value through an address, so each one is first copied into VM
  // memory: eight bytes for 305 and 303, four for 304 and 306. 3.25 and 0.5 are exact in binary
  // and print without rounding; the flag 7 shows that a nonzero value other than 1 is written as
  // true.
  const double pi = 3.25;
  const int64_t big = -5000000000;
  const float third = 0.5f;
  const int32_t yes = 7;
  Call(305, {doc, Put(&pi, 8)});
  // The handle returned when "list" was added went stale once "obj" joined the same root, so the
  // list is looked up again by name.
  Call(307, {doc, Member(root, "list")});
  Call(307, {doc, Member(root, "list")}); // the scratch was moved out: null
  Call(303, {doc, Put(&big, 8)});
  Call(307, {doc, Member(root, "list")});
  Call(304, {doc, Put(&third, 4)});
  Call(307, {doc, Member(root, "list")});
  Call(306, {doc, Put(&yes, 4)});
  AddScratch(doc, Member(root, "obj"), "yes");
  Call(301, {doc, Str("t\"q")});
  AddScratch(doc, Member(root, "obj"), "s");
  // JSON has no form for NaN, so the member is written as null.
  const float nan = std::nanf("");
  Call(304, {doc, Put(&nan, 4)});
  AddScratch(doc, Member(root, "obj"), "nan");
  EXPECT_EQ(Whole(doc),
            "{\n    \"a\": 1,\n    \"x\": 2,\n    \"x\": 3,\n    \"list\": [\n        3.25,\n        null,\n"
            "        -5000000000,\n        0.5\n    ],\n    \"obj\": {\n        \"yes\": true,\n"
            "        \"s\": \"t\\\"q\",\n        \"nan\": null\n    }\n}");

  // Adds need an object (or an array) of the same container.
  const uint32_t other = Create();
  SetInt(other, 9);
  EXPECT_EQ(Get(AddScratch(other, root, "y")), 0u) << "a value of another container";
  Call(307, {other, root});
  // The members are a, x, x, list and obj; the refused adds changed nothing.
  EXPECT_EQ(CallAt(311, root), 5);
  EXPECT_EQ(Get(AddScratch(doc, Member(root, "list"), "y")), 0u) << "an array is no object";
}

TEST_F(ScriptHostJson, AddsMakeOlderChildrenStale)
{
  const uint32_t doc = Parse(R"({"o": {"k": [1, 2]}, "p": 5})");
  const uint32_t root = Root(doc);
  const uint32_t o = Member(root, "o"), p = Member(root, "p");
  // These handles are taken before the add below. k is a direct child of the object that grows, k0
  // lies one level deeper, and p is outside it.
  const uint32_t k = Member(o, "k"), k0 = Element(k, 0);
  SetInt(doc, 3);
  AddScratch(doc, o, "new");
  struct Case
  {
    const char* what;
    uint32_t cell;
    bool valid;
  };
  // An add makes handles to the holder's direct children stale and reaches no further: k is lost,
  // yet k0, an element of k, still reads 1. Looking "k" up again gives a valid handle.
  const Case after[] = {
      {"the root", root, true},
      {"a sibling of the holder", p, true},
      {"the holder itself", o, true},
      {"an older child of the holder", k, false},
      {"a grandchild", k0, true},
      {"a fresh handle of the older child", Member(o, "k"), true},
      {"the new child", Member(o, "new"), true},
  };
  for (const Case& c : after)
  {
    SCOPED_TRACE(c.what);
    // Each value here is a non-empty container or a nonzero number: a valid handle reads something.
    EXPECT_EQ(CallAt(311, c.cell) != 0 || Number<int32_t>(294, c.cell) != 0, c.valid);
  }
  SetInt(doc, 4);
  // The array has to be found again, because the old handle k went stale above. The new 4 lands at
  // index 2, after 1 and 2.
  Call(307, {doc, Member(o, "k")});
  EXPECT_EQ(Number<int32_t>(294, k0), 0) << "an add to the array makes its elements stale";
  EXPECT_EQ(Number<int32_t>(294, Element(Member(o, "k"), 2)), 4);

  // Forged, wrong-kind and released handles name nothing.
  const uint32_t forged = Cell(Get(root) ^ (uint64_t(1) << 32)), containerAsValue = Cell(Get(doc));
  // Flipping bit 32 leaves the low half of the handle intact, so a match of the low 32 bits alone
  // must not be enough.
  EXPECT_EQ(CallAt(311, forged), 0);
  EXPECT_EQ(CallAt(311, containerAsValue), 0);
  EXPECT_EQ(Get(Root(root)), 0u) << "a value handle is no container";
  CallAt(289, doc, int32_t(base));
  EXPECT_EQ(CallAt(311, root), 0) << "a released container's values";
  EXPECT_EQ(Get(Root(doc)), 0u);
}

TEST_F(ScriptHostJson, ReleaseTakesOnlyDataResourcesOfTheNamedModule)
{
  const uint32_t doc = Parse("[1]");
  const uint32_t count = m.vm.jsonContainerCount;
  CallAt(178, doc, int32_t(base + 16));
  EXPECT_EQ(m.vm.jsonContainerCount, count) << "another module's list: left alone";
  CallAt(289, Root(doc), int32_t(base));
  EXPECT_EQ(m.vm.jsonContainerCount, count) << "a value handle is no resource";
  // A value made by hand, not handed out by a JSON service; 178 must not take it for one of the
  // containers.
  const uint32_t file = Cell((uint64_t(1) << 56) | (uint64_t(1) << 32));
  CallAt(178, file, int32_t(base));
  EXPECT_EQ(m.vm.jsonContainerCount, count);
  CallAt(178, doc, int32_t(base));
  EXPECT_EQ(m.vm.jsonContainerCount, count - 1);
  CallAt(178, doc, int32_t(base));
  EXPECT_EQ(m.vm.jsonContainerCount, count - 1) << "twice is harmless";
}

TEST_F(ScriptHostJson, NestingIsCappedOnAdds)
{
  const uint32_t doc = Create();
  uint32_t holder = Root(doc);
  int made = 0;
  // 300 lies above the depth limit, so the loop ends by a refusal. Each new object becomes the
  // holder of the next.
  for (int i = 0; i < 300; ++i)
  {
    const uint32_t child = AddScratch(doc, holder, "n", 309);
    if (Get(child) == 0)
      break;
    holder = child;
    ++made;
  }
  EXPECT_EQ(made, 255) << "the root and 255 objects below it: 256 levels";
  SetInt(doc, 1);
  EXPECT_NE(Get(AddScratch(doc, holder, "v")), 0u) << "a number still fits at the deepest level";
  int32_t length = 0;
  // Capacity 0 asks for the length alone, but the text of all 256 levels still has to be produced
  // to measure it.
  Text(doc, 0, &length);
  EXPECT_GT(length, 0);
}

} // namespace
