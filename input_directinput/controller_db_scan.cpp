// Loading the controller database: the line filter and the product key. Only the text is kept;
// a model's mapping is parsed when it is first needed.
#include "input_directinput/controller_db.h"

#include "base/hex_digit.h"

#include <vector>

namespace
{
constexpr size_t kGuidKeep = 63;

// The little-endian vendor and product ids of the GUID, turned around: characters 18, 19, 16,
// 17, 10, 11, 8, 9. False when one of them is not a hex digit.
bool KeyOfGuid(std::string_view guid, uint32_t& key)
{
  static constexpr size_t kOrder[8] = {18, 19, 16, 17, 10, 11, 8, 9};
  key = 0;
  for (size_t pos : kOrder)
  {
    const int digit = Text_HexDigitValue(guid[pos]);
    if (digit < 0)
      return false;
    key = key << 4 | uint32_t(digit);
  }
  return true;
}

// A USB device without version data, as mappings for this input path are written.
bool IsUsableGuid(std::string_view guid)
{
  return guid.size() >= 32 && guid.substr(0, 8) == "03000000" && guid.substr(20, 12) == "000000000000";
}

class CScanner
{
public:
  explicit CScanner(std::string_view text) : m_text(text) {}
  bool AtEnd() const { return m_pos >= m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  void Skip() { ++m_pos; }
  void SkipPastLine()
  {
    while (!AtEnd() && m_text[m_pos] != '\n')
      ++m_pos;
  }
  // The field up to the next ',' (consumed); false when the line ends first.
  bool Field(std::string_view& out, bool hashEnds)
  {
    const size_t start = m_pos;
    for (; !AtEnd(); ++m_pos)
    {
      const char c = m_text[m_pos];
      if (c == ',')
      {
        out = m_text.substr(start, m_pos - start);
        ++m_pos;
        return true;
      }
      if (c == '\0' || c == '\n' || c == '\r' || (hashEnds && c == '#'))
        return false;
    }
    return false;
  }
  std::string_view RestOfLine()
  {
    const size_t start = m_pos;
    SkipPastLine();
    return m_text.substr(start, m_pos - start);
  }

private:
  std::string_view m_text;
  size_t m_pos = 0;
};

void ScanLine(SControllerDB& db, CScanner& scanner)
{
  std::string_view guid, name;
  if (!scanner.Field(guid, true) || !scanner.Field(name, true))
    return scanner.SkipPastLine();
  guid = guid.substr(0, kGuidKeep);
  uint32_t key = 0;
  if (!IsUsableGuid(guid) || !KeyOfGuid(guid, key) || db.keys.count(key) != 0)
    return scanner.SkipPastLine();
  // The mapping keeps a CR before the LF; the token parser skips it.
  const std::string_view mapping = scanner.RestOfLine();
  const size_t end = mapping.find('\0');
  if (mapping.empty() || end == 0)
    return;
  SControllerDBEntry entry;
  entry.text = std::make_shared<const std::string>(mapping.substr(0, end));
  db.keys.emplace(key, db.entries.size());
  db.entries.push_back(std::move(entry));
}

bool ReadFileBesideProgram(const SZorvaneHostApi* host, std::string& text)
{
  if (!host->HostApi_MakeExePath || !host->HostApi_GetFileSize || !host->HostApi_ReadFile)
    return false;
  std::vector<char16_t> path(4096, u'\0');
  host->HostApi_MakeExePath(path.data(), u"gamecontrollerdb.txt");
  const uint64_t size = host->HostApi_GetFileSize(path.data());
  if (size == 0 || size > kControllerDBMaxFileBytes)
    return false;
  text.assign(size_t(size), '\0');
  return host->HostApi_ReadFile(text.data(), size, path.data()) >= size;
}

bool InflateBuiltIn(const SZorvaneHostApi* host, std::string& text)
{
  if (!host->HostApi_GetControllerDB || !host->HostApi_Inflate)
    return false;
  int32_t inflated = 0, stored = 0;
  const void* data = host->HostApi_GetControllerDB(&inflated, &stored);
  if (!data || inflated <= 0 || stored <= 0 || uint64_t(inflated) > kControllerDBMaxFileBytes)
    return false;
  text.assign(size_t(inflated) + 1, '\0');
  const int32_t got = host->HostApi_Inflate(text.data(), data, uint32_t(inflated), uint32_t(stored), false);
  if (got < inflated)
    return false;
  text.resize(size_t(inflated));
  return true;
}
} // namespace

void ControllerDB_Scan(SControllerDB& db, std::string_view text)
{
  db.entries.clear();
  db.keys.clear();
  CScanner scanner(text);
  while (!scanner.AtEnd())
  {
    const char c = scanner.Peek();
    if (c == '\0')
      break;
    if (c == '#')
      scanner.SkipPastLine();
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      scanner.Skip();
    else
      ScanLine(db, scanner);
  }
}

bool ControllerDB_Load(SControllerDB& db, const SZorvaneHostApi* host)
{
  db.entries.clear();
  db.keys.clear();
  if (!host)
    return false;
  std::string text;
  if (!ReadFileBesideProgram(host, text) && !InflateBuiltIn(host, text))
    return false;
  ControllerDB_Scan(db, text);
  return true;
}

SControllerDBEntry* ControllerDB_Find(SControllerDB& db, uint32_t key)
{
  auto it = db.keys.find(key);
  return it == db.keys.end() ? nullptr : &db.entries[it->second];
}
