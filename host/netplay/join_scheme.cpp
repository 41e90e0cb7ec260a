/*
 * Makes this program the current user's handler for its join links by editing two key/value text
 * files. Master_RegisterJoinScheme collects the paths, reads the text already there, passes it
 * through JoinScheme_DesktopEntry and JoinScheme_MimeApps, and writes the results back. Those two
 * work on text alone: they split it into lines, set one key through SetKey and join the lines
 * again, so unrelated settings survive. The desktop entry is written first, and a failure there
 * leaves mimeapps.list, which refers to it, unchanged.
 */
#include "host/netplay/join_scheme.h"

#include "base/log.h"
#include "host/media/host_util.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
constexpr std::string_view kEntryGroup = "[Desktop Entry]";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";

// A final newline adds no empty element: "a\nb\n" and "a\nb" both give "a" and "b". Blank lines in
// between are kept, and a '\r' stays on its line for Trimmed to hide.
std::vector<std::string> SplitLines(std::string_view text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size())
  {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    lines.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

// Ends the last line with '\n' too, so a text that lacked the final newline gains one.
std::string JoinLines(const std::vector<std::string>& lines)
{
  std::string out;
  for (const std::string& line : lines)
    out += line + "\n";
  return out;
}

// A line as a reader sees it: a file written on another system may end its lines with "\r\n".
std::string_view Trimmed(std::string_view line)
{
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// Looks at the first character alone, so it works on lines that still carry a '\r'.
bool IsGroupHeader(std::string_view line)
{
  return !line.empty() && line.front() == '[';
}

// The key of a "Key=Value" line (spaces before '=' allowed), empty for other lines.
std::string_view KeyOf(std::string_view line)
{
  const size_t eq = line.find('=');
  // Headers and comments may contain '=' as well; "#Exec=old" must not count as the Exec key.
  if (eq == std::string_view::npos || IsGroupHeader(line) || line.starts_with('#'))
    return {};
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && key.back() == ' ')
    key.remove_suffix(1);
  return key;
}

// Sets `key` in `group`: the first such line is replaced, later duplicates are dropped (a reader
// would take the first); a missing key goes right after the header, a missing group at the end.
void SetKey(std::vector<std::string>& lines, std::string_view group, std::string_view key, const std::string& line)
{
  // lines.size() stands for "group not found" until the loop meets the header.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (Trimmed(lines[i]) == group)
    {
      header = i;
      break;
    }
  if (header == lines.size())
  {
    // A blank line sets the new group apart, unless the text is empty or already ends with one.
    if (!lines.empty() && !lines.back().empty())
      lines.emplace_back();
    lines.emplace_back(group);
    lines.push_back(line);
    return;
  }
  bool set = false;
  // Stops at the next header, so the same key in another group is left alone. The index is moved
  // by hand because an erase brings the following line to position i.
  for (size_t i = header + 1; i < lines.size() && !IsGroupHeader(lines[i]);)
  {
    if (KeyOf(lines[i]) != key)
    {
      ++i;
      continue;
    }
    if (set)
    {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    lines[i] = line;
    set = true;
    ++i;
  }
  // Directly after the header is inside the group even when the group is empty or is the last one.
  if (!set)
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header + 1), line);
}

// On failure `out` is left as it was; the caller passes an empty string, which then reads as a new
// file.
bool ReadText(const std::string& path, std::string& out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

bool WriteText(const std::string& path, const std::string& text)
{
  std::string error;
  if (Plat_WriteFileReplacing(path, text.data(), text.size(), &error))
    return true;
  Log_Printf(2, "Could not write %s: %s\n", path.c_str(), error.c_str());
  return false;
}
} // namespace

// Works in two passes, one per layer of escaping. A path a$b first becomes "a\$b" in quotes, then
// "a\\$b", as the second pass doubles the backslash the first one added. A backslash in the path
// therefore ends up as four.
std::string JoinScheme_QuoteExecArgument(std::string_view path)
{
  std::string quoted = "\"";
  for (const char c : path)
  {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The value's own escapes are undone before the quoting is read, so they go on top.
  std::string value;
  for (const char c : quoted)
  {
    switch (c)
    {
    case '\\': value += "\\\\"; break;
    case '\n': value += "\\n"; break;
    case '\t': value += "\\t"; break;
    case '\r': value += "\\r"; break;
    case '%': value += "%%"; break;
    default: value += c; break;
    }
  }
  return value;
}

std::string JoinScheme_DesktopEntry(std::string_view existing, std::string_view edition, std::string_view scheme,
                                    std::string_view exe)
{
  // The field code stands outside the quotes, after a space, so the link arrives as an argument of
  // its own and not as part of the program path.
  const std::string exec = "Exec=" + JoinScheme_QuoteExecArgument(exe) + " %u";
  std::vector<std::string> lines = SplitLines(existing);
  bool hasGroup = false;
  for (const std::string& line : lines)
    hasGroup = hasGroup || Trimmed(line) == kEntryGroup;
  // Text without the main group is replaced by a complete new entry. With the group present only
  // Exec changes, so an edited Name or MimeType stays.
  if (!hasGroup)
  {
    lines = {std::string(kEntryGroup),
             "Type=Application",
             "Name=URL:" + std::string(edition) + " Protocol",
             "NoDisplay=true",
             "MimeType=x-scheme-handler/" + std::string(scheme) + ";", exec};
    return JoinLines(lines);
  }
  SetKey(lines, kEntryGroup, "Exec", exec);
  return JoinLines(lines);
}

std::string JoinScheme_MimeApps(std::string_view existing, std::string_view scheme)
{
  const std::string key = "x-scheme-handler/" + std::string(scheme);
  std::vector<std::string> lines = SplitLines(existing);
  // For a scheme abc the line is x-scheme-handler/abc=abc.desktop. The file name must match the
  // one Master_RegisterJoinScheme writes.
  SetKey(lines, kDefaultsGroup, key, key + "=" + std::string(scheme) + ".desktop");
  return JoinLines(lines);
}

bool Master_RegisterJoinScheme()
{
  const std::string edition = Host_GetEditionName();
  const std::string& scheme = Host_GetJoinLinkScheme();
  const std::string exe = Plat_GetProgramPath();
  const std::string dataHome = Plat_GetDataHome();
  const std::string configHome = Plat_GetConfigHome();
  if (exe.empty() || dataHome.empty() || configHome.empty())
  {
    Log_Printf(2, "Could not register the %s: scheme: no program path or home folder.\n", scheme.c_str());
    return false;
  }
  // No separator is added after dataHome, nor after configHome below, so both must end with one.
  const std::string applications = dataHome + "applications";
  if (!Plat_CreateFolders(applications, 0700) || !Plat_CreateFolders(configHome, 0700))
  {
    Log_Printf(2, "Could not register the %s: scheme: the folders cannot be made.\n", scheme.c_str());
    return false;
  }
  const std::string desktopPath = applications + "/" + scheme + ".desktop";
  const std::string mimePath = configHome + "mimeapps.list";
  std::string desktop, mime;
  ReadText(desktopPath, desktop);
  ReadText(mimePath, mime);
  if (!WriteText(desktopPath, JoinScheme_DesktopEntry(desktop, edition, scheme, exe)) ||
      !WriteText(mimePath, JoinScheme_MimeApps(mime, scheme)))
    return false;
  Log_Printf(0, "Registered the %s: scheme for %s.\n", scheme.c_str(), exe.c_str());
  return true;
}
