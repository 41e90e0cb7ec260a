// The controller database from a file beside the program: the loader (through host entries that
// hand it the fuzz input as the file), the line filter and every entry's token parser.
#include "input_directinput/controller_db.h"

#include <cstring>

namespace
{
const uint8_t* s_data = nullptr;
size_t s_size = 0;

SZorvaneHostApi MakeHost()
{
  SZorvaneHostApi host{};
  host.HostApi_MakeExePath = [](char16_t* dst, const char16_t*) { dst[0] = u'\0'; };
  host.HostApi_GetFileSize = [](const char16_t*) -> uint64_t { return s_size; };
  host.HostApi_ReadFile = [](void* dst, uint64_t max, const char16_t*) -> uint64_t
  {
    const uint64_t n = max < s_size ? max : s_size;
    std::memcpy(dst, s_data, size_t(n));
    return n;
  };
  return host;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  s_data = data;
  s_size = size;
  static const SZorvaneHostApi kHost = MakeHost();
  SControllerDB db;
  ControllerDB_Load(db, &kHost);
  for (SControllerDBEntry& entry : db.entries)
  {
    ControllerDB_ParseEntry(entry, size % 2 == 0);
    for (const SControllerDBElement& e : entry.data->elements)
    {
      if (e.valid && (e.code < 0 || e.code > 137))
        __builtin_trap();
    }
  }
  return 0;
}
