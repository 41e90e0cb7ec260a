// Preprocesses up to 64 KiB as one source with -E into memory, then again as a compile without
// -E (pragmas acted on). Every file open is refused, so #include only reaches its not-found
// error. A lower expansion limit keeps a doubling macro from spending the run on one input.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
const uint8_t* s_data = nullptr;
size_t s_size = 0;

// Only the source itself is found; every other path is refused.
bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  if (path[0] != 'f' || path[1] != 'u' || path[2] != 'z' || path[3] != '.' || path[4] != 'c' || path[5])
    return false;
  append(sink, s_data, s_size);
  return true;
}

void Discard(void*, const char*, size_t) {}

void RunOnce(int32_t outputType, int32_t markerMode)
{
  SCcState* state = Cc_NewState();
  if (!state)
    return;
  state->errorSink = [](void*, const char*) {};
  state->outputType = outputType;
  state->lineMarkerMode = markerMode;
  state->preprocOut = nullptr;
  Cc_AddFile(state, "fuz.c");
  Cc_DeleteState(state);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 64 * 1024)
    return 0;
  static const SZorvCcHost host = {nullptr, nullptr, nullptr, ReadFile, nullptr, nullptr, nullptr};
  Cc_SetHost(&host);
  CcPp_SetOutputSink(Discard, nullptr);
  CcPp_SetExpansionLimit(1 << 16);
  s_data = data;
  s_size = size;
  for (int32_t markerMode : {0, 1})
    RunOnce(kCcOutputPreprocess, markerMode);
  RunOnce(kCcOutputObject, 0);
  return 0;
}
