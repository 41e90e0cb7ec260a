// Scans up to 64 KiB as one source under three sets of the scanner's mode flags (literals and
// numbers converted in two of them), then asks for the text of every token. A fatal error ends
// the scan as it ends a compile.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
void ScanAll(const uint8_t* data, size_t size, int32_t flags)
{
  SCcState* state = Cc_NewState();
  if (!state)
    return;
  state->errorSink = [](void*, const char*) {};
  state->dollarsInIdentifiers = flags & 1;
  gCcParseFlags = flags & ~kCcParsePreprocess;
  try
  {
    CcLex_OpenText("fuzz.c", reinterpret_cast<const char*>(data), size);
    for (int32_t guard = 0; guard < (1 << 20); ++guard)
    {
      CcLex_NextToken();
      CcLex_TokenText(gCcToken, &gCcTokenValue);
      if (gCcToken == kCcTokEof)
        break;
    }
  }
  catch (const SCcFatal&)
  {
  }
  Cc_DeleteState(state);
  gCcParseFlags = 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 64 * 1024)
    return 0;
  for (int32_t flags : {0, kCcParseSpaces | kCcParseLinefeed | kCcParseTokNum | kCcParseTokStr,
                        kCcParseAcceptStrays | kCcParseAsmFile | kCcParseTokNum | kCcParseTokStr | 1})
    ScanAll(data, size, flags);
  return 0;
}
