/*
 * Splits a line of assembler text into name, number and punctuation tokens, and looks up registers
 * by name. Scan walks the line once and stops with a message at the first character or number it
 * cannot take. It puts names in upper case, the form in which FindRegister compares them.
 */
#include "tools/adsp_encode/adsp_assemble_tokens.h"

#include <cctype>
#include <cstring>

namespace adspenc::asmtext
{
namespace
{
// Register names by group and code, as the move and load classes encode them.
constexpr SRegister kRegisters[] = {
    {"AX0", 0, 0},   {"AX1", 0, 1},   {"MX0", 0, 2},   {"MX1", 0, 3},  {"AY0", 0, 4},   {"AY1", 0, 5},
    {"MY0", 0, 6},   {"MY1", 0, 7},   {"SI", 0, 8},    {"SE", 0, 9},   {"AR", 0, 10},   {"MR0", 0, 11},
    {"MR1", 0, 12},  {"MR2", 0, 13},  {"SR0", 0, 14},  {"SR1", 0, 15}, {"I0", 1, 0},    {"I1", 1, 1},
    {"I2", 1, 2},    {"I3", 1, 3},    {"M0", 1, 4},    {"M1", 1, 5},   {"M2", 1, 6},    {"M3", 1, 7},
    {"L0", 1, 8},    {"L1", 1, 9},    {"L2", 1, 10},   {"L3", 1, 11},  {"I4", 2, 0},    {"I5", 2, 1},
    {"I6", 2, 2},    {"I7", 2, 3},    {"M4", 2, 4},    {"M5", 2, 5},   {"M6", 2, 6},    {"M7", 2, 7},
    {"L4", 2, 8},    {"L5", 2, 9},    {"L6", 2, 10},   {"L7", 2, 11},  {"ASTAT", 3, 0}, {"MSTAT", 3, 1},
    {"SSTAT", 3, 2}, {"IMASK", 3, 3}, {"ICNTL", 3, 4}, {"CNTR", 3, 5}, {"SB", 3, 6},    {"PX", 3, 7},
    {"RX0", 3, 8},   {"TX0", 3, 9},   {"RX1", 3, 10},  {"TX1", 3, 11}, {"IFC", 3, 12},  {"OWRCNTR", 3, 13},
};
} // namespace

// The result points into the static table and stays valid; null means there is no such register.
const SRegister* FindRegister(const std::string& name)
{
  for (const SRegister& r : kRegisters)
    if (name == r.name)
      return &r;
  return nullptr;
}

// Appends to `tokens` without clearing it; on failure the tokens read so far remain.
bool Scan(std::string_view line, std::vector<SToken>* tokens, std::string* error)
{
  size_t i = 0;
  while (i < line.size())
  {
    // The cast is needed because isspace and its relatives are undefined for a negative char.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c))
    {
      ++i;
    }
    else if (std::isalpha(c) || c == '_')
    {
      SToken t{SToken::kName, {}, 0};
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        t.text += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
      tokens->push_back(t);
    }
    else if (std::isdigit(c))
    {
      SToken t{SToken::kNumber, {}, 0};
      uint32_t base = 10;
      if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X'))
      {
        base = 16;
        i += 2;
      }
      // Counted so that 0x with no digit after it is refused.
      size_t digits = 0;
      for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i, ++digits)
      {
        const char d = line[i];
        const uint32_t v = std::isdigit(static_cast<unsigned char>(d))
                               ? static_cast<uint32_t>(d - '0')
                               : static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(d)) - 'A' + 10);
        // isxdigit lets letters through in decimal too. In 12A the loop stops at A, and the test
        // after it reports a malformed number.
        if (v >= base)
          break;
        // Any value past 24 bits is out of range for every field, so stop before it can wrap.
        if (t.value > 0xFFFFFF)
        {
          *error = "number too large";
          return false;
        }
        // The old value is at most 0xFFFFFF, so the result is at most 0xFFFFFFF and fits 32 bits.
        t.value = t.value * base + v;
      }
      if (digits == 0 || (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')))
      {
        *error = "malformed number";
        return false;
      }
      tokens->push_back(t);
    }
    else if (std::strchr("(),=+-*;", c) != nullptr && c != '\0')
    {
      // strchr also finds its string's terminating null, hence the extra test above. A minus is
      // its own token, so -5 becomes two.
      tokens->push_back(SToken{SToken::kPunct, std::string(1, static_cast<char>(c)), 0});
      ++i;
    }
    else
    {
      *error = std::string("unexpected character '") + static_cast<char>(c) + "'";
      return false;
    }
  }
  return true;
}
} // namespace adspenc::asmtext
