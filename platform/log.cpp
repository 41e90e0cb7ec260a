// The platform's log sink: stderr until the host installs its own log.
#include "platform/log.h"

#include <atomic>
#include <cstdio>

namespace
{
void WriteToStderr(int level, const char* utf8Text)
{
  static const char* const kPrefixes[] = {"", "warning: ", "error: "};
  const char* prefix = (level >= 0 && level <= 2) ? kPrefixes[level] : "";
  std::fprintf(stderr, "%s%s\n", prefix, utf8Text ? utf8Text : "");
}

std::atomic<PlatLogSink> s_sink{&WriteToStderr};
} // namespace

void Plat_SetLogSink(PlatLogSink sink)
{
  s_sink.store(sink ? sink : &WriteToStderr);
}

void Plat_Log(int level, const char* utf8Text)
{
  s_sink.load()(level, utf8Text);
}
