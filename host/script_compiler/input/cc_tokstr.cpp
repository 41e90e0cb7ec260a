// Token strings: tokens as flat 32-bit words (the code, then its value words), so macro bodies
// and saved token runs cost one allocation and no per-token records.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
// Packs tokens into a growing array of words and unpacks them again. CcTs_AddWithValue and
// CcTs_Read both take the value layout from ValueKind, so the two must change together. A
// no-expand mark is a word of its own before the token's code, and a 0 word in code position ends
// the run. CcTs_FromTokens builds a complete, terminated string from a vector, which CcTs_Free
// releases.
enum class EValue
{
  None,
  OneWord,
  TwoWords,
  ThreeWords,
  Bytes,
};

// Codes not listed here carry no value words; a new token kind with a value must be added or its
// value is dropped on writing.
EValue ValueKind(int32_t code)
{
  switch (code)
  {
  case kCcTokCChar:
  case kCcTokLChar:
  case kCcTokCInt:
  case kCcTokCUInt:
  case kCcTokCLong:
  case kCcTokCULong:
  case kCcTokCFloat:
  case kCcTokLineNum: return EValue::OneWord;
  case kCcTokCLLong:
  case kCcTokCULLong:
  case kCcTokCDouble: return EValue::TwoWords;
  case kCcTokCLDouble: return EValue::ThreeWords;
  case kCcTokStr:
  case kCcTokLStr:
  case kCcTokPpNum:
  case kCcTokPpStr: return EValue::Bytes;
  default: return EValue::None;
  }
}

void Reserve(SCcTokenString* text, int32_t extra)
{
  // Summed in 64 bits so that a large length cannot wrap. Capacity starts at 16 and doubles: with
  // 14 words used and 5 more needed, 19 does not fit in 16, so it becomes 32.
  const int64_t needed = int64_t(text->length) + extra;
  if (needed <= text->capacity)
    return;
  int64_t capacity = text->capacity < 16 ? 16 : text->capacity;
  while (capacity < needed)
    capacity *= 2;
  // Tested before the reallocation and the narrowing to 32 bits, so a refused request leaves the
  // string as it was.
  if (size_t(capacity) * sizeof(int32_t) > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  text->words = static_cast<int32_t*>(Cc_Realloc(text->words, size_t(capacity) * sizeof(int32_t)));
  text->capacity = static_cast<int32_t>(capacity);
}
} // namespace

SCcTokenString* CcTs_New()
{
  SCcTokenString* text = static_cast<SCcTokenString*>(Cc_Malloc(sizeof(SCcTokenString)));
  text->lastLine = -1;
  return text;
}

void CcTs_Free(SCcTokenString* text)
{
  if (!text)
    return;
  Cc_Free(text->words);
  Cc_Free(text);
}

void CcTs_Add(SCcTokenString* text, int32_t word)
{
  Reserve(text, 1);
  text->words[text->length++] = word;
}

void CcTs_AddWithValue(SCcTokenString* text, int32_t code, const SCcConstValue* value)
{
  // Remembers where this token's code starts, so the last token can be found without walking the
  // string.
  text->lastLength = text->length;
  const EValue kind = ValueKind(code);
  const SCcConstValue zero = {};
  // A null value is written as zeros, which keeps the word count right for the code.
  const SCcConstValue& v = value ? *value : zero;
  int32_t words = 0;
  switch (kind)
  {
  case EValue::None: break;
  case EValue::OneWord: words = 1; break;
  case EValue::TwoWords: words = 2; break;
  case EValue::ThreeWords: words = 3; break;
  case EValue::Bytes:
    if (v.str.size < 0 || size_t(v.str.size) > kCcMaxBufferBytes)
      Cc_Error("memory full (realloc)");
    // One word for the size plus the bytes rounded up to whole words: 5 bytes take 1 + 2 = 3
    // words.
    words = 1 + (v.str.size + 3) / 4;
    break;
  }
  // Growing may move the array, so the output pointer is taken only afterwards.
  Reserve(text, 1 + words);
  int32_t* out = text->words + text->length;
  out[0] = code;
  if (kind == EValue::OneWord)
  {
    if (code == kCcTokCFloat)
      std::memcpy(&out[1], &v.f, 4);
    else
      out[1] = static_cast<int32_t>(v.i);
  }
  else if (kind == EValue::TwoWords || kind == EValue::ThreeWords)
  {
    // A long double has three words but only 8 bytes are copied, so the rest must be cleared.
    std::memset(&out[1], 0, size_t(words) * 4);
    if (code == kCcTokCDouble || code == kCcTokCLDouble)
      std::memcpy(&out[1], &v.d, 8);
    else
      std::memcpy(&out[1], &v.i, 8);
  }
  else if (kind == EValue::Bytes)
  {
    out[1] = v.str.size;
    // Clears the padding too, so equal tokens give equal words.
    std::memset(&out[2], 0, size_t(words - 1) * 4);
    if (v.str.size > 0 && v.str.data)
      std::memcpy(&out[2], v.str.data, size_t(v.str.size));
  }
  text->length += 1 + words;
}

void CcTs_AddToken(SCcTokenString* text, const SCcPpToken& token)
{
  SCcConstValue value = token.value;
  if (ValueKind(token.code) == EValue::Bytes)
  {
    // The text lives in token.bytes, so the value is pointed there just for the copy made below.
    value.str.size = static_cast<int32_t>(token.bytes.size());
    value.str.data = token.bytes.data();
  }
  if (token.noExpand)
    CcTs_Add(text, kCcTokNoExpand);
  CcTs_AddWithValue(text, token.code, &value);
}

bool CcTs_Read(const int32_t* words, int32_t length, int32_t* pos, SCcPpToken* token)
{
  *token = SCcPpToken();
  // The position stays on the 0 word, so further calls keep returning false.
  if (*pos >= length || words[*pos] == 0)
    return false;
  if (words[*pos] == kCcTokNoExpand)
  {
    token->noExpand = true;
    ++*pos;
    if (*pos >= length)
      return false;
  }
  const int32_t code = words[(*pos)++];
  token->code = code;
  const EValue kind = ValueKind(code);
  const int32_t* in = words + *pos;
  switch (kind)
  {
  case EValue::None: break;
  case EValue::OneWord:
    // Unsigned kinds are widened without sign: the word 0xFFFFFFFF reads as 4294967295 for
    // kCcTokCUInt but as -1 for kCcTokCInt.
    if (code == kCcTokCFloat)
      std::memcpy(&token->value.f, in, 4);
    else
      token->value.i = code == kCcTokCUInt || code == kCcTokCULong ? int64_t(uint32_t(in[0])) : int64_t(in[0]);
    *pos += 1;
    break;
  case EValue::TwoWords:
  case EValue::ThreeWords:
    if (code == kCcTokCDouble || code == kCcTokCLDouble)
      std::memcpy(&token->value.d, in, 8);
    else
      std::memcpy(&token->value.i, in, 8);
    *pos += kind == EValue::TwoWords ? 2 : 3;
    break;
  case EValue::Bytes:
    // Copies the bytes, so the token outlives the word array. The step after it must round up
    // exactly as the writer does.
    token->bytes.assign(reinterpret_cast<const char*>(in + 1), size_t(in[0]));
    *pos += 1 + (in[0] + 3) / 4;
    break;
  }
  return true;
}

SCcTokenString* CcTs_FromTokens(const std::vector<SCcPpToken>& tokens)
{
  SCcTokenString* text = CcTs_New();
  try
  {
    for (const SCcPpToken& token : tokens)
      CcTs_AddToken(text, token);
    CcTs_Add(text, 0);
  }
  catch (const SCcFatal&)
  {
    // The half-built string has no other owner yet, so it is freed before the error goes on.
    CcTs_Free(text);
    throw;
  }
  return text;
}
