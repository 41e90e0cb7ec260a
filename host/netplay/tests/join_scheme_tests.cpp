// The join-link scheme's desktop entry and default handler, written into scratch XDG folders.
#include "host/netplay/join_scheme.h"

#include "host/files/tests/test_support.h"
#include "host/media/host_util.h"
#include "platform/paths.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace
{
// Reads an Exec value back the way a desktop-entry reader does: the value's escapes first, then
// the quoting; returns the first argument.
std::string UnquoteFirstArgument(std::string_view value)
{
  // With "/a\\"b" as the value, the first pass turns the two backslashes into one and gives
  // "/a\"b"; the second pass drops that one and gives /a"b. Run the other way round, the quoting
  // pass would take the inner quote for the end of the argument.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i)
  {
    // The bounds check keeps a lone backslash at the end as itself. For a percent pair, the next
    // branch appends one sign and its own i++ skips the other, so %%u reads back as %u.
    if (value[i] == '\\' && i + 1 < value.size())
    {
      const char n = value[++i];
      unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    }
    else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%')
      unescaped += value[i++];
    else
      unescaped += value[i];
  }
  // The value must not be empty, since front() needs a character to look at.
  EXPECT_EQ(unescaped.front(), '"');
  std::string arg;
  size_t i = 1;
  for (; i < unescaped.size() && unescaped[i] != '"'; ++i)
  {
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // loop.
    if (unescaped[i] == '\\')
      ++i;
    arg += unescaped[i];
  }
  // i stands on the closing quote here, which has to be the last character; a quote left unescaped
  // inside the path would have stopped the loop earlier.
  EXPECT_EQ(i + 1, unescaped.size()) << "one argument only";
  return arg;
}

TEST(JoinSchemeTest, ExecArgumentSurvivesTrickyPaths)
{
  struct SCase
  {
    const char* name;
    std::string path;
    std::string quoted;
  };
  // Quoting puts one backslash before a quote, backslash, dollar or backtick, and the value's own
  // escaping then doubles it: /a\b becomes /a\\b and then has four backslashes in the file.
  // Newline and tab need the value's escaping alone, so they show a single backslash. A percent
  // sign is doubled instead.
  const SCase cases[] = {
      {"plain", "/usr/bin/zorvane", "\"/usr/bin/zorvane\""},
      {"blanks", "/opt/My Games/zorvane", "\"/opt/My Games/zorvane\""},
      {"double quote", "/a\"b", "\"/a\\\\\"b\""},
      {"backslash", "/a\\b", "\"/a\\\\\\\\b\""},
      {"dollar and backtick", "/$HOME/`x`", "\"/\\\\$HOME/\\\\`x\\\\`\""},
      {"percent is no field code", "/100%u/x", "\"/100%%u/x\""},
      {"newline and tab", "/a\nb\tc", "\"/a\\nb\\tc\""},
      {"quote then blank cannot end the argument", "/x\" %f \"y", "\"/x\\\\\" %%f \\\\\"y\""},
      {"UTF-8", "/h\xC3\xA9/z", "\"/h\xC3\xA9/z\""},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string quoted = JoinScheme_QuoteExecArgument(c.path);
    EXPECT_EQ(quoted, c.quoted);
    // A raw newline would end the Exec line and turn the rest of the path into a line of its own.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    // The round trip guards the table too: a wrong expected text would not read back as the path.
    EXPECT_EQ(UnquoteFirstArgument(quoted), c.path);
  }
}

TEST(JoinSchemeTest, EditsKeepEveryOtherLine)
{
  struct SCase
  {
    const char* name;
    std::string existing;
    std::string want;
  };
  // Exec is replaced in the [Desktop Entry] group alone, so the one under [Other] stays. Without
  // an Exec line, the new one goes right below the group's header. Of two lines the first is
  // replaced and the second dropped, and blanks around the equals sign do not hide the key.
  const SCase desktop[] = {
      {"new file", "",
       "[Desktop Entry]\nType=Application\nName=URL:Ed Protocol\nNoDisplay=true\nMimeType=x-scheme-handler/ed;\n"
       "Exec=\"/p\" %u\n"},
      {"edited entry keeps its name", "[Desktop Entry]\nName=Mine\nExec=old %u\nIcon=x\n[Other]\nExec=keep\n",
       "[Desktop Entry]\nName=Mine\nExec=\"/p\" %u\nIcon=x\n[Other]\nExec=keep\n"},
      {"no Exec yet", "# c\n[Desktop Entry]\nName=Mine\n", "# c\n[Desktop Entry]\nExec=\"/p\" %u\nName=Mine\n"},
      {"duplicate Exec lines", "[Desktop Entry]\nExec = a\nExec=b\n", "[Desktop Entry]\nExec=\"/p\" %u\n"},
  };
  for (const SCase& c : desktop)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinScheme_DesktopEntry(c.existing, "Ed", "ed", "/p"), c.want);
  }
  // The key counts in [Default Applications] alone, and a new one goes right below that header. A
  // missing group is appended after a blank line. In the CR LF case the old lines keep their
  // endings while the inserted line ends in LF.
  const SCase mime[] = {
      {"new file", "", "[Default Applications]\nx-scheme-handler/ed=ed.desktop\n"},
      {"other groups and keys kept", "[Added Associations]\nx-scheme-handler/ed=other.desktop\n\n"
       "[Default Applications]\ntext/plain=vi.desktop\nx-scheme-handler/ed=other.desktop\n",
       "[Added Associations]\nx-scheme-handler/ed=other.desktop\n\n[Default Applications]\n"
       "text/plain=vi.desktop\nx-scheme-handler/ed=ed.desktop\n"},
      {"group missing", "[Added Associations]\na=b\n",
       "[Added Associations]\na=b\n\n[Default Applications]\nx-scheme-handler/ed=ed.desktop\n"},
      {"lines ending in CR LF", "[Default Applications]\r\ntext/plain=vi.desktop\r\n",
       "[Default Applications]\r\nx-scheme-handler/ed=ed.desktop\ntext/plain=vi.desktop\r\n"},
      {"a longer key is another key", "[Default Applications]\nx-scheme-handler/edx=y\n",
       "[Default Applications]\nx-scheme-handler/ed=ed.desktop\nx-scheme-handler/edx=y\n"},
  };
  for (const SCase& c : mime)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinScheme_MimeApps(c.existing, "ed"), c.want);
  }
}

std::string ReadFile(const std::filesystem::path& path)
{
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JoinSchemeTest, RegistersIntoTheUsersFolders)
{
  // Declared before the environment overrides, so the folder is destroyed after them.
  CScratchDir dir;
  const CScopedEnv data("XDG_DATA_HOME", (dir.Path() / "data").c_str());
  const CScopedEnv config("XDG_CONFIG_HOME", (dir.Path() / "config").c_str());
  std::string scheme = Host_GetEditionName();
  // The scheme is the edition name in lower case. The cast to unsigned char is needed because
  // std::tolower is undefined for negative char values.
  for (char& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  dir.Write("config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");

  ASSERT_TRUE(Master_RegisterJoinScheme());
  const std::filesystem::path desktop = dir.Path() / "data" / "applications" / (scheme + ".desktop");
  const std::string entry = ReadFile(desktop);
  EXPECT_NE(entry.find("Name=URL:" + std::string(Host_GetEditionName()) + " Protocol\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/" + scheme + ";\n"), std::string::npos);
  EXPECT_NE(entry.find("Exec=" + JoinScheme_QuoteExecArgument(Plat_GetProgramPath()) + " %u\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Path() / "config" / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/" + scheme + "=" + scheme + ".desktop\ntext/html=browser.desktop\n");

  // The desktop's own tool names our file as the handler (when the machine has it).
  if (std::system("command -v xdg-mime >/dev/null 2>&1") == 0)
  {
    // The child process inherits the overridden XDG variables, so the tool looks into the scratch
    // folders and not the user's own.
    FILE* query = popen(("xdg-mime query default x-scheme-handler/" + scheme).c_str(), "r");
    ASSERT_NE(query, nullptr);
    char answer[256] = {};
    const size_t n = fread(answer, 1, sizeof answer - 1, query);
    pclose(query);
    EXPECT_EQ(std::string(answer, n), scheme + ".desktop\n");
  }

  // A second run keeps what the user edited and rewrites only Exec.
  dir.Write("data/applications/" + scheme + ".desktop", "[Desktop Entry]\nName=My links\nExec=/old %u\n");
  ASSERT_TRUE(Master_RegisterJoinScheme());
  // The whole file is compared: the name stays, and neither MimeType nor another key of the
  // new-file text is added to an existing entry.
  EXPECT_EQ(ReadFile(desktop),
            "[Desktop Entry]\nName=My links\nExec=" + JoinScheme_QuoteExecArgument(Plat_GetProgramPath()) + " %u\n");
  size_t temporaries = 0;
  // The comparison adds 0 or 1, so the sum is the number of files beside the desktop entry.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "data" / "applications"))
    temporaries += e.path().filename() != desktop.filename();
  EXPECT_EQ(temporaries, 0u) << "the temporary files were renamed into place";
}

TEST(JoinSchemeTest, AFolderInTheWayFailsAndKeepsTheOldList)
{
  CScratchDir dir;
  const CScopedEnv data("XDG_DATA_HOME", (dir.Path() / "data").c_str());
  const CScopedEnv config("XDG_CONFIG_HOME", (dir.Path() / "config").c_str());
  dir.Write("config/mimeapps.list", "[Default Applications]\na=b\n");
  // The data home is a file: no applications folder can be made.
  dir.Write("data", "not a folder");
  EXPECT_FALSE(Master_RegisterJoinScheme());
  // The list must stay as it was, or it would name a desktop entry that could not be written.
  EXPECT_EQ(ReadFile(dir.Path() / "config" / "mimeapps.list"), "[Default Applications]\na=b\n");

  // The configuration home is a file: nothing is written into the data home either.
  const CScopedEnv data2("XDG_DATA_HOME", (dir.Path() / "data2").c_str());
  const CScopedEnv config2("XDG_CONFIG_HOME", (dir.Path() / "config2").c_str());
  dir.Write("config2", "not a folder");
  EXPECT_FALSE(Master_RegisterJoinScheme());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "data2" / "applications" / "zz.desktop"));
  // The folder may have been made before the failure, but it must hold nothing. Existence is
  // tested first because is_empty throws on a missing path.
  EXPECT_TRUE(!std::filesystem::exists(dir.Path() / "data2" / "applications") ||
              std::filesystem::is_empty(dir.Path() / "data2" / "applications"));
}
} // namespace
