// The file browser over temporary trees: order, filter, names that are no UTF-8, links, "/", the
// places list, extra rows, and requests that overtake a running listing.
#include "host/menu/menu_file_browser.h"

#include "host/menu/tests/menu_test_fixture.h"
#include "host/files/archive_format.h"
#include "host/files/file_object.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Owns one folder below the system's temporary directory, from construction to destruction. Tests
// declare the tree before the browser that lists it, so the browser and its worker are gone before
// the folder is removed.
class CTree
{
public:
  CTree()
  {
    // The random suffix keeps two trees of one test, such as `big` and `small` below, and trees of
    // parallel test processes apart.
    std::random_device random;
    m_root = fs::temp_directory_path() / ("zorv_browser_" + std::to_string(random()));
    fs::create_directories(m_root);
  }
  ~CTree()
  {
    // The overload taking an error code reports a failed removal instead of throwing, as an
    // exception leaving a destructor would end the program.
    std::error_code error;
    fs::remove_all(m_root, error);
  }
  const fs::path& Root() const { return m_root; }
  // Has no separator at its end; callers add "/" themselves when they need one.
  std::u16string Folder() const { return fs::path(m_root).u16string(); }
  void File(const std::string& relative) const
  {
    // A file stream creates no directories, so "roms/dup.bin" needs `roms` to be made first.
    fs::create_directories((m_root / relative).parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // method returns.
    std::ofstream(m_root / relative) << "x";
  }
  void Dir(const std::string& relative) const { fs::create_directories(m_root / relative); }

private:
  fs::path m_root;
};

int32_t WaitDone(CZorvaneFileBrowser& browser)
{
  return MenuTest_WaitListed(browser);
}

// Reduces each row to the part the user reads, by cutting its path at `displayStart`. For ".."
// that is 0, so the row comes out whole.
std::vector<std::u16string> Shown(const std::vector<SBrowserEntry>& entries)
{
  std::vector<std::u16string> out;
  for (const SBrowserEntry& e : entries)
    out.push_back(e.path.substr(size_t(e.displayStart)));
  return out;
}

// Runs one listing in a browser of its own and hands back copies, so the result outlives the
// browser and no state passes from one call to the next.
std::vector<std::u16string> List(const std::u16string& folder, const char16_t* filter)
{
  CZorvaneFileBrowser browser;
  browser.Populate(folder.c_str(), filter);
  // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(WaitDone(browser), kBrowser_Ready);
  return Shown(*browser.GetEntries());
}
} // namespace

TEST(FileBrowser, ListsDotDotThenFoldersThenFilesEachInFoldedOrder)
{
  CTree tree;
  tree.Dir("Zeta");
  tree.Dir("alpha");
  tree.File("Alpha.bin");
  tree.File("beta.bin");
  // The same folder with no, one and two separators at its end must give identical rows.
  for (const std::u16string& folder : {tree.Folder(), tree.Folder() + u"/", tree.Folder() + u"//"})
  {
    CZorvaneFileBrowser browser;
    browser.Populate(folder.c_str(), nullptr);
    ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
    const std::vector<SBrowserEntry>& entries = *browser.GetEntries();
    // By plain code units "Zeta" (Z is 0x5A) would precede "alpha" (a is 0x61); the folded order
    // puts "alpha" first. Folders stay in front of files even where a file's name sorts lower.
    EXPECT_EQ(Shown(entries), (std::vector<std::u16string>{u"..", u"alpha", u"Zeta", u"Alpha.bin", u"beta.bin"}));
    // Stops the test here if rows are absent, since the lines below index up to 3.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].kind, kBrowserEntry_Folder);
    EXPECT_EQ(entries[0].displayStart, 0);
    EXPECT_EQ(entries[1].kind, kBrowserEntry_Folder);
    EXPECT_EQ(entries[3].kind, kBrowserEntry_File);
    // Exactly one separator between the folder and the name, however the folder was given.
    EXPECT_EQ(entries[3].path, tree.Folder() + u"/Alpha.bin");
    // Counted in UTF-16 units: with a folder of 20 units the separator sits at index 20 and the
    // name starts at 21.
    EXPECT_EQ(entries[3].displayStart, int32_t(tree.Folder().size() + 1));
  }
}

TEST(FileBrowser, FilterKeepsMatchingFilesAndEveryFolder)
{
  CTree tree;
  // Each name probes one rule: mixed case, two extensions, no extension, a dot only at the front,
  // and a dot only at the end.
  for (const char* name : {"GAME.Zip", "game.zip.bak", "README", ".bin", "x.BIN", "end."})
    tree.File(name);
  tree.Dir("sub.dir");
  struct SCase
  {
    const char16_t* filter;
    std::vector<std::u16string> expected;
  };
  // In the first case the empty parts between and after the semicolons match nothing, so README
  // stays out. The file ".bin" stays out as well, because a leading dot starts a name and not an
  // extension. Only the last extension counts: "game.zip.bak" matches ".bak" but not ".ZIP".
  const SCase cases[] = {
    {u".ZIP;;.bin;", {u"..", u"sub.dir", u"GAME.Zip", u"x.BIN"}},
    {nullptr, {u"..", u"sub.dir", u".bin", u"end.", u"GAME.Zip", u"game.zip.bak", u"README", u"x.BIN"}},
    {u"", {u"..", u"sub.dir", u".bin", u"end.", u"GAME.Zip", u"game.zip.bak", u"README", u"x.BIN"}},
    // A name ending in a dot has the extension "." only.
    {u".", {u"..", u"sub.dir", u"end."}},
    {u".bak", {u"..", u"sub.dir", u"game.zip.bak"}},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(List(tree.Folder(), c.filter), c.expected) << (c.filter ? "filter" : "null filter");
}

TEST(FileBrowser, FilterPartsAreFoldedAndLongOnesCut)
{
  // The dot and 5000 letters make 5001 units. The expectation below wants a dot and
  // kFileBrowserMaxFilterPart - 1 letters, so the limit includes the dot.
  const std::u16string longPart = u"." + std::u16string(5000, u'A');
  const std::set<std::u16string> parsed = FileBrowser_ParseFilter((u".CUE;" + longPart + u";;.Éx").c_str());
  // Three of the four parts remain, as the empty one between the two semicolons is dropped.
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed.count(u".cue"), 1u);
  EXPECT_EQ(parsed.count(u"." + std::u16string(kFileBrowserMaxFilterPart - 1, u'a')), 1u);
  // Beyond ASCII too, whatever the C library's locale.
  EXPECT_EQ(parsed.count(u".éx"), 1u);
  // The set holds ".éx" in small letters while the path ends in ".ÉX", so the match has to fold
  // the path's extension too.
  EXPECT_TRUE(FileBrowser_MatchExtension(parsed, u"/a/b/TRACK.ÉX"));
  // The dot belongs to the folder "a.cue". The last component "b" has no extension, and a search
  // for the last dot in the whole path would get this wrong.
  EXPECT_FALSE(FileBrowser_MatchExtension(parsed, u"/a.cue/b"));
}

TEST(FileBrowser, OrderFoldsLettersBeyondAscii)
{
  // In the C locale 'É' (0xC9) sorts before 'é' (0xE9) whatever follows; folded, "éa" comes first.
  SBrowserEntry a, b;
  a.path = u"Éb";
  b.path = u"éa";
  // True means that the first argument goes in front of the second. Both directions are checked
  // because a sort needs a strict order, in which two entries never precede each other.
  EXPECT_TRUE(FileBrowser_CompareEntries(b, a));
  EXPECT_FALSE(FileBrowser_CompareEntries(a, b));
  SBrowserEntry special, folder, dot;
  // The kind outranks the text: "z" (0x7A) would sort behind "/a" (0x2F first), yet the special
  // row comes first.
  special.kind = kBrowserEntry_Special;
  special.path = u"z";
  folder.kind = dot.kind = kBrowserEntry_Folder;
  folder.path = u"/a";
  dot.path = u"..";
  EXPECT_TRUE(FileBrowser_CompareEntries(special, folder));
  EXPECT_TRUE(FileBrowser_CompareEntries(dot, folder));
  EXPECT_FALSE(FileBrowser_CompareEntries(folder, dot));
  EXPECT_TRUE(FileBrowser_CompareEntries(folder, a)); // a folder before a file
}

TEST(FileBrowser, SkipsNamesThatAreNoUtf8AndTellsLinksApart)
{
  CTree tree;
  tree.File("good.bin");
  // The bytes FF and FE occur nowhere in valid UTF-8, so this name has no UTF-16 form. The file is
  // passed over and the rest of the folder is still listed.
  std::ofstream(tree.Root() / std::string("bad\xff\xfe.bin")) << "x";
  tree.Dir("target");
  fs::create_directory_symlink(tree.Root() / "target", tree.Root() / "link");
  // The target does not exist, so following this link fails. It is listed as a file all the same,
  // while the link to a directory counts as a folder.
  fs::create_symlink(tree.Root() / "nowhere", tree.Root() / "broken");
  CZorvaneFileBrowser browser;
  browser.Populate(tree.Folder().c_str(), nullptr);
  ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
  const std::vector<SBrowserEntry>& entries = *browser.GetEntries();
  EXPECT_EQ(Shown(entries), (std::vector<std::u16string>{u"..", u"link", u"target", u"broken", u"good.bin"}));
  EXPECT_EQ(entries[1].kind, kBrowserEntry_Folder);
  EXPECT_EQ(entries[3].kind, kBrowserEntry_File);
}

TEST(FileBrowser, MissingFolderIsIdleAtOnceAndEmptyFolderListsItsDotDot)
{
  CTree tree;
  tree.Dir("empty");
  CZorvaneFileBrowser browser;
  // The state is read right after the call, without a wait: a missing folder is settled inside
  // Populate itself.
  browser.Populate((tree.Folder() + u"/missing").c_str(), nullptr);
  EXPECT_EQ(browser.GetState(), kBrowser_Idle);
  EXPECT_TRUE(browser.GetEntries()->empty());
  browser.Populate(nullptr, nullptr);
  EXPECT_EQ(browser.GetState(), kBrowser_Idle);
  EXPECT_EQ(List(tree.Folder() + u"/empty", nullptr), (std::vector<std::u16string>{u".."}));
}

TEST(FileBrowser, RootStaysRootWithOneSeparator)
{
  for (const char16_t* root : {u"/", u"//"})
  {
    CZorvaneFileBrowser browser;
    browser.Populate(root, nullptr);
    ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
    const std::vector<SBrowserEntry>& entries = *browser.GetEntries();
    // More than two rows guarantees that the loop below has something to check besides "..".
    ASSERT_GT(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, u"..");
    bool sawTmp = false;
    for (size_t i = 1; i < entries.size(); ++i)
    {
      // The root is itself the separator, so "/tmp" shows from index 1. Adding another separator
      // would give "//tmp", which the check on path[1] rules out.
      EXPECT_EQ(entries[i].displayStart, 1);
      EXPECT_EQ(entries[i].path[0], u'/');
      EXPECT_NE(entries[i].path[1], u'/');
      sawTmp = sawTmp || entries[i].path == u"/tmp";
    }
    EXPECT_TRUE(sawTmp);
  }
}

TEST(FileBrowser, PlacesListHoldsRootHomeAndRemovableMounts)
{
  CTree tree;
  const fs::path table = tree.Root() / "mounts";
  // The lines have the layout of /proc/mounts: device, mount point, type, options and two numbers.
  // A space inside a mount point is written there as the octal escape \040.
  std::ofstream(table) << "proc /proc proc rw 0 0\n"
                          "/dev/sdb1 /media/user/USB\\040STICK vfat rw 0 0\n"
                          "/dev/sdc1 /run/media/user/cam ext4 rw 0 0\n"
                          "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
                          "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
                          "tmpfs /mnt tmpfs rw 0 0\n"
                          "/dev/sde1 /mediax/no ext4 rw 0 0\n";
  const std::vector<std::string> places = Plat_ListPlaces(table.string().c_str());
  // Root and three mounts are the least that can come back, and taking the last three below needs
  // at least that many.
  ASSERT_GE(places.size(), 4u);
  EXPECT_EQ(places[0], "/");
  // Only the first and the last three places are compared, as what stands between depends on the
  // machine. The doubled /mnt/data comes once, and /mnt itself gives no place. Neither does
  // /mediax/no, which shares letters with /media but is not below it.
  std::vector<std::string> mounts(places.end() - 3, places.end());
  EXPECT_EQ(mounts, (std::vector<std::string>{"/media/user/USB STICK", "/run/media/user/cam", "/mnt/data"}));

  const std::vector<SBrowserEntry> extra(2, [] {
    SBrowserEntry row;
    row.kind = kBrowserEntry_Special;
    return row;
  }());
  std::vector<SBrowserEntry> rows = extra;
  rows[0].path = u"first";
  rows[1].path = u"second";
  // The browser is given a pointer to `rows`, which is declared earlier and therefore outlives it.
  CZorvaneFileBrowser browser(&rows);
  // Set before Populate, so that the listing reads the fixture's table and agrees with `places`.
  browser.SetMountTable(table.string());
  browser.Populate(u"", nullptr);
  ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
  const std::vector<SBrowserEntry>& entries = *browser.GetEntries();
  // The two extra rows and the places account for every row, so this list has no "..".
  ASSERT_EQ(entries.size(), places.size() + 2);
  EXPECT_EQ(entries[0].path, u"first");
  EXPECT_EQ(entries[1].path, u"second");
  EXPECT_EQ(entries[2].path, u"/");
  for (size_t i = 2; i < entries.size(); ++i)
  {
    EXPECT_EQ(entries[i].kind, kBrowserEntry_Folder);
    EXPECT_NE(entries[i].path, u"..");
    EXPECT_EQ(entries[i].displayStart, 0);
    // Row 2 has only an extra row before it. From row 3 on, no row may sort in front of its
    // predecessor.
    if (i > 2)
    {
      EXPECT_FALSE(FileBrowser_CompareEntries(entries[i], entries[i - 1]));
    }
  }
  // The extra rows stay in front in a folder too.
  browser.Populate(tree.Folder().c_str(), nullptr);
  ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
  // The table written above is the tree's only file, so it is the one row after "..".
  EXPECT_EQ(Shown(*browser.GetEntries()), (std::vector<std::u16string>{u"first", u"second", u"..", u"mounts"}));
}

TEST(FileBrowser, ANewRequestOvertakesARunningListing)
{
  CTree big, small;
  // Enough files that the first listing is very likely still at work when the second request
  // arrives.
  for (int i = 0; i < 3000; ++i)
    big.File("f" + std::to_string(i) + ".bin");
  small.File("only.bin");
  CZorvaneFileBrowser browser;
  browser.Populate(big.Folder().c_str(), nullptr);
  // Follows without a wait. If the overtaken listing still delivered its result, rows of the big
  // tree would show up below.
  browser.Populate(small.Folder().c_str(), nullptr);
  ASSERT_EQ(WaitDone(browser), kBrowser_Ready);
  EXPECT_EQ(Shown(*browser.GetEntries()), (std::vector<std::u16string>{u"..", u"only.bin"}));

  // Destroyed while listing: the worker is stopped and joined, nothing is left running.
  for (int i = 0; i < 5; ++i)
  {
    // Five rounds, since each may catch the worker at another point of its listing.
    auto doomed = std::make_unique<CZorvaneFileBrowser>();
    doomed->Populate(big.Folder().c_str(), nullptr);
    doomed.reset();
  }
}

TEST(FileBrowser, MergesMountedArchivesWithTheDiskFolder)
{
  CTree tree;
  tree.File("roms/dup.bin");
  tree.File("roms/disk.bin");
  // dup.bin exists on disk and in the archive, skip.txt fails the filter, and `inner` exists only
  // through the file the archive holds below it.
  const std::vector<SZorvArcSource> sources = {
    {"roms/a.bin", {1}}, {"roms/dup.bin", {2}}, {"roms/inner/x.bin", {3}}, {"roms/skip.txt", {4}}};
  const std::vector<uint8_t> archive = ZorvArc_Build(sources);
  std::ofstream(tree.Root() / "pack.zarc", std::ios::binary)
    .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  // The archive's names are relative: with the program folder at the tree's root, "roms/a.bin"
  // stands beside the disk's roms/disk.bin.
  File_SetProgramDir(tree.Folder() + u"/");
  ASSERT_TRUE(Host_MountArchive(tree.Folder() + u"/pack.zarc"));
  // The rows are copied out while the archive is mounted, and the process-wide state is put back
  // before the result is checked.
  const std::vector<std::u16string> shown = List(tree.Folder() + u"/roms", u".bin");
  Host_UnmountArchives();
  File_SetProgramDir(u"");
  // One "..", the archive's folder, and dup.bin once.
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"..", u"inner", u"a.bin", u"disk.bin", u"dup.bin"}));
}
