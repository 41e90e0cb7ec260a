// String and memory services (34-46) over VM memory, with the "C" locale's ASCII case rules.
//
// Deliberate choices: strcpy, strncpy and strcat refuse a source that overlaps what they would
// write (the C functions leave that undefined); memcpy moves as memmove does. A refused or
// out-of-memory call writes nothing and returns 0.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include <cstring>

namespace
{

// Gives scripts the C string and memory calls on VM addresses. A service reads its strings or
// spans first, returns 0 if one is unreachable, and only then writes, so a refusal leaves memory
// as it was. Copies go through MoveInside, and Strcpy, Strncpy and Strcat first ask Overlap, which
// compares half-open ranges in 64 bits so that an end past 4 GB does not wrap. The case-blind
// compares share CaseCompare. Services that write return the destination address.
bool Overlap(uint64_t a, uint64_t an, uint64_t b, uint64_t bn)
{
  return a < b + bn && b < a + an;
}

// Bytes from 0x80 up pass unchanged, so letters in multi-byte characters keep their case.
uint8_t Lower(uint8_t c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

uint8_t Upper(uint8_t c)
{
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

/// Writes n bytes from src (a view of VM memory) to VM address to, as memmove does.
bool MoveInside(SVMCpuState* s, uint32_t to, uint32_t from, uint32_t n)
{
  // Both ranges are mapped before a byte moves, so a bad address on either side leaves the
  // destination untouched.
  uint8_t* d = VMView_Span(s, to, n);
  const uint8_t* f = VMView_Span(s, from, n);
  if (d == nullptr || f == nullptr)
    return false;
  std::memmove(d, f, n);
  // The move writes through a raw pointer, so the changed range has to be reported here, after the
  // new bytes are in place.
  VMCpu_InvalidateCode(s, to, n);
  return true;
}

int32_t Strcpy(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint32_t from = static_cast<uint32_t>(a);
  const auto src = VMHost_String(s, from);
  if (p == nullptr || !src)
    return 0;
  const uint32_t to = VMView_AddressOf(s, p);
  // Counts the NUL: "abc" moves 4 bytes. From address 100 it may go to 104, but 102 is refused as
  // overlapping.
  const uint32_t n = static_cast<uint32_t>(src->size()) + 1;
  if (Overlap(to, n, from, n) || !MoveInside(s, to, from, n))
    return 0;
  return static_cast<int32_t>(to);
}

int32_t Strncpy(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const uint32_t from = static_cast<uint32_t>(a), count = static_cast<uint32_t>(b);
  // Looks at no more than count bytes, so the source need not end in a NUL.
  const auto src = VMView_BoundedString(s, from, count);
  if (p == nullptr || !src)
    return 0;
  const uint32_t to = VMView_AddressOf(s, p);
  const uint32_t copied = static_cast<uint32_t>(src->size());
  // The whole destination is checked up front, which is why the two writes below ignore their
  // results. The source range includes its NUL only when that lies within count.
  if (VMView_Span(s, to, count) == nullptr || Overlap(to, count, from, copied < count ? copied + 1 : count))
    return 0;
  MoveInside(s, to, from, copied);
  // Pads as strncpy does: "abc" with count 8 gets five zeros. A source of count bytes or more
  // leaves no NUL at the end.
  VMView_Fill(s, to + copied, 0, count - copied);
  return static_cast<int32_t>(to);
}

// An unreadable string gives 0, the same as an empty one.
int32_t Strlen(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto text = VMHost_PString(s, p);
  return text ? static_cast<int32_t>(text->size()) : 0;
}

int32_t Strcat(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint32_t from = static_cast<uint32_t>(a);
  const auto dst = VMHost_PString(s, p);
  const auto src = VMHost_String(s, from);
  if (!dst || !src)
    return 0;
  const uint32_t to = VMView_AddressOf(s, p);
  // Held in 64 bits so the sum cannot wrap. "ab" plus "cde" gives n = 4 and all = 6, and the copy
  // starts on the old NUL.
  const uint64_t n = src->size() + 1, all = dst->size() + n;
  // The whole joined string is tested against the source, so appending a string to itself is
  // refused.
  if (all > UINT32_MAX || Overlap(to, all, from, n) ||
      !MoveInside(s, to + static_cast<uint32_t>(dst->size()), from, static_cast<uint32_t>(n)))
    return 0;
  return static_cast<int32_t>(to);
}

int32_t Strcmp(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto x = VMHost_PString(s, p);
  const auto y = VMHost_String(s, static_cast<uint32_t>(a));
  if (!x || !y)
    return 0;
  // Reduced to -1, 0 or 1, unlike the case-blind compares, which return a byte difference.
  // Unreadable strings also gave 0 above, as equal ones do.
  const int c = x->compare(*y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Past its end a string reads as 0, so the shorter one sorts first: "ab" against "ABC" gives 0 -
// 99 = -99. Folding is to lower case, which puts "_" before the letters.
int32_t CaseCompare(std::string_view x, std::string_view y)
{
  for (size_t i = 0;; ++i)
  {
    const uint8_t cx = i < x.size() ? Lower(static_cast<uint8_t>(x[i])) : 0;
    const uint8_t cy = i < y.size() ? Lower(static_cast<uint8_t>(y[i])) : 0;
    if (cx != cy || cx == 0)
      return int32_t(cx) - int32_t(cy);
  }
}

int32_t Stricmp(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto x = VMHost_PString(s, p);
  const auto y = VMHost_String(s, static_cast<uint32_t>(a));
  return x && y ? CaseCompare(*x, *y) : 0;
}

// The bounded reads do the cutting, so CaseCompare needs no count: with 3, "abcX" and "ABCY" both
// become "abc" and match.
int32_t Strnicmp(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const uint32_t count = static_cast<uint32_t>(b);
  const auto x = p != nullptr ? VMView_BoundedString(s, VMView_AddressOf(s, p), count) : std::nullopt;
  const auto y = VMView_BoundedString(s, static_cast<uint32_t>(a), count);
  return x && y ? CaseCompare(*x, *y) : 0;
}

int32_t Strstr(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto text = VMHost_PString(s, p);
  const auto sought = VMHost_String(s, static_cast<uint32_t>(a));
  if (!text || !sought)
    return 0;
  // An empty sought string is found at 0, so the answer is then the address of the text itself.
  const size_t at = text->find(*sought);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(VMView_AddressOf(s, p) + at);
}

int32_t Toupper(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto c = p != nullptr ? VMView_Get<int32_t>(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (!c)
    return 0;
  // The full 32-bit value is tested before it is narrowed; otherwise 0x161 would be taken for "a".
  return (*c >= 'a' && *c <= 'z') ? Upper(static_cast<uint8_t>(*c)) : *c;
}

int32_t Tolower(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto c = p != nullptr ? VMView_Get<int32_t>(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (!c)
    return 0;
  // Mirrors Toupper: anything outside A to Z comes back as the full 32-bit value.
  return (*c >= 'A' && *c <= 'Z') ? Lower(static_cast<uint8_t>(*c)) : *c;
}

// Overlapping ranges are allowed, so there is no Overlap test here.
int32_t Memcpy(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return 0;
  const uint32_t to = VMView_AddressOf(s, p);
  return MoveInside(s, to, static_cast<uint32_t>(a), static_cast<uint32_t>(b)) ? static_cast<int32_t>(to) : 0;
}

int32_t Memset(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return 0;
  const uint32_t to = VMView_AddressOf(s, p);
  // Only the low 8 bits of the value are used: 0x1FF fills with 0xFF.
  return VMView_Fill(s, to, static_cast<uint8_t>(a), static_cast<uint32_t>(b)) ? static_cast<int32_t>(to) : 0;
}

int32_t Memcmp(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const uint32_t n = static_cast<uint32_t>(b);
  const uint8_t* x = p != nullptr ? VMView_Span(s, VMView_AddressOf(s, p), n) : nullptr;
  const uint8_t* y = VMView_Span(s, static_cast<uint32_t>(a), n);
  // Both ranges must be reachable in full; otherwise the answer is 0 even if their first bytes
  // differ.
  if (x == nullptr || y == nullptr)
    return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (x[i] != y[i])
      return int32_t(x[i]) - int32_t(y[i]);
  return 0;
}

} // namespace

// Writes up to index 46, so the table must have at least 47 entries.
void VMHost_FillStringServices(VMHostServiceFn* table)
{
  table[34] = Strcpy;
  table[35] = Strncpy;
  table[36] = Strlen;
  table[37] = Strcat;
  table[38] = Strcmp;
  table[39] = Stricmp;
  table[40] = Strnicmp;
  table[41] = Strstr;
  table[42] = Toupper;
  table[43] = Tolower;
  table[44] = Memcpy;
  table[45] = Memset;
  table[46] = Memcmp;
}
