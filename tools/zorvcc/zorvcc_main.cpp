// zorvcc: the script compiler from a shell. Options are the compiler's own; every C source
// named is compiled in turn (with -E its preprocessed text goes to standard output); with -o the
// result is written, an object under -c and otherwise a module image the script VM loads. Messages go to standard
// error. Exit status 1 when any file had an error.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/log.h"
#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/output/cc_pe.h"
#include "host/script_compiler/zorv_cc.h"

namespace
{
bool LogOn()
{
  return true;
}

void WriteLine(int32_t, const char* text)
{
  std::fputs(text, stderr);
}

const SLogSink kSink = {LogOn, LogOn, WriteLine};

// Regular files only: a FIFO or a terminal named in a source must not block the compile.
bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::vector<char> block(65536);
  while (in)
  {
    in.read(block.data(), std::streamsize(block.size()));
    if (in.gcount() > 0)
      append(sink, block.data(), size_t(in.gcount()));
  }
  return true;
}

void LocalTime(void*, int32_t fields[6])
{
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);
  if (!t)
    return;
  fields[0] = t->tm_year + 1900;
  fields[1] = t->tm_mon + 1;
  fields[2] = t->tm_mday;
  fields[3] = t->tm_hour;
  fields[4] = t->tm_min;
  fields[5] = t->tm_sec;
}
} // namespace

int main(int argc, char** argv)
{
  Log_SetSink(&kSink);
  static const SZorvCcHost host = {nullptr, nullptr, nullptr, ReadFile, LocalTime, nullptr, nullptr};
  Cc_SetHost(&host);
  SCcState* state = Cc_NewState();
  if (!state)
    return 1;
  int32_t count = argc;
  char** words = argv;
  int32_t status = 0;
  int32_t action = Cc_ParseArgsChecked(state, count, words, 1);
  if (action < 0)
    status = 1;
  for (int32_t i = 0; status == 0 && i < state->inputFileCount; ++i)
  {
    const SCcRecordedFile* file = state->inputFiles[i];
    state->fileType = file->type;
    if ((file->type & kCcFileTypeLib) ? Cc_AddLibrary(state, file->name) != 0 : Cc_AddFile(state, file->name) != 0)
      status = 1;
  }
  // With -o the result is written: an object under -c, else a module image. A module carries
  // the header words the host's developer build writes, so the script VM loads it.
  if (status == 0 && state->outFile && state->outputType != kCcOutputPreprocess)
  {
    gScriptHeaderWord32 = 1;
    gScriptHeaderWord64 = 0;
    const int32_t written = state->outputType == kCcOutputObject ? CcObj_Output(state, state->outFile)
                                                                 : CcPe_OutputModule(state, state->outFile);
    if (written != 0)
      status = 1;
  }
  Cc_DeleteState(state);
  Log_SetSink(nullptr);
  return status;
}
