// Screen-effect shader sources: comments removed and "#include" files spliced in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Where includes may come from, and how far they may go.
struct SShaderIncludeLimits
{
  std::u16string root;                      ///< includes must lie inside this folder (trailing '/')
  int maxDepth = 16;                        ///< nesting levels below the top source
  size_t maxOutputBytes = size_t(16) << 20; ///< the whole result
  /// Told the UTF-8 name of every include left out; null: nobody is told.
  void (*reportMissing)(const char* name) = nullptr;
};

/// Appends `source` to `out` with comments removed and includes spliced in, each found relative
/// to `folder` (with its trailing separator) and read through the file layer. An include that does
/// not open, lies outside the root, nests too deep or would pass the output cap is left out and
/// reported through limits.reportMissing; the rest is still processed.
void Shader_ReadWithIncludes(std::string& out, std::string_view source, std::u16string_view folder,
                             const SShaderIncludeLimits& limits);

/// The effects root: the program folder's "Data/ScreenEffects/" (empty while the program folder is
/// not known).
std::u16string Shader_GetEffectsRoot();
