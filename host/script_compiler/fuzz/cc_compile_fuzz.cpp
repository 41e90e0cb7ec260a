// Compiles up to 16 KiB as one C source through the whole compiler into an object in memory.
// Every file open but the source's own is refused, so #include only reaches its not-found
// error. A lower expansion limit keeps a doubling macro from spending the run on one input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"
#include "host/script_compiler/output/cc_obj_file.h"

namespace
{
const uint8_t* s_data = nullptr;
size_t s_size = 0;

bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  if (std::string(path) != "fuz.c")
    return false;
  append(sink, s_data, s_size);
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 16 * 1024)
    return 0;
  static const SZorvCcHost host = {nullptr, nullptr, nullptr, ReadFile, nullptr, nullptr, nullptr};
  Cc_SetHost(&host);
  CcPp_SetExpansionLimit(1 << 16);
  s_data = data;
  s_size = size;
  SCcState* state = Cc_NewState();
  if (!state)
    return 0;
  state->errorSink = [](void*, const char*) {};
  state->outputType = kCcOutputObject;
  if (Cc_AddFile(state, "fuz.c") == 0)
  {
    std::string object;
    CcObj_BuildObject(state, object);
  }
  Cc_DeleteState(state);
  return 0;
}
