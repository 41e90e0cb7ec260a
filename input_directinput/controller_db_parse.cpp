// Parsing one model's mapping into the standard elements.
#include "input_directinput/controller_db.h"

#include <cctype>

namespace
{
// Turns the comma-separated name:binding text of one database entry into a fresh table of
// elements. ControllerDB_ParseEntry pulls lower-cased tokens one at a time; the name before the
// first colon picks the element and the binding after it becomes a code and a value. A token with
// an unknown name or a refused binding changes nothing, so the readable parts of a damaged mapping
// still count. Codes run 0-127 for buttons, 128-133 for axes and 134-137 for hats.
constexpr size_t kTokenKeep = 4095;

struct SNamedElement
{
  std::string_view name;
  int element;
};

constexpr SNamedElement kButtonNames[] = {
    {"a", 1},
    {"b", 2},
    {"x", 3},
    {"y", 4},
    {"rightshoulder", 5},
    {"leftshoulder", 6},
    {"dpleft", 7},
    {"dpright", 8},
    {"dpup", 9},
    {"dpdown", 10},
    {"back", 11},
    {"start", 12},
    {"lefttrigger", 13},
    {"righttrigger", 14},
    {"rightstick", 15},
    {"leftstick", 16},
};
constexpr SNamedElement kAxisNames[] = {
    {"leftx", kControllerDBFirstAxisElement + 0},
    {"lefty", kControllerDBFirstAxisElement + 1},
    {"rightx", kControllerDBFirstAxisElement + 2},
    {"righty", kControllerDBFirstAxisElement + 3},
};

// The match is exact, which works because NextToken has already lower-cased the name; -1 makes
// ApplyToken skip the token.
int ElementOfName(std::string_view name)
{
  for (const SNamedElement& n : kButtonNames)
  {
    if (n.name == name)
      return n.element;
  }
  for (const SNamedElement& n : kAxisNames)
  {
    if (n.name == name)
      return n.element;
  }
  return -1;
}

// Leading decimal digits from `pos` on (none reads as 0); large numbers stop growing, since any
// value above the limits is refused anyway. `pos` ends behind the digits.
uint32_t ReadNumber(std::string_view text, size_t& pos)
{
  uint32_t n = 0;
  // Digits stop adding once n reaches 100000, so it peaks at 999999 and cannot wrap round to a
  // small, acceptable number.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    n = n < 100000 ? n * 10 + uint32_t(text[pos] - '0') : n;
  return n;
}

bool ParseButton(std::string_view b, SControllerDBElement& out)
{
  size_t pos = 1;
  const uint32_t n = ReadNumber(b, pos);
  if (n > 127)
    return false;
  out = {int32_t(n), 0.0f, out.valid};
  return true;
}

bool ParseHat(std::string_view h, SControllerDBElement& out)
{
  size_t pos = 1;
  const uint32_t hat = ReadNumber(h, pos);
  if (pos >= h.size() || h[pos] != '.')
    return false;
  ++pos;
  const uint32_t mask = ReadNumber(h, pos);
  float position = 0.0f;
  if (hat > 3 || !ControllerDB_HatPosition(mask, position))
    return false;
  // "h0.4" is hat 0 with mask 4, giving code 134 and position 0.5.
  out = {int32_t(134 + hat), position, out.valid};
  return true;
}

bool ParseAxis(std::string_view a, bool combinedTriggers, SControllerDBElement& out)
{
  // The caller has found an 'a' in first or second place, so the digits start at 1 for "a2" and at
  // 2 for "-a1".
  size_t pos = a[0] == 'a' ? 1 : 2;
  const uint32_t axis = ReadNumber(a, pos);
  if (axis > 5)
    return false;
  const float value = a[0] == '-' ? -1.0f : a[0] == '+' ? 1.0f : 0.0f;
  // Pads that report both triggers on one Z axis: each trigger is one direction of it.
  if (combinedTriggers && value == 0.0f && (axis == 2 || axis == 5))
  {
    // Unsigned "a2" becomes code 130 with value 1 and "a5" the same code with -1; signed bindings
    // keep their own axis.
    out = {130, axis == 2 ? 1.0f : -1.0f, out.valid};
    return true;
  }
  out = {int32_t(128 + axis), value, out.valid};
  return true;
}

// The next token from `pos`: skips blanks, runs to ',' (consumed) or to the end of the line.
// False when there is no token left.
bool NextToken(std::string_view text, size_t& pos, std::string& token, bool& last)
{
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
    ++pos;
  if (pos >= text.size())
    return false;
  token.clear();
  // Only a comma clears this, so a line end, '#', zero or the end of the text finishes the loop in
  // ControllerDB_ParseEntry.
  last = true;
  for (; pos < text.size(); ++pos)
  {
    const char c = text[pos];
    if (c == ',')
    {
      ++pos;
      last = false;
      break;
    }
    if (c == '\n' || c == '\r' || c == '#' || c == '\0')
      break;
    // Characters past the limit are dropped, but the scan goes on to the comma so the next token
    // starts in the right place.
    if (token.size() < kTokenKeep)
      token.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  }
  return true;
}

void ApplyToken(std::string_view token, bool combinedTriggers, SControllerDBData& data)
{
  const size_t colon = token.find(':');
  if (colon == std::string_view::npos)
    return;
  const int element = ElementOfName(token.substr(0, colon));
  if (element < 0)
    return;
  SControllerDBElement& target = data.elements[element];
  // When a name occurs twice, the last accepted binding wins.
  if (ControllerDB_ParseBinding(token.substr(colon + 1), combinedTriggers, target))
    target.valid = true;
}
} // namespace

bool ControllerDB_HatPosition(uint32_t mask, float& position)
{
  // The position is a clockwise fraction of a turn from up. Mask 3 is up (1) plus right (2),
  // halfway between 0 and 0.25, hence 0.125. Opposite directions together, such as 5, are refused.
  switch (mask)
  {
  case 0: position = -1.0f; return true;
  case 1: position = 0.0f; return true;
  case 2: position = 0.25f; return true;
  case 3: position = 0.125f; return true;
  case 4: position = 0.5f; return true;
  case 6: position = 0.375f; return true;
  case 8: position = 0.75f; return true;
  case 9: position = 0.875f; return true;
  case 12: position = 0.625f; return true;
  default: return false;
  }
}

bool ControllerDB_ParseBinding(std::string_view binding, bool combinedTriggers, SControllerDBElement& out)
{
  if (binding.empty())
    return false;
  if (binding[0] == 'b')
    return ParseButton(binding, out);
  if (binding[0] == 'h')
    return ParseHat(binding, out);
  if (binding[0] == 'a' || (binding.size() > 1 && binding[1] == 'a'))
    return ParseAxis(binding, combinedTriggers, out);
  return false;
}

bool ControllerDB_ParseEntry(SControllerDBEntry& entry, bool combinedTriggers)
{
  // A new table replaces the old one whole, so parsing again with another combinedTriggers leaves
  // no stale elements. Null text gives a table with nothing set.
  auto data = std::make_shared<SControllerDBData>();
  const std::string_view text = entry.text ? std::string_view(*entry.text) : std::string_view();
  size_t pos = 0;
  std::string token;
  bool last = false;
  while (!last && NextToken(text, pos, token, last))
    ApplyToken(token, combinedTriggers, *data);
  entry.data = std::move(data);
  entry.parsed = true;
  return true;
}
