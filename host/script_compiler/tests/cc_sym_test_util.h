// Builders for types and symbols in the generator's tests: pointers, arrays, prototypes and tags
// made the way the declaration reader makes them.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/tests/cc_test_env.h"

inline int32_t CcTest_Token(const char* name)
{
  return CcLex_FindIdent(name, static_cast<int32_t>(std::strlen(name)))->token;
}

inline SCcType CcTest_Basic(int32_t word)
{
  return {word, nullptr};
}

inline SCcType CcTest_Pointer(SCcType to)
{
  CcType_MakePointer(&to);
  return to;
}

inline SCcType CcTest_Array(SCcType element, int32_t count)
{
  SCcSym* holder = CcSym_Push(kCcSymFieldBit, &element, 0, count);
  return {kCcTypePtr | kCcTypeArray, holder};
}

inline SCcType CcTest_Function(SCcType result, int32_t callConv, int32_t funcType, std::initializer_list<SCcType> params,
                               int32_t storage = 0)
{
  SCcSym* prototype = CcSym_Push(kCcSymFieldBit, &result, 0, 0);
  int32_t words = 0;
  SCcSym** link = &prototype->next;
  for (const SCcType& param : params)
  {
    SCcSym* entry = CcSym_Push(kCcSymFieldBit, &param, 0, 0);
    int32_t align = 0;
    words += (CcType_Size(&param, &align) + 3) / 4;
    *link = entry;
    link = &entry->next;
  }
  prototype->funcAttr = CcFunc_Attr(callConv, funcType, words);
  return {kCcTypeFunc | storage, prototype};
}

/// A complete struct (or union) tag of the given size and alignment; name null: anonymous.
inline SCcType CcTest_Struct(const char* name, int32_t size, int32_t align, bool isUnion = false)
{
  const int32_t word = isUnion ? kCcTypeUnion : kCcTypeStruct;
  const SCcType plain = {word, nullptr};
  const int32_t token = name ? (CcTest_Token(name) | kCcSymTagBit) : (gCcAnonCounter++ | kCcSymTagBit);
  SCcSym* tag = CcSym_Push(token, &plain, uint16_t(align), size);
  return {word, tag};
}

/// The text of every line logged since the last call, one after the other.
inline std::string CcTest_LogText(std::vector<SCcLogLine> lines)
{
  std::string text;
  for (const SCcLogLine& line : lines)
    text += line.text;
  return text;
}
