// Notices of the lower libraries.
#include "host/plugins/host_notice.h"

#include "base/format.h"
#include "base/log.h"

#include <atomic>
#include <cstdarg>

namespace
{
// Formats a notice into a fixed stack buffer and passes it to the installed sink, or to the log
// without one.
std::atomic<HostNoticeSink> s_sink{nullptr};
constexpr size_t kNoticeUnits = 4096;
} // namespace

void Host_SetNoticeSink(HostNoticeSink sink)
{
  s_sink.store(sink);
}

void Host_PostNotice(const char16_t* format, ...)
{
  char16_t text[kNoticeUnits];
  va_list args;
  va_start(args, format);
  Fmt_FormatWV(text, kNoticeUnits, format, args);
  va_end(args);
  // Loaded once, so a sink removed meanwhile cannot turn null between test and call.
  if (HostNoticeSink sink = s_sink.load())
    sink(text);
  else
    Log_PrintfW(0, u"%ls\n", text);
}
