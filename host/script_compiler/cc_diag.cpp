// Diagnostics and the two log sinks. Every message is a fixed text; the prefix says where the
// compile stood ("zcc: " when no file is open), the include chain comes outermost first, and a
// warning under -Werror is counted as an error while its text still says "warning: ".
#include <cstring>

#include "base/format.h"
#include "base/log.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_input.h"

namespace
{
int LogLine(int32_t level, const char* format, va_list args)
{
  char text[kCcLogBytes];
  Fmt_FormatV(text, sizeof(text), format, args);
  text[sizeof(text) - 1] = '\0';
  Log_Printf(level, "(ZorvCC) %s", text);
  return 0;
}

// Token-pasting buffers are named ":paste:" and the like; they are never where an error lies.
const SCcInputFile* VisibleInput()
{
  const SCcInputFile* file = gCcInput;
  while (file && file->fileName[0] == ':')
    file = file->prev;
  return file;
}

void AppendPosition(const SCcState* state, char* text, size_t size)
{
  const SCcInputFile* file = VisibleInput();
  if (!file)
  {
    Cc_StrCat(text, size, "zcc: ");
    return;
  }
  if (state && state->includeStackTop)
  {
    for (SCcInputFile* const* it = state->includeStack; it < state->includeStackTop; ++it)
      Cc_AppendFormat(text, size, "In file included from %s:%d:\n", (*it)->fileName, (*it)->line);
  }
  if (state && state->errorJumpArmed)
  {
    // The lexer has already passed the line end of a token that ends a line. At the start of a
    // file no line end was passed, so the first line is never reported as line 0.
    const bool pastLineEnd = (gCcTokenFlags & kCcTokFlagBol) && !(gCcTokenFlags & kCcTokFlagBof);
    const int32_t line = file->line - ((pastLineEnd && file->line > 1) ? 1 : 0);
    Cc_AppendFormat(text, size, "%s:%d: ", file->fileName, line);
  }
  else
  {
    Cc_AppendFormat(text, size, "%s: ", file->fileName);
  }
}
} // namespace

int ZorvCC_LogInfo(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LogLine(0, format, args);
  va_end(args);
  return 0;
}

int ZorvCC_LogError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LogLine(2, format, args);
  va_end(args);
  return 0;
}

void Cc_ReportMessage(SCcState* state, bool isWarning, const char* format, va_list args)
{
  char text[kCcMessageBytes];
  text[0] = '\0';
  AppendPosition(state, text, sizeof(text));
  Cc_StrCat(text, sizeof(text), isWarning ? "warning: " : "error: ");
  const size_t used = std::strlen(text);
  Fmt_FormatV(text + used, sizeof(text) - used, format, args);
  text[sizeof(text) - 1] = '\0';

  if (state && state->errorSink)
  {
    state->errorSink(state->errorSinkContext, text);
  }
  else
  {
    // Preprocessed text and the message share the console: start the message on its own line.
    if (state && state->outputType == kCcOutputPreprocess && state->preprocOut == stdout)
      ZorvCC_LogInfo("\n");
    ZorvCC_LogError("%s\n", text);
  }
  if (state && (!isWarning || state->warnError))
    ++state->errorCount;
}

void Cc_Error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Cc_ReportMessage(gCcState, false, format, args);
  va_end(args);
  throw SCcFatal{};
}

void Cc_ReportError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Cc_ReportMessage(gCcState, false, format, args);
  va_end(args);
}

void Cc_Warning(const char* format, ...)
{
  if (gCcState && gCcState->warnNone)
    return;
  va_list args;
  va_start(args, format);
  Cc_ReportMessage(gCcState, true, format, args);
  va_end(args);
}

void Cc_InlineAsmUnsupported()
{
  Cc_Error("inline asm() not supported");
}
