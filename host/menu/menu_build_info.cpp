// The build-information parser and the comparison with the program's version.
#include "host/menu/menu_build_info.h"

#include <cstring>
#include <string_view>

namespace
{
// Reads a small text format token by token to find a version, then compares it with the program's
// own. Update_ResultOf copies the reply into a zero-terminated buffer, Update_ParseBuildInfo
// checks the header and walks the records through CTokenReader, and the reader's position is the
// only state between calls.
bool IsSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads tokens and skips lines of a zero-terminated text; never reads past the zero.
class CTokenReader
{
public:
  explicit CTokenReader(const char* text) : m_p(text) {}

  /// The next token (quotes dropped); false at the end of the text.
  bool Next(std::string_view& token)
  {
    while (*m_p != 0 && IsSpace(*m_p))
      ++m_p;
    if (*m_p == 0)
      return false;
    const char* start = m_p;
    if (*m_p == '"')
    {
      // Quoted tokens may hold spaces or be empty. Without a closing quote the token runs to the
      // end of the text.
      start = ++m_p;
      while (*m_p != 0 && *m_p != '"')
        ++m_p;
      token = std::string_view(start, size_t(m_p - start));
      if (*m_p == '"')
        ++m_p;
      return true;
    }
    while (*m_p != 0 && !IsSpace(*m_p))
      ++m_p;
    token = std::string_view(start, size_t(m_p - start));
    return true;
  }

  // Stops on the newline itself, which the next call to Next skips as white space.
  void SkipLine()
  {
    while (*m_p != 0 && *m_p != '\n')
      ++m_p;
  }

private:
  const char* m_p;
};
} // namespace

bool Update_ParseBuildInfo(const char* text, std::string& version)
{
  version.clear();
  if (text == nullptr)
    return false;
  CTokenReader reader(text);
  std::string_view token;
  if (!reader.Next(token) || token != "BUILD_INFO")
    return false;
  // Nine digits at most stay below the int limit, so std::stoi can't throw here; "01" passes as 1.
  if (!reader.Next(token) || token.empty() || token.size() > 9 ||
      token.find_first_not_of("0123456789") != std::string_view::npos || std::stoi(std::string(token)) != 1)
    return false;
  while (reader.Next(token))
  {
    if (token != "VERSION")
    {
      reader.SkipLine();
      continue;
    }
    // A VERSION with nothing after it keeps any version read earlier.
    if (!reader.Next(token))
      break;
    version.assign(token.substr(0, kBuildInfoVersionChars));
  }
  return !version.empty();
}

EUpdateResult Update_ResultOf(const void* body, size_t size, const char* programVersion)
{
  if (body == nullptr || size == 0 || size > kBuildInfoMaxBytes)
    return EUpdateResult::kNoResult;
  // The longest body, 4093 bytes, still leaves three zero bytes to end the text.
  char text[kBuildInfoMaxBytes + 3] = {};
  std::memcpy(text, body, size);
  std::string version;
  if (!Update_ParseBuildInfo(text, version))
    return EUpdateResult::kNoResult;
  const std::string_view own(programVersion != nullptr ? programVersion : "");
  // A null program version counts as empty and so never equals the parsed one, giving kAvailable.
  return version == own.substr(0, kBuildInfoVersionChars) ? EUpdateResult::kUpToDate : EUpdateResult::kAvailable;
}
