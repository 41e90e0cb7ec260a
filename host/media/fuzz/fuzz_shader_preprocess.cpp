// The shader preprocessor over arbitrary source text. Includes resolve below a root that does not
// exist, so every include takes the refused path; the parsing around them is what is fuzzed.
#include "host/media/shader_preprocess.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SShaderIncludeLimits limits;
  limits.root = u"/nonexistent-zorvane-fuzz-root/";
  std::string out;
  Shader_ReadWithIncludes(out, std::string_view(reinterpret_cast<const char*>(data), size), limits.root, limits);
  return 0;
}
