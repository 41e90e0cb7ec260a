// Plat_OpenBeneath against a real tree with every kind of way out: "..", absolute paths, links out
// (to a file, a folder, the root), a link loop, a dangling link, /proc, a FIFO and a folder where a
// file is wanted. Both the kernel's way and the portable walk run the same table, and a canary
// tree outside the root must read back unchanged.
#include "platform/open_beneath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Reads from the descriptor's current position to the end. A read error stops the loop just as end
// of file does, so it shows up as missing text in the caller's comparison.
std::string ReadAll(int fd)
{
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

// Joins every path and every regular file's contents into one string instead of a digest, so a
// failed comparison shows what differs. Permissions and timestamps are not covered.
std::string Hash(const fs::path& tree)
{
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(tree))
  {
    all += e.path().string() + "\n";
    if (e.is_regular_file())
    {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return all;
}

// Builds a fresh tree for each test, with a root that may be opened and a sibling folder, outside,
// that must stay untouched. The test parameter selects the way of opening and Open passes it on,
// so the same expectations apply to both ways.
class PlatOpenBeneath : public ::testing::TestWithParam<EPlatBeneathWay>
{
protected:
  void SetUp() override
  {
    // The process id and the parameter keep parallel runs apart; the removal below clears what an
    // earlier run with the same name left behind.
    base = fs::temp_directory_path() / ("zorv_beneath_" + std::to_string(getpid()) + "_" +
                                        std::to_string(static_cast<int>(GetParam())));
    fs::remove_all(base);
    root = base / "root";
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(base / "outside");
    Write(root / "in.txt", "inside");
    Write(root / "sub" / "deeper" / "d.txt", "deep");
    Write(base / "outside" / "secret.txt", "secret");
    fs::create_symlink("sub/deeper/d.txt", root / "link_in");
    // A link's text is resolved from the folder holding the link, so this one climbs from sub to
    // the root and stays inside. It must work, which rules out refusing every link that contains
    // "..".
    fs::create_symlink("../in.txt", root / "sub" / "link_up_in");
    fs::create_symlink("sub", root / "link_dir_in");
    fs::create_symlink((base / "outside" / "secret.txt").string(), root / "link_abs_file");
    fs::create_symlink("../outside/secret.txt", root / "link_rel_file");
    fs::create_symlink("../outside", root / "link_dir_out");
    fs::create_symlink("/", root / "link_root");
    fs::create_symlink("loop_b", root / "loop_a");
    fs::create_symlink("loop_a", root / "loop_b");
    fs::create_symlink("missing.txt", root / "dangling");
    fs::create_symlink("/proc/self/root", root / "proc_root");
    // Climbs from deeper to sub, to root and then to base, one level too far. Followed by
    // outside/secret.txt it would reach the canary file.
    fs::create_symlink("../../..", root / "sub" / "deeper" / "up3");
    // A plain blocking open of a FIFO waits for the other end, and nobody opens it here, so a
    // refusal has to come without waiting or the test would hang.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    canary = Hash(base / "outside");
  }
  void TearDown() override
  {
    EXPECT_EQ(Hash(base / "outside"), canary) << "nothing outside the root changed";
    fs::remove_all(base);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  int Open(const std::string& rel, EPlatBeneathKind kind) { return Plat_OpenBeneath(root.string(), rel, kind, GetParam()); }

  fs::path base, root;
  std::string canary;
};

TEST_P(PlatOpenBeneath, EscapesAreRefusedAndInsideLinksWork)
{
  struct Case
  {
    const char* path;
    EPlatBeneathKind kind;
    const char* reads; ///< null: refused
  };
  const std::string longName(2000, 'x');
  // The table stores bare pointers into this string and longName, so both must outlive it.
  const std::string outsideFull = (base / "outside" / "secret.txt").string();
  // What counts is where a path leads, not whether it contains "..": sub/../in.txt goes down one
  // level and back up, while sub/../../outside climbs once more and leaves the root. The
  // 2000-character name exceeds the usual 255-byte limit for one component.
  const Case cases[] = {
      {"in.txt", EPlatBeneathKind::ReadFile, "inside"},
      {"sub/deeper/d.txt", EPlatBeneathKind::ReadFile, "deep"},
      {"sub/../in.txt", EPlatBeneathKind::ReadFile, "inside"},
      {"./sub//deeper/./d.txt", EPlatBeneathKind::ReadFile, "deep"},
      {"link_in", EPlatBeneathKind::ReadFile, "deep"},
      {"sub/link_up_in", EPlatBeneathKind::ReadFile, "inside"},
      {"link_dir_in/deeper/d.txt", EPlatBeneathKind::ReadFile, "deep"},
      {"..", EPlatBeneathKind::Folder, nullptr},
      {"../outside/secret.txt", EPlatBeneathKind::ReadFile, nullptr},
      {"sub/../../outside/secret.txt", EPlatBeneathKind::ReadFile, nullptr},
      {"/etc/passwd", EPlatBeneathKind::ReadFile, nullptr},
      {outsideFull.c_str(), EPlatBeneathKind::ReadFile, nullptr},
      {"link_abs_file", EPlatBeneathKind::ReadFile, nullptr},
      {"link_rel_file", EPlatBeneathKind::ReadFile, nullptr},
      {"link_dir_out/secret.txt", EPlatBeneathKind::ReadFile, nullptr},
      {"link_root/etc/passwd", EPlatBeneathKind::ReadFile, nullptr},
      {"loop_a", EPlatBeneathKind::ReadFile, nullptr},
      {"dangling", EPlatBeneathKind::ReadFile, nullptr},
      {"proc_root/etc/passwd", EPlatBeneathKind::ReadFile, nullptr},
      {"sub/deeper/up3/outside/secret.txt", EPlatBeneathKind::ReadFile, nullptr},
      {"fifo", EPlatBeneathKind::ReadFile, nullptr},
      {"fifo", EPlatBeneathKind::WriteFile, nullptr},
      {"sub", EPlatBeneathKind::ReadFile, nullptr},
      {"in.txt", EPlatBeneathKind::Folder, nullptr},
      {"missing.txt", EPlatBeneathKind::ReadFile, nullptr},
      {longName.c_str(), EPlatBeneathKind::ReadFile, nullptr},
      {"link_rel_file", EPlatBeneathKind::WriteFile, nullptr},
      {"link_dir_out/new.txt", EPlatBeneathKind::WriteFile, nullptr},
      {"../outside/secret.txt", EPlatBeneathKind::WriteFile, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    const int fd = Open(c.path, c.kind);
    if (c.reads == nullptr)
    {
      EXPECT_LT(fd, 0);
      // Closes the descriptor if an open that should be refused succeeds; in the expected case the
      // call receives a negative value.
      Plat_CloseDescriptor(fd);
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAll(fd), c.reads);
    Plat_CloseDescriptor(fd);
  }
  // The explicit length of 8 keeps the NUL and the x after it. Code that cut the path at the NUL
  // would see in.txt, which exists, and open it.
  EXPECT_LT(Plat_OpenBeneath(root.string(), std::string("in.txt\0x", 8), EPlatBeneathKind::ReadFile, GetParam()), 0)
      << "a NUL inside the path";
}

TEST_P(PlatOpenBeneath, WritesCreateTruncateAndFoldersOpen)
{
  int fd = Open("sub/new.txt", EPlatBeneathKind::WriteFile);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  Plat_CloseDescriptor(fd);
  // link_in leads to d.txt, which holds the four bytes of "deep". Opening for writing must leave
  // them, and emptying the file is the separate Plat_TruncateDescriptor step.
  fd = Open("link_in", EPlatBeneathKind::WriteFile);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs::file_size(root / "sub" / "deeper" / "d.txt"), 4u) << "a write open keeps the contents";
  // The expected path goes through canonical because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(Plat_DescriptorPath(fd), (fs::canonical(root) / "sub" / "deeper" / "d.txt").string());
  EXPECT_TRUE(Plat_TruncateDescriptor(fd));
  Plat_CloseDescriptor(fd);
  EXPECT_EQ(fs::file_size(root / "sub" / "deeper" / "d.txt"), 0u);
  EXPECT_EQ(Plat_ResolvedFolder((root / "link_dir_in").string()), (fs::canonical(root) / "sub").string() + "/");
  // The same link is refused for reading in the table above, as its target does not exist; a write
  // open may create that target because it lies inside the root.
  fd = Open("dangling", EPlatBeneathKind::WriteFile);
  ASSERT_GE(fd, 0) << "a dangling link inside creates its target inside";
  Plat_CloseDescriptor(fd);
  EXPECT_TRUE(fs::exists(root / "missing.txt"));
  // The empty path and "." both stand for the root itself, and the last entry steps back up to
  // sub.
  for (const char* folder : {"", ".", "sub", "link_dir_in", "sub/deeper/.."})
  {
    fd = Open(folder, EPlatBeneathKind::Folder);
    EXPECT_GE(fd, 0) << folder;
    Plat_CloseDescriptor(fd);
  }
}

// The generator gives each parameter a readable suffix in the test names, in place of a bare
// index.
INSTANTIATE_TEST_SUITE_P(BothWays, PlatOpenBeneath, ::testing::Values(EPlatBeneathWay::Best, EPlatBeneathWay::Portable),
                         [](const auto& info) { return info.param == EPlatBeneathWay::Best ? "Kernel" : "Portable"; });

} // namespace
