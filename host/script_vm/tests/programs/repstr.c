/* Block copies, fills and string scans written with the repeated string instructions, forwards
 * and with DF = 1 backwards, including overlapping copies. DF is clear again after each. */
#include "zt_program.h"

static uint8_t s_buffer[4096];

/* Counts are pointer-sized: the native build runs the same asm with RCX. */
static void CopyForward(void* dst, const void* src, uintptr_t n)
{
  __asm__ volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}

/* Copies backwards from the last byte, as memmove does for an overlap upwards. */
static void CopyBackward(void* dst, const void* src, uintptr_t n)
{
  uint8_t* d = (uint8_t*)dst + n - 1;
  const uint8_t* s = (const uint8_t*)src + n - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

static void CopyWords(void* dst, const void* src, uintptr_t words)
{
  __asm__ volatile("rep movsl" : "+D"(dst), "+S"(src), "+c"(words) : : "memory");
}

static void Fill(void* dst, uint8_t value, uintptr_t n)
{
  __asm__ volatile("rep stosb" : "+D"(dst), "+c"(n) : "a"(value) : "memory");
}

static void FillWordsDown(void* last, uint32_t value, uintptr_t words)
{
  __asm__ volatile("std\n\trep stosl\n\tcld" : "+D"(last), "+c"(words) : "a"(value) : "memory");
}

static uint32_t Length(const char* s)
{
  uintptr_t n = (uintptr_t)-1;
  __asm__ volatile("repne scasb" : "+D"(s), "+c"(n) : "a"(0) : "memory", "cc");
  return (uint32_t)((uintptr_t)-2 - n);
}

static int Compare(const void* a, const void* b, uintptr_t n)
{
  uint8_t below, above;
  __asm__ volatile("repe cmpsb\n\tsetb %0\n\tseta %1"
                   : "=q"(below), "=q"(above), "+S"(a), "+D"(b), "+c"(n)
                   :
                   : "memory", "cc");
  return (int)above - (int)below;
}

static uint32_t Hash(void)
{
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < sizeof s_buffer; ++i)
    h = (h ^ s_buffer[i]) * 16777619u;
  return h;
}

int kmain(void)
{
  for (uint32_t i = 0; i < sizeof s_buffer; ++i)
    s_buffer[i] = (uint8_t)(i * 13 + 7);
  CopyForward(s_buffer + 3, s_buffer, 200); /* replicates the first three bytes */
  zt_report32(Hash());
  CopyBackward(s_buffer + 1000, s_buffer + 990, 300);
  zt_report32(Hash());
  CopyWords(s_buffer + 2048, s_buffer + 100, 256);
  Fill(s_buffer + 1500, 0x5C, 77);
  FillWordsDown(s_buffer + 3000, 0xA1B2C3D4u, 40);
  zt_report32(Hash());
  s_buffer[3500] = 0;
  zt_report32(Length((const char*)s_buffer + 3400));
  zt_report32((uint32_t)Compare(s_buffer, s_buffer + 2048, 64));
  zt_report32((uint32_t)Compare(s_buffer + 2048, s_buffer + 100, 1024));
  zt_report32((uint32_t)Compare(s_buffer + 100, s_buffer + 2048, 1024));
  return (int)Hash();
}
