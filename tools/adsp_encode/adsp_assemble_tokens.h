// Tokens of one assembler line, the register names, and a bounds-checked cursor over the tokens:
// the lexical half of the assembler front end, kept apart from its grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adspenc::asmtext
{
struct SToken
{
  enum EKind
  {
    kName,
    kNumber,
    kPunct,
  } kind;
  std::string text; // names upper-cased, so mnemonics match in any case
  uint32_t value;   // numbers only
};

/// A register by its assembler name, with the group and code the move and load classes encode.
struct SRegister
{
  const char* name;
  uint32_t group;
  uint32_t code;
};

/// The register of that (upper-case) name, or null.
const SRegister* FindRegister(const std::string& name);

/// Splits a line into names, numbers and punctuation; false with a message on a character or
/// number the syntax has no place for.
bool Scan(std::string_view line, std::vector<SToken>* tokens, std::string* error);

// A cursor over one statement's tokens [pos, end); every read is bounds-checked.
class CParser
{
public:
  CParser(const std::vector<SToken>& tokens, size_t begin, size_t end, std::string* error)
      : m_tokens(tokens), m_pos(begin), m_end(end), m_error(error)
  {
  }

  void Skip() { ++m_pos; }
  bool AtEnd() const { return m_pos >= m_end; }
  const SToken* Peek(size_t ahead = 0) const { return m_pos + ahead < m_end ? &m_tokens[m_pos + ahead] : nullptr; }
  bool IsName(const char* name, size_t ahead = 0) const
  {
    const SToken* t = Peek(ahead);
    return t != nullptr && t->kind == SToken::kName && t->text == name;
  }
  bool IsPunct(char p, size_t ahead = 0) const
  {
    const SToken* t = Peek(ahead);
    return t != nullptr && t->kind == SToken::kPunct && t->text[0] == p;
  }
  bool Accept(char p)
  {
    if (!IsPunct(p))
      return false;
    ++m_pos;
    return true;
  }
  bool AcceptName(const char* name)
  {
    if (!IsName(name))
      return false;
    ++m_pos;
    return true;
  }
  bool Expect(char p)
  {
    if (Accept(p))
      return true;
    return Fail(std::string("expected '") + p + "'" + Near());
  }
  bool ExpectName(const char* name)
  {
    if (AcceptName(name))
      return true;
    return Fail(std::string("expected ") + name + Near());
  }
  bool ExpectEnd()
  {
    if (AtEnd())
      return true;
    return Fail("unexpected text after the instruction" + Near());
  }
  bool Name(std::string* name)
  {
    const SToken* t = Peek();
    if (t == nullptr || t->kind != SToken::kName)
      return Fail("expected a name" + Near());
    *name = t->text;
    ++m_pos;
    return true;
  }
  // A number with an optional sign, checked against [lo, hi].
  bool Number(int64_t lo, int64_t hi, int64_t* value)
  {
    const bool negative = Accept('-');
    const SToken* t = Peek();
    if (t == nullptr || t->kind != SToken::kNumber)
      return Fail("expected a number" + Near());
    ++m_pos;
    const int64_t v = negative ? -static_cast<int64_t>(t->value) : static_cast<int64_t>(t->value);
    if (v < lo || v > hi)
      return Fail("value " + std::to_string(v) + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    *value = v;
    return true;
  }
  const SRegister* Register()
  {
    const SToken* t = Peek();
    if (t == nullptr || t->kind != SToken::kName)
    {
      Fail("expected a register" + Near());
      return nullptr;
    }
    const SRegister* r = FindRegister(t->text);
    if (r == nullptr)
    {
      Fail("bad register '" + t->text + "'");
      return nullptr;
    }
    ++m_pos;
    return r;
  }
  bool Fail(const std::string& message)
  {
    if (m_error->empty())
      *m_error = message;
    return false;
  }
  std::string Near() const
  {
    const SToken* t = Peek();
    if (t == nullptr)
      return " at the end";
    return t->kind == SToken::kNumber ? " before a number" : " before '" + t->text + "'";
  }

private:
  const std::vector<SToken>& m_tokens;
  size_t m_pos;
  size_t m_end;
  std::string* m_error;
};
} // namespace adspenc::asmtext
