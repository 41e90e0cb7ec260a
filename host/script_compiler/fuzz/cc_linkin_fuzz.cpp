// The module linker's link inputs: the bytes as a definition file, as a DLL's export table and
// as a resource object, each into a fresh compiler state, and through the dispatch that picks
// one of them by name and contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_pe.h"

namespace
{
template<typename F> void WithState(F&& read)
{
  SCcState* state = Cc_NewState();
  if (!state)
    return;
  state->errorSink = [](void*, const char*) {};
  try
  {
    read(state);
  }
  catch (const SCcFatal&)
  {
  }
  Cc_DeleteState(state);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  WithState([&](SCcState* state) { CcPe_ReadDefFile(state, data, size); });
  std::vector<std::string> names;
  CcPe_ReadDllExports(data, size, names);
  WithState([&](SCcState* state) { CcPe_LoadResource(state, data, size); });
  for (const char* name : {"in.def", "in.dll", "in.res"})
    WithState([&](SCcState* state) { CcPe_LoadDefFile(state, name, data, size); });
  return 0;
}
