/* Loads a script module image the way the script host's loader does, outside the script VM:
   built by gcc -m32 -static and run under qemu-i386. It maps the image at an address other than
   its base, applies ".reloc", finds the exports by name, calls the entry with (base, 1, 0), which
   must return 2, then calls the exported test_main with the x87 control word the VM uses and
   prints the exported buffer zc_output. Exit status: test_main's result, or 90 and up for a
   module it refuses. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

static uint8_t *file;
static long file_size;

static uint32_t get32(const uint8_t *p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t get16(const uint8_t *p)
{
  return (uint16_t)(p[0] | p[1] << 8);
}

static int refuse(int status, const char *why)
{
  fprintf(stderr, "test loader: %s\n", why);
  return status;
}

static void *find_export(uint8_t *at, uint32_t export_rva, const char *name)
{
  uint8_t *dir = at + export_rva;
  uint32_t count = get32(dir + 24);
  uint8_t *functions = at + get32(dir + 28);
  uint8_t *names = at + get32(dir + 32);
  uint8_t *ordinals = at + get32(dir + 36);
  for (uint32_t i = 0; i < count; ++i)
    if (strcmp((const char *)at + get32(names + 4 * i), name) == 0)
      return at + get32(functions + 4 * get16(ordinals + 2 * i));
  return NULL;
}

int main(int argc, char **argv)
{
  if (argc != 2)
    return refuse(90, "usage: test_loader MODULE");
  FILE *in = fopen(argv[1], "rb");
  if (!in)
    return refuse(91, "cannot open the module");
  fseek(in, 0, SEEK_END);
  file_size = ftell(in);
  fseek(in, 0, SEEK_SET);
  file = malloc((size_t)file_size);
  if (!file || fread(file, 1, (size_t)file_size, in) != (size_t)file_size)
    return refuse(91, "cannot read the module");
  fclose(in);
  if (file_size < 0x178 || get16(file) != 0x8193 || get32(file + 0x80) != 0x81990053u || get16(file + 0x84) != 0x6666)
    return refuse(92, "not a module image");
  const uint8_t *nt = file + 0x80;
  uint32_t sections = get16(nt + 6);
  uint32_t entry_rva = get32(nt + 0x28);
  uint32_t base = get32(nt + 0x34);
  uint32_t image_size = get32(nt + 0x50);
  uint32_t export_rva = get32(nt + 0x78);
  uint32_t reloc_rva = get32(nt + 0xA0);
  uint32_t reloc_size = get32(nt + 0xA4);
  /* Anywhere but the image's own base. */
  uint8_t *at = mmap(NULL, image_size + 0x10000, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED)
    return refuse(93, "no memory");
  if ((uint32_t)(uintptr_t)at == base)
    at += 0x10000;
  const uint8_t *table = file + 0x178;
  int have_reloc = 0;
  for (uint32_t i = 0; i < sections; ++i)
  {
    const uint8_t *s = table + 40 * i;
    if (memcmp(s, ".reloc", 6) == 0)
      have_reloc = 1;
    uint32_t raw = get32(s + 16), offset = get32(s + 20);
    if ((long)offset + raw > file_size)
      return refuse(94, "section data outside the file");
    memcpy(at + get32(s + 12), file + offset, raw);
  }
  if (!have_reloc || reloc_size < 8)
    return refuse(95, "no .reloc");
  uint32_t delta = (uint32_t)(uintptr_t)at - base;
  for (uint32_t pos = 0; pos + 8 <= reloc_size;)
  {
    uint32_t page = get32(at + reloc_rva + pos), size = get32(at + reloc_rva + pos + 4);
    if (size < 8 || pos + size > reloc_size)
      return refuse(96, "bad relocation block");
    for (uint32_t e = 8; e + 2 <= size; e += 2)
    {
      uint16_t word = get16(at + reloc_rva + pos + e);
      if (word >> 12 != 3)
        continue;
      uint8_t *field = at + page + (word & 0xFFF);
      uint32_t value = get32(field) + delta;
      memcpy(field, &value, 4);
    }
    pos += size;
  }
  int (*entry)(uint32_t, uint32_t, void *) = (int (*)(uint32_t, uint32_t, void *))(at + entry_rva);
  if (entry((uint32_t)(uintptr_t)at, 1, NULL) != 2)
    return refuse(97, "the entry did not return 2");
  int (*test_main)(void) = (int (*)(void))find_export(at, export_rva, "test_main");
  const char *output = (const char *)find_export(at, export_rva, "zc_output");
  if (!test_main || !output)
    return refuse(98, "test_main or zc_output not exported");
  unsigned short cw = 0x027F, saved;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  __asm__ volatile("fldcw %0" : : "m"(cw));
  int status = test_main();
  __asm__ volatile("fldcw %0" : : "m"(saved));
  fputs(output, stdout);
  return status;
}
