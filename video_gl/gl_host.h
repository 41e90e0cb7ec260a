// The host services the renderer calls. Each wrapper does nothing (or fails) while no host
// table is set, so the renderer's pieces also run in tests without a host.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

struct SZorvaneHostApi;

/// Keeps the host table for the life of the library (null: forget it).
void GfxHost_SetApi(const SZorvaneHostApi* host);
const SZorvaneHostApi* GfxHost_GetApi();

/// Writes one log line at level 0 information, 1 warning, 2 error.
void GfxHost_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Decodes BC1 (format 2) or BC3 (format 3) blocks of a block-aligned width x height into RGBA8.
bool GfxHost_DecodeBCTexture(uint8_t* rgba, const void* blocks, int32_t format, uint32_t width, uint32_t height);

/// Places a source-sized rectangle in the target by the host's alignment mode; false without a host.
bool GfxHost_AlignInRect(float* x, float* y, uint32_t mode, float sourceW, float sourceH, float targetW, float targetH,
                         float marginX, float marginY);

/// Lets the host draw its backdrop into the bound target; nothing without a host.
void GfxHost_DrawUIBackdrop();

/// Fitted size of a source in a target by the host's scale mode; false without a host.
bool GfxHost_FitScaledSize(float* w, float* h, uint32_t mode, float sourceW, float sourceH, float targetW,
                           float targetH);

/// Runs a slot body so that no exception unwinds into the host: a failure (allocation) is logged
/// as "<who>: <what>" at error level and `failed` returned instead.
template<typename Fn, typename Result = decltype(std::declval<Fn>()())>
Result GfxHost_Guard(const char* who, Fn&& fn, Result failed = Result())
{
  try
  {
    return fn();
  }
  catch (const std::exception& e)
  {
    GfxHost_Log(2, "%s: %s\n", who, e.what());
  }
  catch (...)
  {
    GfxHost_Log(2, "%s: unexpected failure\n", who);
  }
  return failed;
}

/// GfxHost_Guard for a body without a result.
template<typename Fn> void GfxHost_GuardVoid(const char* who, Fn&& fn)
{
  GfxHost_Guard(who,
                [&]
                {
                  fn();
                  return true;
                });
}

/// Reads a whole file through the host; false when it is absent, empty or cannot be read whole.
bool GfxHost_ReadWholeFile(const std::u16string& path, std::string* out);

/// Shader source with the host's includes resolved against the folder of path; empty without a
/// host or when the host gives nothing back.
std::string GfxHost_PreprocessShader(const std::string& source, const std::u16string& path);

/// The value a script set for an effect-value name into out (the data type's size); nothing
/// without a host.
void GfxHost_GetEffectValue(void* out, const std::string& name, uint32_t dataType);
