/*
 * Forwards the renderer's requests to a table of host functions held in one file-wide pointer.
 * GfxHost_SetApi has to run first; until then, or when the table lacks an entry, a wrapper reports
 * failure, returns an empty result or does nothing. Text results arrive in buffers owned by the
 * host, which are copied into strings and then released through the buffer's own callback.
 */
#include "video_gl/gl_host.h"

#include "plugin_api/host_api.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Only the pointer is kept, so the host's table must stay valid while the renderer runs.
const SZorvaneHostApi* s_host = nullptr;
constexpr size_t kLogLineSize = 1024;
} // namespace

void GfxHost_SetApi(const SZorvaneHostApi* host)
{
  s_host = host;
}

const SZorvaneHostApi* GfxHost_GetApi()
{
  return s_host;
}

void GfxHost_Log(int32_t level, const char* format, ...)
{
  if (!s_host || !s_host->HostApi_LogPrintf)
    return;
  // Formatted here so the host's formatter only ever sees a plain "%s".
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters plus the NUL.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_host->HostApi_LogPrintf(level, "%s", line);
}

bool GfxHost_DecodeBCTexture(uint8_t* rgba, const void* blocks, int32_t format, uint32_t width, uint32_t height)
{
  if (!s_host || !s_host->HostApi_DecodeBCTexture)
    return false;
  return s_host->HostApi_DecodeBCTexture(rgba, blocks, format, width, height);
}

bool GfxHost_AlignInRect(float* x, float* y, uint32_t mode, float sourceW, float sourceH, float targetW, float targetH,
                         float marginX, float marginY)
{
  // On false *x and *y are unchanged, so a caller can preset them as the fallback.
  if (!s_host || !s_host->HostApi_AlignInRect)
    return false;
  s_host->HostApi_AlignInRect(x, y, mode, sourceW, sourceH, targetW, targetH, marginX, marginY);
  return true;
}

bool GfxHost_FitScaledSize(float* w, float* h, uint32_t mode, float sourceW, float sourceH, float targetW,
                           float targetH)
{
  if (!s_host || !s_host->HostApi_FitScaledSize)
    return false;
  s_host->HostApi_FitScaledSize(w, h, mode, sourceW, sourceH, targetW, targetH);
  return true;
}

void GfxHost_DrawUIBackdrop()
{
  if (s_host && s_host->HostApi_DrawUIBackdrop)
    s_host->HostApi_DrawUIBackdrop();
}

namespace
{
// Takes the bytes out of a host buffer (without its final NUL) and gives the buffer back.
template<typename Char> std::basic_string<Char> TakeHostBuffer(SHostBuffer* buffer)
{
  std::basic_string<Char> text;
  if (!buffer || !buffer->data)
    return text;
  // The size is in bytes: 10 bytes of char16_t make 5 units.
  const size_t count = buffer->size / sizeof(Char);
  text.assign(static_cast<const Char*>(buffer->data), count);
  while (!text.empty() && text.back() == Char(0))
    text.pop_back();
  // Only after the copy, since the bytes are gone once released; data is then cleared so that the
  // descriptor keeps no dangling pointer.
  if (buffer->release)
    buffer->release(buffer->data);
  buffer->data = nullptr;
  return text;
}
} // namespace

bool GfxHost_ReadWholeFile(const std::u16string& path, std::string* out)
{
  out->clear();
  if (!s_host || !s_host->HostApi_GetFileSize || !s_host->HostApi_ReadFile)
    return false;
  const uint64_t size = s_host->HostApi_GetFileSize(path.c_str());
  if (size == 0 || size > out->max_size())
    return false;
  out->resize(static_cast<size_t>(size));
  const uint64_t read = s_host->HostApi_ReadFile(out->data(), size, path.c_str());
  // A short read, for instance of a file that shrank after its size was taken, counts as failure
  // and leaves no partial text behind.
  if (read != size)
  {
    out->clear();
    return false;
  }
  return true;
}

std::string GfxHost_PreprocessShader(const std::string& source, const std::u16string& path)
{
  if (!s_host || !s_host->HostApi_GetPathDir || !s_host->HostApi_PreprocessShader)
    return std::string();
  // A null result from either host call becomes an empty string in TakeHostBuffer.
  SHostBuffer dir{};
  const std::u16string folder = TakeHostBuffer<char16_t>(s_host->HostApi_GetPathDir(&dir, path.c_str()));
  SHostBuffer text{};
  return TakeHostBuffer<char>(s_host->HostApi_PreprocessShader(&text, source.c_str(), folder));
}

void GfxHost_GetEffectValue(void* out, const std::string& name, uint32_t dataType)
{
  if (s_host && s_host->HostApi_GetEffectValue)
    s_host->HostApi_GetEffectValue(out, name, dataType);
}
