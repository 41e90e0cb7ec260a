/*
 * Keeps the current sink in one atomic pointer that is never null, so a diagnostic needs just a
 * load and a call.
 */
#include "base/diag.h"

#include <atomic>
#include <cstdio>

namespace
{
void WriteToStderr(int /*level*/, const char* text)
{
  std::fputs(text, stderr);
}

std::atomic<BaseDiagnosticSink> s_sink{&WriteToStderr};
} // namespace

void Base_SetDiagnosticSink(BaseDiagnosticSink sink)
{
  s_sink.store(sink ? sink : &WriteToStderr, std::memory_order_release);
}

void Base_Diagnostic(int level, const char* text)
{
  s_sink.load(std::memory_order_acquire)(level, text);
}
