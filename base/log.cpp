// The log's calls over the installed sink. Formatting happens here, on the caller's stack, so the
// sink sees finished text and only the host's log file needs the host.
#include "base/log.h"

#include "base/format.h"
#include "base/utf.h"

#include <atomic>
#include <string>
#include <string_view>

namespace
{
std::atomic<const SLogSink*> s_sink{nullptr};

const SLogSink* WantingSink()
{
  const SLogSink* sink = s_sink.load(std::memory_order_acquire);
  return sink && sink->wantsMessages() ? sink : nullptr;
}

// UTF-16 to UTF-8 up to the first unpaired surrogate.
std::string WidePrefixToUtf8(std::u16string_view text)
{
  std::string out;
  size_t pos = 0;
  char32_t cp = 0;
  char bytes[4];
  while (pos < text.size() && Utf_DecodeUtf16(text, pos, cp))
    out.append(bytes, Utf_EncodeUtf8(cp, bytes));
  return out;
}

// Cuts to at most kLogMessageBytes - 1 bytes without splitting a UTF-8 sequence.
void CutToMessageSize(std::string& text)
{
  if (text.size() < kLogMessageBytes)
    return;
  size_t end = kLogMessageBytes - 1;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
}
} // namespace

void Log_SetSink(const SLogSink* sink)
{
  s_sink.store(sink, std::memory_order_release);
}

bool Log_IsEnabled()
{
  const SLogSink* sink = s_sink.load(std::memory_order_acquire);
  return sink && sink->isEnabled();
}

void Log_Write(int32_t level, const char* text)
{
  const SLogSink* sink = s_sink.load(std::memory_order_acquire);
  if (sink && text)
    sink->write(level, text);
}

void Log_PrintfV(int32_t level, const char* format, va_list args)
{
  if (!WantingSink() || !format)
    return;
  char buffer[kLogMessageBytes];
  Fmt_FormatV(buffer, sizeof(buffer), format, args);
  Log_Write(level, buffer);
}

void Log_Printf(int32_t level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Log_PrintfV(level, format, args);
  va_end(args);
}

void Log_PrintfW(int32_t level, const char16_t* format, ...)
{
  if (!WantingSink() || !format)
    return;
  char16_t buffer[kLogMessageBytes];
  va_list args;
  va_start(args, format);
  Fmt_FormatWV(buffer, kLogMessageBytes, format, args);
  va_end(args);
  std::string text = WidePrefixToUtf8(buffer);
  CutToMessageSize(text);
  Log_Write(level, text.c_str());
}
