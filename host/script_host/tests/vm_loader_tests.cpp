// The loader against images built byte by byte: what it refuses, and the layout rules it keeps.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"
#include "testing/vm_image/vm_image_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// mov eax, 2; ret: an entry function that accepts the load.
const std::vector<uint8_t> kAccept = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};

// Loads bytes into vm under a fixed script name and turns a refusal into null, so tests can
// compare one pointer. container selects the packed and scrambled form instead of a plain image.
SVMModule* Load(CZorvaneVM& vm, const std::vector<uint8_t>& bytes, bool container = false)
{
  SVMModule* m = nullptr;
  return VMModule_Load(&vm, &m, bytes.data(), static_cast<uint32_t>(bytes.size()), u"Scripts/test.zorvcvm",
                       container)
             ? m
             : nullptr;
}

// Replaces the relocation data of section 1, .reloc in the minimal image. The virtual size is set
// along with the bytes, so that the walk covers exactly this data; it is read before data is moved
// away.
void SetReloc(SVMTestImage& image, std::vector<uint8_t> data)
{
  image.sections[1].vsize = static_cast<uint32_t>(data.size());
  image.sections[1].raw = std::move(data);
}

// The address that relative address 0 maps to. It holds for images whose entry point is at 0x1000,
// as in the minimal image, and can lie below the module's block.
uint32_t Position(const SVMModule* m)
{
  return m->entry - 0x1000;
}

// Each case takes an image that would load, damages one thing, and expects both a null result and
// an empty module list.
TEST(ScriptHostLoader, RefusesDamagedImages)
{
  struct Case
  {
    const char* name;
    std::function<void(SVMTestImage&)> damage;
  };
  const Case cases[] = {
      {"64 bytes", [](SVMTestImage& i) { i.truncateTo = 64; }},
      {"first magic", [](SVMTestImage& i) { i.magic0 = 0x5A4D; }},
      {"second magic", [](SVMTestImage& i) { i.magic1 = 0; }},
      {"flag bit 0 clear", [](SVMTestImage& i) { i.flags = 2; }},
      {"header cut inside the NT words", [](SVMTestImage& i) { i.truncateTo = i.ntOffset + 100; }},
      {"NT offset past the end", [](SVMTestImage& i) { i.patches.push_back({0x3C, 0xFFFFFFF0u}); }},
      {"signature", [](SVMTestImage& i) { i.signature = 0x4550; }},
      {"machine", [](SVMTestImage& i) { i.machine = 0x14C; }},
      {"optional magic", [](SVMTestImage& i) { i.optionalMagic = 0x10B; }},
      {"no entry point", [](SVMTestImage& i) { i.entry = 0; }},
      {"alignment 0", [](SVMTestImage& i) { i.alignment = 0; }},
      {"alignment not a power of two", [](SVMTestImage& i) { i.alignment = 0x1800; }},
      {"section table past the end", [](SVMTestImage& i) { i.sectionCount = 0x4000; }},
      {"no .reloc", [](SVMTestImage& i) { i.sections[1].name = ".rdata"; }},
      {"section data outside the image", [](SVMTestImage& i) { i.sections[0].rawOffset = 0x7FFFFFF0u; }},
      {"section data size wraps", [](SVMTestImage& i) { i.sections[0].rawSize = 0xFFFFFFF0u; }},
      {"span beyond 4 GiB", [](SVMTestImage& i) { i.sections[0].vsize = 0xFFFFF000u; }},
      {"relocation block shorter than 8", [](SVMTestImage& i) { i.sections[1].raw[4] = 4; }},
      {"relocation block past its data", [](SVMTestImage& i) { i.sections[1].raw[4] = 0x40; }},
      {"relocation target outside the block", [](SVMTestImage& i) { SetReloc(i, VMTest_RelocBlock(0x100000, {0x3000})); }},
      // The block spans relative addresses 0x1000-0x3FFF here: the word at 0x3FFE sticks out.
      {"relocation target straddles the block end",
       [](SVMTestImage& i) { SetReloc(i, VMTest_RelocBlock(0x3000, {0x3000 | 0xFFE})); }},
      {"export directory outside the block",
       [](SVMTestImage& i)
       {
         // Far beyond the block, though 40 bytes is the right size for an export directory header.
         i.exportRva = 0x100000;
         i.exportSize = 40;
       }},
      {"export name outside the block",
       [](SVMTestImage& i)
       {
         // The directory is built for relative address 0x1100. After its 40-byte header come one
         // function address and then the name's address at byte 44; setting bytes 0 and 2 of that
         // address moves it to 0x7F00F0 or higher.
         std::vector<uint8_t> dir = VMTest_ExportDirectory(0x1100, {"f"}, {0x1000});
         dir[40 + 4] = 0xF0; // the one name's address: far past the block
         dir[40 + 6] = 0x7F;
         // Padding .text to 0x100 bytes puts the appended directory at 0x1000 + 0x100, the address
         // it was built for.
         i.sections[0].raw.resize(0x100);
         i.sections[0].raw.insert(i.sections[0].raw.end(), dir.begin(), dir.end());
         i.sections[0].vsize = static_cast<uint32_t>(i.sections[0].raw.size());
         i.exportRva = 0x1100;
         i.exportSize = static_cast<uint32_t>(dir.size());
       }},
      {"entry function refuses", [](SVMTestImage& i) { i.sections[0].raw[1] = 1; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Image and VM are made anew for each case, so no damage or leftover block carries over.
    SVMTestImage image = VMTest_MinimalImage(kAccept);
    c.damage(image);
    CZorvaneVM vm;
    EXPECT_EQ(Load(vm, image.Build()), nullptr);
    EXPECT_TRUE(vm.modules.empty());
  }
}

TEST(ScriptHostLoader, RelocationTargetsUpToTheBlockEndAreApplied)
{
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  // An entry holds its type in the top four bits and its offset in the low twelve: type 3 at
  // 0xFFC. On page 0x3000 the word covers 0x3FFC to 0x3FFF, the last place that fits; the refused
  // 0xFFE would reach 0x4001.
  SetReloc(image, VMTest_RelocBlock(0x3000, {0x3000 | 0xFFC}));
  CZorvaneVM vm;
  SVMModule* m = Load(vm, image.Build());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->base + m->span, Position(m) + 0x4000) << "the layout the straddle case relies on";
}

TEST(ScriptHostLoader, SectionTableEndingAtTheEndIsRefused)
{
  // Both sections take their bytes from the header's zero words, so nothing follows the table.
  SVMTestImage image;
  image.sections.push_back(SVMTestSection{".text", 0x1000, 0x10, {}, 0x04, 0});
  image.sections.push_back(SVMTestSection{".reloc", 0x2000, 8, {}, 0x08, 0});
  // With no tail the file ends at the section table. The single byte added further down is the
  // whole difference between refused and accepted.
  image.tail = 0;
  CZorvaneVM vm;
  std::string why;
  const std::vector<uint8_t> bytes = image.Build();
  // Calls the parser directly, since no code of this image is meant to run.
  EXPECT_FALSE(VMImage_Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &why));
  image.tail = 1;
  const std::vector<uint8_t> longer = image.Build();
  EXPECT_TRUE(VMImage_Parse(longer.data(), static_cast<uint32_t>(longer.size()), &why)) << why;
}

TEST(ScriptHostLoader, RefusedFirstLoadStillMakesStackAndScratch)
{
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  image.magic0 = 0;
  CZorvaneVM vm;
  EXPECT_EQ(Load(vm, image.Build()), nullptr);
  // The stack is the first block on the heap and the scratch block follows it directly, even
  // though the image itself was refused.
  EXPECT_EQ(vm.stackBlock, kVMHeapStart);
  EXPECT_EQ(vm.scratchBlock, kVMHeapStart + kVMStackSize);
  // The stack pointer starts at the last whole word below stackBlock + 0x100000, as 0x100000 - 4
  // is 0xFFFFC.
  EXPECT_EQ(vm.cpu.regs[kVMReg_ESP], vm.stackBlock + 0xFFFFC);
}

TEST(ScriptHostLoader, RefusedImageGivesItsBlockBack)
{
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  // The image parses, and the bad target is found against the block, so the refusal comes after
  // the block was taken.
  SetReloc(image, VMTest_RelocBlock(0x100000, {0x3000}));
  CZorvaneVM vm;
  EXPECT_EQ(Load(vm, image.Build()), nullptr);
  // Measured after the refusal: if the block had leaked, the next load would have to raise the top
  // of the heap.
  const uint32_t top = vm.heapTop;
  SVMModule* m = Load(vm, VMTest_MinimalImage(kAccept).Build());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(vm.heapTop, top) << "the refused image's block was reused";
}

TEST(ScriptHostLoader, SpanAndLoadPosition)
{
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  image.sections[0].vsize = 0x200;
  image.sections[1] = SVMTestSection{".reloc", 0x2000, 0x1800, VMTest_RelocBlock(0, {}), {}, {}};
  CZorvaneVM vm;
  SVMModule* m = Load(vm, image.Build());
  ASSERT_NE(m, nullptr);
  // .reloc reaches from 0x2000 to 0x3800, and the next multiple of 0x1000 is 0x4000.
  EXPECT_EQ(m->span, 0x4000u);
  // The base is rounded up to a page boundary and relative address 0x1000 lands there, so the
  // header page below it gets no room in the block.
  EXPECT_EQ(Position(m), ((m->base + 0xFFFu) & ~0xFFFu) - 0x1000);
  // The module's name is the file name without its folder and extension.
  EXPECT_EQ(m->name, u"test");
}

TEST(ScriptHostLoader, RelocationAddsTheDeltaToType3Only)
{
  std::vector<uint8_t> code = kAccept;
  code.resize(0x20);
  // Two addresses as they would stand for a preferred base of 0x400000, placed at relative 0x1010
  // and 0x1014.
  const uint32_t words[2] = {0x00401234, 0x00405678};
  std::memcpy(code.data() + 0x10, words, 8);
  SVMTestImage image = VMTest_MinimalImage(code);
  // 0x3010 is type 3 at offset 0x10, the first word; 0x0014 is type 0 at offset 0x14, the second.
  image.sections[1].raw = VMTest_RelocBlock(0x1000, {0x3010, 0x0014});
  image.sections[1].vsize = static_cast<uint32_t>(image.sections[1].raw.size());
  CZorvaneVM vm;
  SVMModule* m = Load(vm, image.Build());
  ASSERT_NE(m, nullptr);
  // Unsigned on purpose: if the module lies below 0x400000 the difference wraps, and adding it
  // wraps back to the right address.
  const uint32_t delta = Position(m) - 0x400000;
  EXPECT_EQ(*VMView_Get<uint32_t>(&vm.cpu, Position(m) + 0x1010), 0x00401234u + delta);
  EXPECT_EQ(*VMView_Get<uint32_t>(&vm.cpu, Position(m) + 0x1014), 0x00405678u) << "type 0 is skipped";
}

TEST(ScriptHostLoader, RelocationsAreWalkedOverTheBytesPresent)
{
  // A virtual size beyond the raw data would walk into the zeros that follow: a block of size 0.
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  image.sections[1].vsize = 0x100;
  // The zeros that follow the data in the file; read as a block header they give size 0, below the
  // minimum of 8, and the load would be refused.
  image.tail = 0x200;
  CZorvaneVM vm;
  EXPECT_NE(Load(vm, image.Build()), nullptr);
}

TEST(ScriptHostLoader, ExportsNameCountAndDllmain)
{
  struct Case
  {
    const char* name;
    std::vector<std::string> names;
    std::vector<uint32_t> functions;
    std::optional<uint32_t> nameCount;
    std::map<std::string, uint32_t> expected; ///< relative addresses
  };
  // 0x1006 is the first byte after the six-byte entry function. Unless the image exports a dllmain
  // itself, the entry point is listed under that name. When the name count differs from the
  // function count, none of the names are taken, which leaves dllmain alone.
  const Case cases[] = {
      {"names and functions", {"f", "g"}, {0x1006, 0x1007}, {}, {{"dllmain", 0x1000}, {"f", 0x1006}, {"g", 0x1007}}},
      {"fewer names than functions", {"f", "g"}, {0x1006, 0x1007}, 1, {{"dllmain", 0x1000}}},
      {"exported dllmain wins", {"dllmain"}, {0x1000}, {}, {{"dllmain", 0x1000}}},
      {"later same name replaces", {"f", "f"}, {0x1006, 0x1007}, {}, {{"dllmain", 0x1000}, {"f", 0x1007}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SVMTestImage image = VMTest_MinimalImage(kAccept);
    std::vector<uint8_t> dir = VMTest_ExportDirectory(0x1100, c.names, c.functions, c.nameCount);
    // Filled with ret, so the exported addresses 0x1006 and 0x1007 hold valid one-byte functions,
    // and the directory starts at 0x1100.
    image.sections[0].raw.resize(0x100, 0xC3);
    image.sections[0].raw.insert(image.sections[0].raw.end(), dir.begin(), dir.end());
    image.sections[0].vsize = static_cast<uint32_t>(image.sections[0].raw.size());
    image.exportRva = 0x1100;
    image.exportSize = static_cast<uint32_t>(dir.size());
    CZorvaneVM vm;
    SVMModule* m = Load(vm, image.Build());
    ASSERT_NE(m, nullptr);
    std::map<std::string, uint32_t> relative;
    // The block's place is chosen at load time, so addresses are compared relative to the load
    // position.
    for (const auto& [name, address] : m->exports)
      relative[name] = address - Position(m);
    EXPECT_EQ(relative, c.expected);
  }
}

TEST(ScriptHostLoader, UncoveredBytesKeepTheBlocksContents)
{
  CZorvaneVM vm;
  ASSERT_NE(Load(vm, VMTest_MinimalImage(kAccept).Build()), nullptr); // stack and scratch first
  uint32_t reused;
  {
    // The inner scope drops the run lock before the next load.
    std::lock_guard run(vm.runLock);
    reused = VM_AllocBlock(&vm, 0x8000);
    // Marks the block before freeing it; the image loaded next must land in it and leave the mark
    // where it has no bytes.
    VMView_Fill(&vm.cpu, reused, 0xAB, 0x8000);
    VM_FreeBlock(&vm, reused, 0x8000);
  }
  SVMTestImage image = VMTest_MinimalImage(kAccept);
  image.sections[0].vsize = 0x800; // only 6 bytes of it are in the image
  SVMModule* m = Load(vm, image.Build());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->base, reused);
  // Offset 6 is the first byte after the code: inside the section's 0x800 bytes, but with no data
  // in the image, so it is not cleared. The byte at 0x1000 below shows that the code itself was
  // copied.
  EXPECT_EQ(*VMView_Get<uint8_t>(&vm.cpu, Position(m) + 0x1006), 0xABu);
  EXPECT_EQ(*VMView_Get<uint8_t>(&vm.cpu, Position(m) + 0x1000), 0xB8u);
}

TEST(ScriptHostLoader, ContainerRoundTripAndDamage)
{
  const std::vector<uint8_t> image = VMTest_MinimalImage(kAccept).Build();
  const std::vector<uint8_t> container = VMModule_MakeContainer(image.data(), static_cast<uint32_t>(image.size()));
  // Scrambling works on 8-byte words, so the container is a whole number of them.
  ASSERT_EQ(container.size() % 8, 0u);
  const auto back = VMImage_FromContainer(container.data(), static_cast<uint32_t>(container.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, image);

  struct Case
  {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Relies on scrambling being its own inverse: the same call reveals the size word and hides it
  // again.
  const auto setSize = [](std::vector<uint8_t>& c, uint32_t size)
  {
    // The size word sits in the first scrambled word: unscramble, change, scramble again.
    VMModule_ScrambleContainer(c.data(), 8);
    std::memcpy(c.data(), &size, 4);
    VMModule_ScrambleContainer(c.data(), 8);
  };
  // The damage covers the size word, the length of the stream and the scrambling. The last case
  // scrambles the whole container a second time, which leaves it plain.
  const Case cases[] = {
      {"four bytes", [](std::vector<uint8_t>& c) { c.resize(4); }},
      {"size word 0", [&](std::vector<uint8_t>& c) { setSize(c, 0); }},
      {"size word too large", [&](std::vector<uint8_t>& c) { setSize(c, 0x4000000); }},
      {"size word smaller than the image", [&](std::vector<uint8_t>& c) { setSize(c, 10); }},
      {"stream cut short", [](std::vector<uint8_t>& c) { c.resize(c.size() / 2); }},
      {"not scrambled", [&](std::vector<uint8_t>& c) { VMModule_ScrambleContainer(c.data(), c.size()); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = container;
    c.damage(bytes);
    CZorvaneVM vm;
    EXPECT_EQ(Load(vm, bytes, true), nullptr);
  }
  CZorvaneVM vm;
  // The undamaged container loads, so the refusals above come from the damage.
  EXPECT_NE(Load(vm, container, true), nullptr);
}

} // namespace
