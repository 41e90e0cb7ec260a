// File services on a real temporary tree: the escape table through services 57, 281 and 282 on
// both open paths (the kernel's and the portable walk), reads, writes, sizes and handles, the open
// file limit, and the path-splitting services. A canary tree outside every root must read back
// unchanged.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_script_paths.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Drives the file and path services against a real directory tree built afresh for each test, with
// script, user data and ROM roots beside a folder that no service may reach. Paths go in as guest
// strings and open files come back as 64-bit handles in a guest cell, with 0 meaning refused;
// later calls read the handle from such a cell. The tree tests run once per way of opening beneath
// a root, and teardown compares the outside folder with its text from the start. The last tests
// check path cleaning and splitting, which need no tree.
std::string Slurp(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Joins each entry's path and file contents, so a file added, removed, renamed or altered shows up
// as a different string.
std::string TreeText(const fs::path& tree)
{
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    all += e.path().string() + "\n" + (e.is_regular_file() ? Slurp(e.path()) : std::string()) + "\n";
  return all;
}

class ScriptHostFiles : public ::testing::TestWithParam<EPlatBeneathWay>
{
protected:
  void SetUp() override
  {
    base = fs::temp_directory_path() /
           ("zorv_vmfiles_" + std::to_string(getpid()) + "_" + std::to_string(static_cast<int>(GetParam())));
    fs::remove_all(base);
    fs::create_directories(base / "Scripts" / "sub");
    fs::create_directories(base / "Scripts" / "include");
    fs::create_directories(base / "UserData");
    fs::create_directories(base / "roms");
    fs::create_directories(base / "outside");
    Put(base / "Scripts" / "in.txt", "inside");
    Put(base / "Scripts" / "sub" / "f.txt", "sub file");
    Put(base / "Scripts" / "include" / "zorvcrt.h", "runtime");
    Put(base / "roms" / "game.bin", "rom bytes");
    Put(base / "outside" / "secret.txt", "secret");
    Put(base / "UserData" / "private.txt", "user");
    const fs::path s = base / "Scripts";
    fs::create_symlink((base / "outside" / "secret.txt").string(), s / "link_abs");
    // A relative target is resolved from the link's own folder, so ../outside is base/outside.
    fs::create_symlink("../outside/secret.txt", s / "link_rel");
    fs::create_symlink("../outside", s / "link_dir_out");
    fs::create_symlink("/", s / "link_root");
    fs::create_symlink("loop_b", s / "loop_a");
    fs::create_symlink("loop_a", s / "loop_b");
    fs::create_symlink("missing.txt", s / "dangling");
    // On Linux /proc/self/root leads to the process's root directory, so following it would open
    // up all of /.
    fs::create_symlink("/proc/self/root", s / "proc_root");
    fs::create_symlink("sub/f.txt", s / "link_in");
    // A .txt name that leads to a file in include, so refusing the write takes more than a look at
    // the given name.
    fs::create_symlink("include/zorvcrt.h", s / "alias.txt");
    // Opening a FIFO for reading can block until a writer comes, so the open has to be refused
    // without waiting.
    ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
    canary = TreeText(base / "outside");
    m.vm.scriptsFolder = Utf_ToUtf16((base / "Scripts").string() + "/");
    m.vm.userDataFolder = (base / "UserData").string() + "/";
    m.vm.romFolder = (base / "roms").string() + "/";
    m.vm.openWay = GetParam();
  }
  void TearDown() override
  {
    EXPECT_EQ(TreeText(base / "outside"), canary) << "nothing outside the roots changed";
    EXPECT_EQ(Slurp(base / "Scripts" / "include" / "zorvcrt.h"), "runtime");
    fs::remove_all(base);
  }
  static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  int32_t Call(uint32_t n, uint32_t p, int32_t a = 0, int32_t b = 0)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, p != 0 ? VMView_Span(&m.vm.cpu, p, 0) : nullptr, a, b);
  }
  /// Opens path with service n (b = write flag); the handle, 0 when refused.
  uint64_t Open(uint32_t n, const std::string& path, int32_t write = 0)
  {
    VMView_Write(&m.vm.cpu, name, path.c_str(), static_cast<uint32_t>(path.size() + 1));
    VMView_PutU64(&m.vm.cpu, cell, 0x1234);
    Call(n, cell, static_cast<int32_t>(name), write);
    return *VMView_GetU64(&m.vm.cpu, cell);
  }
  std::string ReadAll(uint64_t handle)
  {
    VMView_PutU64(&m.vm.cpu, cell, handle);
    const int32_t got = Call(58, cell, static_cast<int32_t>(buffer), 4096);
    return std::string(reinterpret_cast<const char*>(VMView_Span(&m.vm.cpu, buffer, 0)), static_cast<size_t>(got));
  }
  void Close(uint64_t handle)
  {
    VMView_PutU64(&m.vm.cpu, cell, handle);
    Call(60, cell);
  }

  CVMTestMachine m;
  fs::path base;
  std::string canary;
  // These read m.data, so m has to be declared before them. The name has 0x4000 - 16 bytes before
  // the buffer, room for the 2000-character path.
  const uint32_t cell = m.data, name = m.data + 16, buffer = m.data + 0x4000;
};

TEST_P(ScriptHostFiles, EscapeTable)
{
  struct Case
  {
    uint32_t service;
    std::string path;
    int32_t write;
    const char* reads; ///< null: refused (handle 0)
  };
  // Cleaning turns ".." into ".", so "../../in.txt" opens Scripts/in.txt, while
  // "../../outside/secret.txt" is looked for below Scripts, where no such file exists. Links are
  // followed when they end inside, as link_in does, and refused when they leave, loop or dangle.
  // Writes are refused by extension, in capitals too (.ZORVCVM), and in include. Service 281 takes
  // a full path that spells the ROM folder in another letter case, and refuses writing.
  const Case cases[] = {
      {57, "in.txt", 0, "inside"},
      {57, "sub\\f.txt", 0, "sub file"},
      {57, "....//in.txt", 0, "inside"},
      {57, "../../in.txt", 0, "inside"},
      {57, "../../outside/secret.txt", 0, nullptr},
      {57, "..\\..\\outside\\secret.txt", 0, nullptr},
      {57, "/etc/passwd", 0, nullptr},
      {57, (base / "outside" / "secret.txt").string(), 0, nullptr},
      {57, "\\etc\\passwd", 0, nullptr},
      {57, std::string(2000, 'a'), 0, nullptr},
      {57, "link_abs", 0, nullptr},
      {57, "link_rel", 0, nullptr},
      {57, "link_dir_out/secret.txt", 0, nullptr},
      {57, "link_root/etc/passwd", 0, nullptr},
      {57, "loop_a", 0, nullptr},
      {57, "dangling", 0, nullptr},
      {57, "proc_root/etc/passwd", 0, nullptr},
      {57, "link_in", 0, "sub file"},
      {57, "fifo", 0, nullptr},
      {57, "sub", 0, nullptr},
      {57, "fifo", 1, nullptr},
      {57, "evil.so", 1, nullptr},
      {57, "mod.ZORVCVM", 1, nullptr},
      {57, "x.c", 1, nullptr},
      {57, "sub/x.h", 1, nullptr},
      {57, "lib.a", 1, nullptr},
      {57, "include/zorvcrt.h", 1, nullptr},
      {57, "include/notes.txt", 1, nullptr},
      {57, "Include/new.txt", 1, nullptr},
      {57, "alias.txt", 1, nullptr},
      {57, "link_rel", 1, nullptr},
      {57, "link_dir_out/new.txt", 1, nullptr},
      {281, "game.bin", 0, "rom bytes"},
      {281, (base / "ROMS").string() + "/game.bin", 0, "rom bytes"},
      {281, "game.bin", 1, nullptr},
      {281, "../outside/secret.txt", 0, nullptr},
      {282, "../private.txt", 0, nullptr},
      {282, "../../outside/secret.txt", 1, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.path.substr(0, 60) << " write " << c.write);
    const uint64_t h = Open(c.service, c.path, c.write);
    if (c.reads == nullptr)
    {
      EXPECT_EQ(h, 0u);
      continue;
    }
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), c.reads);
    Close(h);
  }
  EXPECT_FALSE(fs::exists(base / "Scripts" / "evil.so")) << "a refused write creates nothing";
  EXPECT_FALSE(fs::exists(base / "new.txt"));
  EXPECT_EQ(m.vm.openFileCount, 0u);
}

TEST_P(ScriptHostFiles, TheRomFolderFallbackNeverReachesUserData)
{
  // With the ROM folder set to the parent, UserData lies beneath it, so staying beneath the root
  // is not enough to keep it out; both spellings must be refused.
  m.vm.romFolder = base.string() + "/";
  const uint64_t ok = Open(281, "Scripts/in.txt");
  EXPECT_NE(ok, 0u);
  Close(ok);
  EXPECT_EQ(Open(281, "UserData/private.txt"), 0u);
  EXPECT_EQ(Open(281, "userdata/private.txt"), 0u);
}

TEST_P(ScriptHostFiles, ReadWriteSizeCloseAndHandles)
{
  const uint64_t w = Open(282, "save.dat", 1);
  ASSERT_NE(w, 0u);
  struct stat st;
  ASSERT_EQ(stat((base / "UserData" / "ScriptData").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "ScriptData is private";
  VMView_Write(&m.vm.cpu, buffer, "hello world", 11);
  VMView_PutU64(&m.vm.cpu, cell, w);
  EXPECT_EQ(Call(59, cell, static_cast<int32_t>(buffer), 11), 11);
  EXPECT_EQ(Call(59, cell, static_cast<int32_t>(m.vm.memSize - 4), 8), 0) << "a buffer past the end";
  EXPECT_EQ(Call(59, cell, static_cast<int32_t>(buffer), -1), 0);
  EXPECT_EQ(Call(58, cell, static_cast<int32_t>(buffer), 4), 0) << "a file opened for writing does not read";
  Close(w);
  EXPECT_EQ(*VMView_GetU64(&m.vm.cpu, cell), 0u) << "close empties the cell";

  const uint64_t r = Open(282, "save.dat");
  ASSERT_NE(r, 0u);
  VMView_PutU64(&m.vm.cpu, cell, r);
  const uint32_t size = m.data + 64;
  Call(166, cell, static_cast<int32_t>(size));
  EXPECT_EQ(*VMView_GetU64(&m.vm.cpu, size), 11u);
  // The refused reads must not move the file position, as ReadAll below expects the text from its
  // start.
  for (int32_t bad : {-1, 0x7FFFFFFF, 0})
    EXPECT_EQ(Call(58, cell, static_cast<int32_t>(buffer), bad), 0) << bad;
  EXPECT_EQ(Call(58, cell, 0, 4), 0) << "no buffer";
  EXPECT_EQ(Call(59, cell, static_cast<int32_t>(buffer), 4), 0) << "a file opened for reading does not write";
  EXPECT_EQ(ReadAll(r), "hello world");
  Close(r);

  // Stale, forged and wrong-kind handles name nothing.
  for (uint64_t h : {r, r + 1, uint64_t(0x0100000100000000ull), uint64_t(0x0200000100000000ull)})
  {
    VMView_PutU64(&m.vm.cpu, cell, h);
    VMView_PutU64(&m.vm.cpu, size, 77);
    EXPECT_EQ(Call(58, cell, static_cast<int32_t>(buffer), 4), 0);
    Call(166, cell, static_cast<int32_t>(size));
    EXPECT_EQ(*VMView_GetU64(&m.vm.cpu, size), 0u);
  }
}

TEST_P(ScriptHostFiles, AtMost256OpenFilesAndUnloadClosesThem)
{
  std::vector<uint64_t> open;
  for (uint32_t i = 0; i < kVMMaxOpenFiles; ++i)
  {
    const uint64_t h = Open(57, "in.txt");
    ASSERT_NE(h, 0u) << i;
    open.push_back(h);
  }
  EXPECT_EQ(Open(57, "in.txt"), 0u) << "the 257th open is refused";
  // One close frees one place. After the reopen 256 are open again, which gives the unload
  // something to close.
  Close(open.back());
  EXPECT_NE(Open(57, "in.txt"), 0u);
  VM_UnloadAll(&m.vm);
  EXPECT_EQ(m.vm.openFileCount, 0u);
}

TEST_P(ScriptHostFiles, WavHeaderAndItsSizesAfterTheSamples)
{
  const uint64_t w = Open(282, "out.wav", 1);
  ASSERT_NE(w, 0u);
  const uint32_t fileCell = m.data + 128, block = m.data + 160;
  VMView_PutU64(&m.vm.cpu, fileCell, w);
  // Block for service 326: the address of the cell that holds the handle, then sample rate, bits
  // per sample and channels, as the header checks below confirm.
  const uint32_t d[4] = {fileCell, 48000, 16, 2};
  VMView_Write(&m.vm.cpu, block, d, sizeof(d));
  Call(326, block);
  VMView_Fill(&m.vm.cpu, buffer, 0, 1000);
  VMView_PutU64(&m.vm.cpu, cell, w);
  ASSERT_EQ(Call(59, cell, static_cast<int32_t>(buffer), 1000), 1000);
  // Goes after the samples, since only then is their length of 1000 known for the two size fields.
  Call(327, fileCell);
  Close(w);
  const std::string bytes = Slurp(base / "UserData" / "ScriptData" / "out.wav");
  ASSERT_EQ(bytes.size(), 1044u);
  // The copy needs no alignment; it keeps host byte order, so the checks count on a little-endian
  // host, as RIFF fields are little-endian.
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
  auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(bytes.substr(36, 4), "data");
  // 1044 bytes in all less the 8 of the RIFF tag and this field.
  EXPECT_EQ(u32(4), 1036u);
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1u);
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), 48000u);
  // 48000 frames of 2 channels at 2 bytes: 48000 * 4; the 4 is the frame size checked next.
  EXPECT_EQ(u32(28), 192000u);
  EXPECT_EQ(u16(32), 4u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(u32(40), 1000u);
  // sox reads what was written.
  const std::string soxi = "soxi -s '" + (base / "UserData" / "ScriptData" / "out.wav").string() + "' > '" +
                           (base / "soxi.txt").string() + "' 2>&1";
  // Needs soxi on the test machine; its error output goes into the same file and is shown if the
  // command fails.
  ASSERT_EQ(std::system(soxi.c_str()), 0) << Slurp(base / "soxi.txt");
  EXPECT_EQ(Slurp(base / "soxi.txt"), "250\n") << "1000 bytes of 16-bit stereo";

  // A file opened for reading gets nothing.
  const uint64_t r = Open(282, "out.wav");
  ASSERT_NE(r, 0u);
  // The block still holds the cell's address, so a new handle in the cell is enough to aim both
  // services at this file.
  VMView_PutU64(&m.vm.cpu, fileCell, r);
  Call(326, block);
  Call(327, fileCell);
  Close(r);
  EXPECT_EQ(Slurp(base / "UserData" / "ScriptData" / "out.wav"), bytes);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ScriptHostFiles, ::testing::Values(EPlatBeneathWay::Best, EPlatBeneathWay::Portable),
                         [](const auto& info) { return info.param == EPlatBeneathWay::Best ? "Kernel" : "Portable"; });

TEST(ScriptHostPaths, CleaningKeepsPathsInside)
{
  struct Case
  {
    std::string in;
    const char* out; ///< null: refused
  };
  // Both absolute spellings are refused. Text ends at the first invalid UTF-8 byte or NUL. The
  // literal "ok\xff" is split from "bad" because b, a and d are hex digits and would extend the
  // escape, and "in\0out" is given its length 6 so that the NUL is kept.
  const Case cases[] = {
      {"../../x.txt", "././x.txt"}, {"....", "."}, {"a\\b\\c", "a/b/c"}, {"/abs", nullptr},
      {"\\abs", nullptr}, {"..\\..\\x", "././x"}, {std::string("ok\xff" "bad"), "ok"},
      {std::string("in\0out", 6), "in"}, {"", ""},
  };
  for (const Case& c : cases)
  {
    const auto got = VMHost_CleanScriptPath(c.in);
    if (c.out == nullptr)
      EXPECT_FALSE(got) << c.in;
    else
      EXPECT_EQ(got.value_or("<refused>"), c.out) << c.in;
  }
  // An overlong path is cut to the maximum, not refused.
  EXPECT_EQ(VMHost_CleanScriptPath(std::string(2000, 'x'))->size(), kVMScriptPathMax);
}

TEST(ScriptHostPaths, SplittingServices)
{
  struct Case
  {
    uint32_t n;
    const char* in;
    const char* out;
  };
  // 283 keeps the last separator, slash or backslash as given; 285 removes one extension, and only
  // from the last part, so a.b/c stays. In "x/ok\xff/bad" the text ends at the invalid byte, so
  // the slash after it is not seen and ok is the name.
  const Case cases[] = {
      {283, "a/b/c.txt", "a/b/"}, {283, "a\\b.txt", "a\\"}, {283, "name.txt", ""},
      {284, "a/b/c.txt", "c.txt"}, {284, "c.txt", "c.txt"}, {284, "dir/", ""},
      {285, "a/b/c.tar.gz", "a/b/c.tar"}, {285, "a.b/c", "a.b/c"}, {285, "noext", "noext"},
      {284, "x/ok\xff/bad", "ok"},
  };
  CVMTestMachine m;
  const uint32_t block = m.data, out = m.data + 64, in = m.data + 512;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.in);
    VMView_Write(&m.vm.cpu, in, c.in, static_cast<uint32_t>(std::strlen(c.in) + 1));
    // The block holds two addresses, output first and input second.
    VMView_Put<uint32_t>(&m.vm.cpu, block, out);
    VMView_Put<uint32_t>(&m.vm.cpu, block + 4, in);
    VMView_Fill(&m.vm.cpu, out, 'Q', 64);
    std::lock_guard run(m.vm.runLock);
    EXPECT_EQ(VMCpu_OpcodeTable.services[c.n](&m.vm.cpu, VMView_Span(&m.vm.cpu, block, 0), 0, 0), 0);
    EXPECT_EQ(std::string(VMHost_String(&m.vm.cpu, out).value_or("<none>")), c.out);
  }
}

} // namespace
