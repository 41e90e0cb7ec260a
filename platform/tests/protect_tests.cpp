// Protected data: round trips, the key file's creation and privacy, and refusal of anything
// damaged, foreign or missing.
#include "platform/protect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Gives each test its own key folder through m_scope. Protect uses that scope, while Unprotect
// takes one as an argument so that a test can try a blob against another key or other entropy.
class PlatProtectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_root = std::filesystem::temp_directory_path() / ("zorv-plat-protect-" + std::to_string(getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    // Neither folder level is created here, so the first Protect has to make both.
    m_scope.keyFolder = (m_root / "nested/keys").string();
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }

  std::string KeyPath() const { return m_scope.keyFolder + "/protect.key"; }

  std::vector<uint8_t> Protect(const std::string& text)
  {
    std::vector<uint8_t> blob;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(Plat_ProtectData(text.data(), text.size(), &blob, m_scope, &error)) << error;
    return blob;
  }

  bool Unprotect(const std::vector<uint8_t>& blob, std::string* text, const SPlatProtectScope& scope)
  {
    // Filled beforehand so that the emptiness check proves a failed call clears its output, not
    // merely that it wrote nothing.
    std::vector<uint8_t> data{1, 2, 3};
    bool ok = Plat_UnprotectData(blob.data(), blob.size(), &data, scope, nullptr);
    if (!ok)
    {
      EXPECT_TRUE(data.empty()); // nothing half-opened is handed back
    }
    text->assign(data.begin(), data.end());
    return ok;
  }

  std::filesystem::path m_root;
  SPlatProtectScope m_scope;
};
} // namespace

TEST_F(PlatProtectTest, RoundTripsAndCreatesAPrivateKeyFile)
{
  // Covers no data at all and a text with a NUL in the middle, which survives only if the given
  // size is used throughout.
  const std::string kTexts[] = {"", "hunter2", std::string(4096, 'x') + std::string(1, '\0') + "tail"};
  for (const std::string& text : kTexts)
  {
    SCOPED_TRACE(text.size());
    std::vector<uint8_t> blob = Protect(text);
    // The plain text must not appear in the blob. An empty text is found at the very start of any
    // non-empty blob, so for that row the expected answer is reversed.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), text.begin(), text.end()) == blob.end(), !text.empty());
    std::string back;
    ASSERT_TRUE(Unprotect(blob, &back, m_scope));
    EXPECT_EQ(back, text);
    EXPECT_NE(Protect(text), blob); // a fresh nonce every time
  }
  struct stat info;
  // lstat does not follow links, so the check below is about the key file itself and not a link's
  // target.
  ASSERT_EQ(lstat(KeyPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(stat(m_scope.keyFolder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // No temporary key files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_scope.keyFolder), {}), 1);
}

TEST_F(PlatProtectTest, DamagedOrForeignBlobsAreRefused)
{
  std::vector<uint8_t> blob = Protect("secret password");
  struct Case
  {
    const char* name;
    size_t flipAt;
  };
  // The offsets follow the blob's layout: magic from 0, nonce from 4, authenticator from 28 and
  // sealed text from 44. The 15 bytes of "secret password" then end at index 58.
  static constexpr Case kCases[] = {
      {"magic", 0}, {"nonce", 4}, {"authenticator", 28}, {"sealed text", 44}, {"last byte", 58},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.flipAt, blob.size());
    std::vector<uint8_t> bad = blob;
    bad[c.flipAt] ^= 0x01;
    std::string text;
    EXPECT_FALSE(Unprotect(bad, &text, m_scope));
  }
  std::string text;
  // The cuts leave nothing, part of the nonce, one byte less than the 44 that precede the sealed
  // text, and a blob lacking only its last byte.
  for (size_t cut : {size_t(0), size_t(10), size_t(43), blob.size() - 1})
  {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(Unprotect(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(cut)), &text, m_scope));
  }
  EXPECT_FALSE(Plat_UnprotectData(nullptr, 100, nullptr, m_scope, nullptr));

  // Another key folder (another key) and other entropy do not open it.
  SPlatProtectScope otherKey;
  otherKey.keyFolder = (m_root / "other").string();
  std::vector<uint8_t> unused;
  // Creates a key in the other folder. Without it the refusal below could come from a missing key
  // instead of a wrong one.
  ASSERT_TRUE(Plat_ProtectData("x", 1, &unused, otherKey, nullptr));
  EXPECT_FALSE(Unprotect(blob, &text, otherKey));
  // Keeps the same key folder, so the entropy is the only difference. It is tried in both
  // directions, and the last check shows that the matching entropy does open the blob.
  SPlatProtectScope otherEntropy = m_scope;
  otherEntropy.entropy = "pepper";
  otherEntropy.entropySize = 6;
  EXPECT_FALSE(Unprotect(blob, &text, otherEntropy));
  std::vector<uint8_t> peppered;
  ASSERT_TRUE(Plat_ProtectData("y", 1, &peppered, otherEntropy, nullptr));
  EXPECT_FALSE(Unprotect(peppered, &text, m_scope));
  ASSERT_TRUE(Unprotect(peppered, &text, otherEntropy));
  EXPECT_EQ(text, "y");
}

TEST_F(PlatProtectTest, AMissingKeyIsNotInventedOnUnprotect)
{
  std::vector<uint8_t> blob = Protect("kept");
  std::filesystem::remove(KeyPath());
  std::string text, error;
  std::vector<uint8_t> data;
  // A newly made key could not open the old blob, so the call must fail with a reason and leave
  // the folder without a key.
  EXPECT_FALSE(Plat_UnprotectData(blob.data(), blob.size(), &data, m_scope, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(KeyPath()));
}

TEST_F(PlatProtectTest, ABadKeyFileIsRefusedAndLeftAlone)
{
  std::filesystem::create_directories(m_scope.keyFolder);
  {
    // The temporary stream is closed at the end of this statement, so all nine bytes are on disk
    // before the key is read.
    std::ofstream(KeyPath(), std::ios::binary) << "too short";
  }
  std::vector<uint8_t> blob;
  std::string error;
  EXPECT_FALSE(Plat_ProtectData("x", 1, &blob, m_scope, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(std::filesystem::file_size(KeyPath()), 9u); // never replaced: older blobs may need it

  // A link in the key file's place is refused rather than followed.
  std::filesystem::remove(KeyPath());
  std::filesystem::path target = m_root / "elsewhere.key";
  {
    // The target has the 32 bytes of a proper key, so its size gives no cause for refusal and the
    // link itself must be the reason.
    std::ofstream(target, std::ios::binary) << std::string(32, 'k');
  }
  std::filesystem::create_symlink(target, KeyPath());
  EXPECT_FALSE(Plat_ProtectData("x", 1, &blob, m_scope, &error));
}

TEST_F(PlatProtectTest, AKeyOpenToOthersIsClosedUp)
{
  std::vector<uint8_t> blob = Protect("still works");
  // Lets group and others read the key. The next Unprotect must still succeed and also bring the
  // mode back to 0600.
  chmod(KeyPath().c_str(), 0644);
  std::string text;
  ASSERT_TRUE(Unprotect(blob, &text, m_scope));
  EXPECT_EQ(text, "still works");
  struct stat info;
  ASSERT_EQ(stat(KeyPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PlatProtectTest, ConcurrentFirstUseAgreesOnOneKey)
{
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<std::vector<uint8_t>> blobs(kThreads);
  std::vector<std::thread> threads;
  // All threads may find no key file and try to create one. The results are not checked here: a
  // thread that failed, or sealed with a key other than the one kept on disk, leaves a blob that
  // does not open below.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { Plat_ProtectData("same", 4, &blobs[i], m_scope, nullptr); });
  for (std::thread& t : threads)
    t.join();
  for (const auto& blob : blobs)
  {
    std::string text;
    ASSERT_TRUE(Unprotect(blob, &text, m_scope));
    EXPECT_EQ(text, "same");
  }
}
