// Texture services called as the gate calls them, with a recording video plug-in: flag
// conversion, create, update in place and free, the main-thread rule, ZorvTex checks and the
// release of a module's textures.
#include "host/script_host/tests/vm_service_fixture.h"
#include "host/script_host/vm_textures.h"

#include "plugin_api/plugin_record.h"

#include <string>
#include <thread>
#include <vector>

namespace
{

// One call seen by the create hook, kept by value so that a test can check the arguments after the
// service has returned.
struct SCreateCall
{
  // The caller's handle as it was on entry, copied before RecordCreate replaces it. On an update
  // it names the texture being changed.
  SGfxTextureHandle* in;
  int32_t type;
  uint32_t width, height, levels, flags;
};
// These lists outlive a single test, so SetUp clears them. s_next is not reset, so no two creates
// in a run get the same handle.
std::vector<SCreateCall> s_creates;
std::vector<SGfxTextureHandle*> s_destroyed;
// The last handle given out, or the seed before the first create. The values only have to be
// distinct and are never dereferenced here: 0x1000 + 16 makes the first one 0x1010.
SGfxTextureHandle* s_next = reinterpret_cast<SGfxTextureHandle*>(0x1000);

bool RecordCreate(SGfxTextureHandle** handle, const void*, int32_t type, uint32_t w, uint32_t h, uint32_t levels,
                  uint32_t flags)
{
  s_creates.push_back({*handle, type, w, h, levels, flags});
  // An update keeps the caller's handle and leaves s_next alone, so after one create and one
  // update s_next still names the created texture.
  if ((flags & kTextureFlagUpdate) == 0)
    *handle = s_next = reinterpret_cast<SGfxTextureHandle*>(reinterpret_cast<uintptr_t>(s_next) + 16);
  return true;
}

void RecordDestroy(SGfxTextureHandle* t)
{
  s_destroyed.push_back(t);
}

class ScriptHostTextures : public CVMServiceTest
{
protected:
  // The test's own thread becomes the VM's main thread, so direct calls pass the thread check. Two
  // modules are loaded so that a test can pair a texture with the wrong owner.
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    s_creates.clear();
    s_destroyed.clear();
    video.VideoPlugin_CreateTexture = RecordCreate;
    video.VideoPlugin_DestroyTexture = RecordDestroy;
    m.vm.video = &video;
    m.vm.mainThread = std::this_thread::get_id();
    for (uint32_t& base : bases)
    {
      base = LoadModule();
      ASSERT_NE(base, 0u);
    }
  }
  void TearDown() override
  {
    VM_UnloadAll(&m.vm);
    CVMServiceTest::TearDown();
  }

  // The lookup result is not checked, so base must name a module that is still loaded.
  size_t Listed(uint32_t base) { return VM_FindModule(&m.vm, base)->videoResources.size(); }
  /// 175 with a w x h image owned by `owner`.
  void Pixels(uint32_t cell, uint32_t owner, uint32_t w, uint32_t h, uint32_t flags = 0)
  {
    // The extra byte keeps the buffer from being empty when a refused case passes width 0.
    // Widening w first keeps the product out of 32-bit arithmetic.
    const uint32_t pixels = Put(std::vector<uint8_t>(size_t(w) * h * 4 + 1).data(), size_t(w) * h * 4 + 1);
    Call(175, cell, Words({pixels, owner}), Words({w, h, flags}));
  }

  SZorvanePluginRecord video{};
  uint32_t bases[2] = {};
};

// Bit 0 switches nearest filtering off, bit 1 asks for repeat, bit 2 for clamp and bit 3 for mips.
// Clamp beats repeat: 6 is 2 + 4 and yields clamp alone, while 9 is 1 + 8 and yields mips without
// nearest.
TEST(ScriptHostTextureFlags, ScriptBitsBecomeVideoFlags)
{
  struct Case
  {
    uint32_t script, video;
  };
  const Case cases[] = {{0, kTextureFlagNearest},
                        {1, 0},
                        {2, kTextureFlagNearest | kTextureFlagRepeat},
                        {6, kTextureFlagNearest | kTextureFlagClampToEdge},
                        {7, kTextureFlagClampToEdge},
                        {9, kTextureFlagGenerateMips}};
  for (const Case& c : cases)
    EXPECT_EQ(VMHost_TextureFlags(c.script), c.video) << c.script;
}

TEST_F(ScriptHostTextures, PixelsCreateThenUpdateInPlaceThenFree)
{
  const uint32_t cell = Cell();
  Pixels(cell, bases[0], 2, 3, 6);
  ASSERT_EQ(s_creates.size(), 1u);
  EXPECT_EQ(s_creates[0].type, kTextureTypeRGBA8);
  EXPECT_EQ(s_creates[0].flags, kTextureFlagNearest | kTextureFlagClampToEdge) << "clamp wins, nearest filtering";
  const uint64_t handle = Get(cell);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handle >> 56, kVMHandle_Texture) << "a registry handle, not the plug-in's";
  Pixels(cell, bases[0], 4, 4, 1);
  ASSERT_EQ(s_creates.size(), 2u);
  EXPECT_EQ(s_creates[1].in, s_next) << "the same texture, updated";
  EXPECT_EQ(s_creates[1].flags, kTextureFlagUpdate);
  EXPECT_EQ(Get(cell), handle);
  EXPECT_EQ(Listed(bases[0]), 1u) << "listed once";

  struct Case
  {
    const char* what;
    uint32_t owner, w, h;
  };
  const Case refused[] = {{"width 0", bases[0], 0, 4},
                          {"width above 16384", bases[0], 16385, 1},
                          {"more pixels than memory", bases[0], 16384, 16384},
                          {"owner 0", 0, 1, 1},
                          {"owner that names no module", bases[0] + 16, 1, 1}};
  for (const Case& c : refused)
  {
    SCOPED_TRACE(c.what);
    // Each refusal is tried on a new cell and on one holding the live handle, so it covers both
    // the create and the update path.
    const uint32_t fresh = Cell(), kept = Cell(handle);
    // 16385 x 1 is below 65536 and goes through Pixels. 16384 x 16384 at four bytes a pixel would
    // need 1 GiB, so that case passes an address without storing any pixels. The 64-bit product
    // cannot wrap.
    if (c.w * uint64_t(c.h) < 0x10000)
    {
      Pixels(fresh, c.owner, c.w, c.h);
      Pixels(kept, c.owner, c.w, c.h);
    }
    else
    {
      Call(175, fresh, Words({next, c.owner}), Words({c.w, c.h, 0}));
      Call(175, kept, Words({next, c.owner}), Words({c.w, c.h, 0}));
    }
    EXPECT_EQ(Get(fresh), 0u);
    EXPECT_EQ(Get(kept), handle) << "175 never clears P";
    EXPECT_EQ(s_creates.size(), 2u);
  }

  Call(176, cell, 0);
  Call(176, cell, bases[1]);
  EXPECT_TRUE(s_destroyed.empty()) << "owner 0 and the wrong owner free nothing";
  Call(176, cell, bases[0]);
  ASSERT_EQ(s_destroyed.size(), 1u);
  EXPECT_EQ(Listed(bases[0]), 0u);
  EXPECT_EQ(Get(cell), handle) << "the host does not clear P";
  // The cell still holds the old value, so this second free shows that the registry rejects it
  // rather than calling the plug-in twice.
  Call(176, cell, bases[0]);
  EXPECT_EQ(s_destroyed.size(), 1u) << "the handle is stale";
  Pixels(cell, bases[0], 1, 1);
  EXPECT_EQ(s_creates.back().flags & kTextureFlagUpdate, 0u) << "a stale handle is no texture to update";
}

TEST_F(ScriptHostTextures, MainThreadRule)
{
  const uint32_t png = Put("\x89PNG", 4);
  // The calling thread is the main one here, so the refusal comes from the current event alone.
  // The cell starts at 77 to show that 174, unlike 175, writes 0 on failure.
  m.vm.currentEvent = kVMEvent_FrameBegin;
  const uint32_t cell = Cell(77);
  Call(174, cell, Words({png, bases[0], 0, 0}), Words({4, 0}));
  EXPECT_EQ(Get(cell), 0u);
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_EQ(s_log[0], "Resource must be created on the main thread.\n");
  // The event has to be cleared first, or the create below would be refused as well.
  m.vm.currentEvent = 0;

  const uint32_t made = Cell();
  Pixels(made, bases[0], 1, 1);
  ASSERT_NE(Get(made), 0u);
  s_log.clear();
  std::thread other(
      [&]
      {
        Pixels(Cell(), bases[0], 1, 1);
        Call(176, made, bases[0]);
      });
  // Joining before the checks means the lists and the log are read only after the other thread has
  // finished. Its two refused calls leave one message each, the create's first.
  other.join();
  EXPECT_EQ(s_creates.size(), 1u);
  EXPECT_TRUE(s_destroyed.empty());
  ASSERT_EQ(s_log.size(), 2u);
  EXPECT_EQ(s_log[1], "Resource must be freed on the main thread.\n");
}

TEST_F(ScriptHostTextures, ZorvTexAndPngChecks)
{
  // A 1 x 1 RGBA8 image: the header, then four bytes.
  std::vector<uint32_t> image = {0x80087175, 1, 2, 1, 1, 1, 4, 0, 0xFF00FF00};
  // A cell holds 64 bits, so w and w + 4 are two 32-bit outputs inside one cell.
  const uint32_t w = Cell(), h = Cell();
  auto create = [&](const std::vector<uint32_t>& words, uint32_t size)
  {
    const uint32_t cell = Cell(5);
    Call(323, cell, Words({Words(words), bases[0], w, w + 4}), Words({size, 1}));
    return Get(cell);
  };
  EXPECT_NE(create(image, 36), 0u);
  EXPECT_EQ(*VMView_Get<uint32_t>(&m.vm.cpu, w), 1u);
  EXPECT_EQ(s_creates.back().levels, 1u);
  EXPECT_EQ(s_creates.back().flags, 0u);
  s_log.clear();
  // All 36 bytes are still in memory; only the size passed, 31, is too short for the eight header
  // words.
  EXPECT_EQ(create(image, 31), 0u);
  EXPECT_TRUE(s_log.empty()) << "below 32 bytes: no message";
  std::vector<uint32_t> wrong = image;
  wrong[0] = 0x12345678;
  EXPECT_EQ(create(wrong, 36), 0u);
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_EQ(s_log[0], "Invalid ZorvTex file provided by script.\n");
  std::vector<uint32_t> tooBig = image;
  // The header agrees with itself, 1024 x 1024 x 4 = 4194304 bytes, so only the size of 36 passed
  // beside it can cause the refusal.
  tooBig[3] = tooBig[4] = 1024;
  tooBig[6] = 1024 * 1024 * 4;
  const size_t before = s_creates.size();
  EXPECT_EQ(create(tooBig, 36), 0u) << "the header describes more data than it was given";
  EXPECT_EQ(s_creates.size(), before);

  const uint32_t cell = Cell(5);
  Call(174, cell, Words({Put("\x89PNG\r\n\x1a\n", 8), bases[0], h, 0}), Words({8, 0}));
  EXPECT_EQ(Get(cell), 0u) << "a PNG that does not decode";
  EXPECT_EQ(s_creates.size(), before);
}

TEST_F(ScriptHostTextures, UnloadDestroysTheModulesTextures)
{
  const uint32_t a = Cell(), b = Cell();
  Pixels(a, bases[0], 1, 1);
  Pixels(b, bases[1], 1, 1);
  VMModule_Unload(&m.vm, VM_FindModule(&m.vm, bases[0]));
  ASSERT_EQ(s_destroyed.size(), 1u);
  // Cell a still holds the handle from the unloaded module. The call makes a new texture for the
  // second module, which then lists two.
  Pixels(a, bases[1], 1, 1);
  EXPECT_EQ(s_creates.back().flags & kTextureFlagUpdate, 0u) << "the unloaded module's handle is stale";
  EXPECT_EQ(Listed(bases[1]), 2u);
}

} // namespace
