// The stored form of the master password, over the platform's real sealing with key files in
// temporary user folders.
#include "host/config/config.h"
#include "host/config/config_env.h"
#include "host/config/config_settings.h"
#include "host/netplay/master_login.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using Buffer = std::array<char16_t, kMasterPasswordBufferUnits>;

// The buffer starts out all zero, so the copied text is terminated as long as it is shorter than
// the buffer; the length is not checked here.
Buffer Text(std::u16string_view text)
{
  Buffer b{};
  std::copy(text.begin(), text.end(), b.begin());
  return b;
}

// Reading stops at the first zero unit, so anything behind the terminator goes unseen. Tests that
// care about the rest look at the buffer itself.
std::u16string Read(const Buffer& b)
{
  return std::u16string(b.data());
}

class MasterPasswordTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Removing the folder first clears what an earlier process with the same id may have left.
    const std::string base = "zorv_master_password_" + std::to_string(::getpid());
    m_dir = std::filesystem::temp_directory_path() / base;
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "user");
    std::filesystem::create_directories(m_dir / "other");
    UseFolder("user");
  }
  void TearDown() override
  {
    // The standard environment goes back before the folder is deleted, so the configuration no
    // longer points into it.
    Config_SetEnv(Config_StandardEnv());
    std::filesystem::remove_all(m_dir);
  }
  // Only the user data folder differs from the standard environment, so sealing stays the
  // platform's own unless `withProtection` is false, which takes both functions away.
  void UseFolder(const char* name, bool withProtection = true)
  {
    SConfigEnv env = Config_StandardEnv();
    const std::string path = (m_dir / name).string();
    env.userDataDir.assign(path.begin(), path.end());
    if (!withProtection)
    {
      env.protect = nullptr;
      env.unprotect = nullptr;
    }
    Config_SetEnv(env);
  }

  std::filesystem::path m_dir;
};

// An empty text passes as well, so the caller checks for that case first.
bool AllHexDigits(std::u16string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

TEST_F(MasterPasswordTest, PasswordsComeBackFromTheirSealedForm)
{
  // The samples include units beyond ASCII, a single unit, a surrogate pair, and 31 units, which
  // is the longest text a 32-unit settings field holds with its terminator.
  const std::u16string passwords[] = {u"Secret", u"Ren\u00e9e/p\u00e4ssword", u"x",
                                      std::u16string(31, u'q'), u"\U0001F600 smile"};
  for (const std::u16string& password : passwords)
  {
    SCOPED_TRACE(std::string(password.begin(), password.end()));
    Buffer b = Text(password);
    Master_ProtectPassword(b.data(), true);
    const std::u16string stored = Read(b);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(AllHexDigits(stored));
    EXPECT_EQ(0u, stored.size() % 2);
    // Every sample has at least one unit that is not a hex digit, so the random digits cannot
    // contain it by chance. A sample such as "ab" could turn up in them.
    EXPECT_EQ(std::u16string::npos, stored.find(password));

    // A fresh nonce each time: sealing the same password twice gives two forms that both open.
    Buffer again = Text(password);
    Master_ProtectPassword(again.data(), true);
    EXPECT_NE(stored, Read(again));

    Master_ProtectPassword(b.data(), false);
    EXPECT_EQ(password, Read(b));
    Master_ProtectPassword(again.data(), false);
    EXPECT_EQ(password, Read(again));
    // Nothing of the longer sealed form is left behind the password.
    EXPECT_TRUE(std::all_of(b.begin() + password.size(), b.begin() + stored.size(), [](char16_t c) { return c == 0; }));
  }
}

TEST_F(MasterPasswordTest, EmptyTextsStayEmptyBothWays)
{
  for (bool protect : {true, false})
  {
    Buffer b{};
    // The marker would be lost if a call cleared or rewrote the buffer although there was no text
    // to convert.
    b[1] = u'z'; // after the terminator: not part of the text, left alone
    Master_ProtectPassword(b.data(), protect);
    EXPECT_EQ(u"", Read(b));
    EXPECT_EQ(u'z', b[1]);
  }
  // Null must be accepted; returning without a crash is the whole check.
  Master_ProtectPassword(nullptr, true);
}

TEST_F(MasterPasswordTest, ASealedFormTooLongForTheBufferIsNotKept)
{
  // Two digits per sealed byte: a password of half the buffer cannot fit once sealed, and a cut
  // form would never open again.
  const std::u16string password(kMasterPasswordBufferUnits / 2, u'p');
  // With N units in the buffer, N/2 password characters need N digits, which leaves no room for
  // the terminator even before the nonce is counted.
  Buffer b = Text(password);
  Master_ProtectPassword(b.data(), true);
  EXPECT_EQ(u"", Read(b));
  // An empty first unit alone would leave the remaining password characters readable behind it, so
  // the whole length has to be wiped.
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + password.size(), [](char16_t c) { return c == 0; }));
}

TEST_F(MasterPasswordTest, FormsThatDoNotOpenReadAsEmpty)
{
  Buffer sealed = Text(u"hunter2");
  Master_ProtectPassword(sealed.data(), true);
  const std::u16string good = Read(sealed);
  std::u16string flipped = good;
  // One valid digit replaces another, so length and alphabet stay right and only the seal's own
  // integrity check can refuse the form. Testing for '0' first makes sure that the digit really
  // changes.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == u'0' ? u'1' : u'0';

  // Some rows fail by their shape, others only when the seal is opened. The cut removes two
  // digits, one whole byte, so the count stays even. The low byte of U+0130 is 0x30, the code of
  // '0', so a conversion that merely narrowed units would take it for a digit.
  const struct
  {
    const char* name;
    std::u16string stored;
  } rows[] = {
      {"plain password", u"hunter2"},
      {"hex that was never sealed", u"00112233445566778899aabbccddeeff"},
      {"odd number of digits", good.substr(1)},
      {"one digit changed", flipped},
      {"cut short", good.substr(0, good.size() - 2)},
      {"a unit outside ASCII", u"\u0130" + good.substr(1)},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    Buffer b = Text(row.stored);
    Master_ProtectPassword(b.data(), false);
    EXPECT_EQ(u"", Read(b));
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + row.stored.size(), [](char16_t c) { return c == 0; }));
  }

  // Another user folder holds another key: the form does not open there.
  UseFolder("other");
  Buffer elsewhere = Text(good);
  Master_ProtectPassword(elsewhere.data(), false);
  EXPECT_EQ(u"", Read(elsewhere));

  // The first folder still opens it.
  UseFolder("user");
  // `sealed` was left untouched while the rows worked on copies. That it opens now shows that the
  // refusals came from the changes and the other key.
  Master_ProtectPassword(sealed.data(), false);
  EXPECT_EQ(u"hunter2", Read(sealed));
}

TEST_F(MasterPasswordTest, WithoutProtectionNothingIsStored)
{
  Buffer sealed = Text(u"Secret");
  Master_ProtectPassword(sealed.data(), true);
  const std::u16string good = Read(sealed);

  // The folder is the one that sealed `good`, so its key is not what is missing. Without the
  // functions both directions must end empty, and the plain password must not stay in the buffer
  // to be stored.
  UseFolder("user", false);
  Buffer b = Text(u"Secret");
  Master_ProtectPassword(b.data(), true);
  EXPECT_EQ(u"", Read(b));
  Buffer s = Text(good);
  Master_ProtectPassword(s.data(), false);
  EXPECT_EQ(u"", Read(s));
}
// The seal tool writes the account the way the program would store it.
int RunSealTool(const std::filesystem::path& folder, const std::string& name, const std::string& password)
{
  // The password travels through standard input, and the `%s` format keeps percent signs and
  // backslashes in it literal. Single quotes are not escaped, so none of the arguments may contain
  // one. The environment variable must be set.
  const std::string command = std::string("printf '%s\\n' '") + password + "' | " +
                              std::getenv("ZORV_TEST_BIN_DIR") + "/zorv_seal_account --user-folder '" +
                              folder.string() + "' --name '" + name + "' 2>/dev/null";
  // A pipeline's exit status is that of its last command, here the tool. The -1 stands for a shell
  // that could not be run or did not exit normally, which keeps it apart from the tool's codes.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MasterPasswordTest, TheSealToolWritesAnAccountTheProgramReads)
{
  const std::filesystem::path file = m_dir / "user" / std::filesystem::path(kConfigFileName);
  {
    // The file already holds two other settings, so the checks below also show that the tool adds
    // the account without dropping them. The inner block closes the stream before the tool reads
    // the file.
    std::ofstream out(file);
    out << R"({"ZorvaneConfig": {"Network": {"NetName": "Keeper", "HostName": "host.test"}}})";
  }
  ASSERT_EQ(0, RunSealTool(m_dir / "user", "Ivy", "pa55 word"));
  const std::string text = FileText(file);
  EXPECT_EQ(std::string::npos, text.find("pa55 word"));

  Config_LoadMainFile();
  ASSERT_NE(nullptr, Config_GetCurrent());
  Config_LoadApply(*Config_GetCurrent(), false);
  EXPECT_EQ(u"Ivy", std::u16string(g_Settings.Network.ZorUserName));
  EXPECT_EQ(u"pa55 word", std::u16string(g_Settings.Network.ZorUserPass));
  EXPECT_EQ(u"Keeper", std::u16string(g_Settings.Network.NetName));
  EXPECT_EQ(u"host.test", std::u16string(g_Settings.Network.HostName));
  Config_Release();

  // Another user folder has its own key: the sealed password does not open there.
  std::filesystem::copy_file(file, m_dir / "other" / file.filename());
  UseFolder("other");
  Config_LoadMainFile();
  Config_LoadApply(*Config_GetCurrent(), false);
  EXPECT_EQ(u"Ivy", std::u16string(g_Settings.Network.ZorUserName));
  // The global settings still held the password from the first load, so an empty text shows that
  // this load replaced it. The name is readable without the key.
  EXPECT_EQ(u"", std::u16string(g_Settings.Network.ZorUserPass));
  Config_Release();
}

TEST_F(MasterPasswordTest, TheSealToolRefusesAccountsTheSettingsCannotHold)
{
  const struct
  {
    const char* name;
    std::string user;
    std::string password;
  } rows[] = {
      {"empty password", "Ivy", ""},
      {"password of 32 characters", "Ivy", std::string(32, 'p')},
      {"name of 32 characters", std::string(32, 'n'), "secret"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    // Comparing with exactly 2 keeps a tool that did not start, or failed in another way, from
    // passing as a refusal.
    EXPECT_EQ(2, RunSealTool(m_dir / "user", row.user, row.password));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "user" / std::filesystem::path(kConfigFileName)));
  }
  // 31 characters is the longest accepted length for both. This runs after the rows because an
  // accepted account may leave the file whose absence they check.
  EXPECT_EQ(0, RunSealTool(m_dir / "user", std::string(31, 'n'), std::string(31, 'p')));
}
} // namespace
