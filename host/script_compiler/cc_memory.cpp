// The compiler's heap and its small helpers: checked allocation (a failure is always the fatal
// "memory full" message, never a null the caller must test), pointer arrays that double at
// powers of two, bounded string appends and path lists.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/format.h"
#include "host/script_compiler/cc_private.h"

namespace
{
// Hands out memory that is either usable or ends the work through the exception Cc_Error throws.
// Cc_Malloc and Cc_Realloc ask the host before the heap, and the string and list helpers build on
// them, so a refusal surfaces the same way everywhere. Lists store a pointer and a count but no
// capacity, which is worked out from the count. The bounded text helpers cut off what doesn't fit.
bool HostRefuses(size_t bytes)
{
  const SZorvCcHost* host = Cc_GetHost();
  return host && host->allocationFails && host->allocationFails(host->context, bytes);
}
} // namespace

void* Cc_Malloc(size_t bytes)
{
  void* block = nullptr;
  // Blocks come zeroed, and a request for 0 bytes takes 1, so null can only mean failure.
  if (bytes <= kCcMaxBufferBytes && !HostRefuses(bytes))
    block = std::calloc(1, bytes ? bytes : 1);
  if (!block)
    Cc_Error("memory full (malloc)");
  return block;
}

void* Cc_Realloc(void* block, size_t bytes)
{
  void* grown = nullptr;
  // Bytes gained by growing are not zeroed. On failure the old block remains valid and still
  // belongs to the caller.
  if (bytes <= kCcMaxBufferBytes && !HostRefuses(bytes))
    grown = std::realloc(block, bytes ? bytes : 1);
  if (!grown)
    Cc_Error("memory full (realloc)");
  return grown;
}

void Cc_Free(void* block)
{
  std::free(block);
}

char* Cc_StrDup(const char* text)
{
  if (!text)
    return nullptr;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(Cc_Malloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void Cc_SetString(char** slot, const char* text)
{
  // Copying before freeing lets text point into the old string and keeps the slot intact if the
  // copy fails.
  char* copy = Cc_StrDup(text);
  Cc_Free(*slot);
  *slot = copy;
}

void Cc_ArrayAppendRaw(void*** array, int32_t* count, void* element)
{
  const int32_t n = *count;
  if (n < 0 || n >= (INT32_MAX >> 1))
    Cc_Error("memory full (realloc)");
  // True for 0, 1, 2, 4, 8 and so on, exactly when the array is full. At 2 it grows to 4, so the
  // element at 3 needs no call.
  if ((n & (n - 1)) == 0)
  {
    const size_t capacity = n ? size_t(n) * 2 : 1;
    *array = static_cast<void**>(Cc_Realloc(*array, capacity * sizeof(void*)));
  }
  (*array)[n] = element;
  *count = n + 1;
}

void Cc_ArrayFree(char*** array, int32_t* count)
{
  for (int32_t i = 0; i < *count; ++i)
    Cc_Free((*array)[i]);
  Cc_Free(*array);
  *array = nullptr;
  *count = 0;
}

void Cc_StrCat(char* buffer, size_t size, const char* text)
{
  if (size == 0)
    return;
  size_t used = strnlen(buffer, size);
  if (used >= size)
    return;
  while (*text && used + 1 < size)
    buffer[used++] = *text++;
  buffer[used] = '\0';
}

void Cc_AppendFormat(char* buffer, size_t size, const char* format, ...)
{
  if (size == 0)
    return;
  const size_t used = strnlen(buffer, size);
  if (used >= size)
    return;
  va_list args;
  va_start(args, format);
  Fmt_FormatV(buffer + used, size - used, format, args);
  va_end(args);
}

void Cc_AppendOwned(char*** list, int32_t* count, char* element)
{
  try
  {
    // The list owns the element on success; on failure it is freed here, so the caller must not
    // free it.
    Cc_ArrayAppend(list, count, element);
  }
  catch (const SCcFatal&)
  {
    Cc_Free(element);
    throw;
  }
}

void Cc_AddPathList(SCcState* state, char*** list, int32_t* count, const char* text)
{
  if (!text)
    return;
  const char* p = text;
  for (;;)
  {
    std::string element;
    while (*p && *p != ';')
    {
      // A letter in braces is consumed whatever it is, but only {B} adds text. With libDir "D",
      // "{B}/include;{B}/lib" gives D/include and D/lib.
      if (p[0] == '{' && p[1] && p[2] == '}')
      {
        if (p[1] == 'B' && state && state->libDir)
          element += state->libDir;
        p += 3;
        continue;
      }
      element += *p++;
    }
    if (!element.empty())
      Cc_AppendOwned(list, count, Cc_StrDup(element.c_str()));
    if (!*p)
      break;
    ++p;
  }
}
