// Loads the bytes as an object into a fresh compiler state and writes the merged state out again
// in memory, so both the reader's checks and the writer over what it merged are driven; then
// reads the same bytes as an archive, whole and only for needed symbols.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/script_compiler/output/cc_obj.h"

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SCcState* state = Cc_NewState();
  if (!state)
    return 0;
  state->errorSink = [](void*, const char*) {};
  if (CcObj_Load(state, data, size, 0) == 0)
  {
    std::string out;
    CcObj_BuildObject(state, out);
  }
  Cc_DeleteState(state);
  for (bool onlyNeeded : {false, true})
  {
    state = Cc_NewState();
    if (!state)
      return 0;
    state->errorSink = [](void*, const char*) {};
    CcObj_SetSymbol(state->symTabSection, 0, 0, 0x12, 0, 0, "alpha");
    CcObj_LoadArchive(state, data, size, onlyNeeded);
    Cc_DeleteState(state);
  }
  return 0;
}
