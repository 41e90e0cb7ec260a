// The identifier table: 16384 hash buckets of records, and the token table from code 256 on.
// The keywords take their fixed codes when the table is made; every other name takes the next
// free code when first seen and keeps it for the life of the state.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
SCcIdent** s_buckets = nullptr;
SCcIdent** s_tokens = nullptr; // index: code - 256
int32_t s_tokenCapacity = 0;
int32_t s_nextCode = kCcTokIdent;

uint32_t HashOf(const char* text, int32_t length)
{
  uint32_t h = 1;
  for (int32_t i = 0; i < length; ++i)
    h = h * 33 + (h >> 27) + static_cast<uint8_t>(text[i]);
  return h;
}

SCcIdent* NewIdent(const char* text, int32_t length, uint32_t hash)
{
  if (s_nextCode >= kCcTokAnonymous)
    Cc_Error("memory full (symbols)");
  const int32_t index = s_nextCode - kCcTokIdent;
  if (index >= s_tokenCapacity)
  {
    const int32_t capacity = s_tokenCapacity + 512;
    s_tokens = static_cast<SCcIdent**>(Cc_Realloc(s_tokens, size_t(capacity) * sizeof(SCcIdent*)));
    std::memset(s_tokens + s_tokenCapacity, 0, size_t(512) * sizeof(SCcIdent*));
    s_tokenCapacity = capacity;
  }
  SCcIdent* ident = static_cast<SCcIdent*>(Cc_Malloc(sizeof(SCcIdent) + size_t(length)));
  ident->token = s_nextCode++;
  ident->length = length;
  std::memcpy(ident->text, text, size_t(length));
  ident->text[length] = '\0';
  SCcIdent*& head = s_buckets[hash & (kCcIdentBuckets - 1)];
  ident->hashNext = head;
  head = ident;
  s_tokens[index] = ident;
  return ident;
}
} // namespace

void CcLex_Init()
{
  CcLex_Free();
  s_buckets = static_cast<SCcIdent**>(Cc_Malloc(kCcIdentBuckets * sizeof(SCcIdent*)));
  for (const char* keyword : kCcKeywords)
    CcLex_FindIdent(keyword, static_cast<int32_t>(std::strlen(keyword)));
}

void CcLex_Free()
{
  for (int32_t i = 0; i < s_nextCode - kCcTokIdent && i < s_tokenCapacity; ++i)
    Cc_Free(s_tokens[i]);
  Cc_Free(s_tokens);
  Cc_Free(s_buckets);
  s_tokens = nullptr;
  s_buckets = nullptr;
  s_tokenCapacity = 0;
  s_nextCode = kCcTokIdent;
}

SCcIdent* CcLex_FindIdent(const char* text, int32_t length)
{
  if (!s_buckets)
    Cc_Error("memory full (symbols)");
  const uint32_t hash = HashOf(text, length);
  for (SCcIdent* it = s_buckets[hash & (kCcIdentBuckets - 1)]; it; it = it->hashNext)
  {
    if (it->length == length && std::memcmp(it->text, text, size_t(length)) == 0)
      return it;
  }
  return NewIdent(text, length, hash);
}

SCcIdent* CcLex_IdentOf(int32_t token)
{
  const int64_t index = int64_t(token) - kCcTokIdent;
  if (index < 0 || index >= s_nextCode - kCcTokIdent)
    return nullptr;
  return s_tokens[index];
}
