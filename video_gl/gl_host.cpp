#include "video_gl/gl_host.h"

#include "plugin_api/host_api.h"

#include <cstdarg>
#include <cstdio>

namespace
{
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
