// A small double of the script host for the compiler's tests: the log is captured line by line,
// the program folder is a fixed text, and the Nth allocation can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/script_compiler/cc_private.h"

struct SCcLogLine
{
  int32_t level;
  std::string text;
};

class CcTest : public ::testing::Test
{
public:
  /// Files the readFile hook knows, by path.
  static std::map<std::string, std::string> s_files;
  /// When set, a path the map does not know is read from the disk (regular files only).
  static bool s_readDisk;

protected:
  void SetUp() override;
  void TearDown() override;

  /// Lines logged since the last call, then forgotten.
  std::vector<SCcLogLine> TakeLog();
  /// The same lines as one text, each ended by a newline.
  std::string TakeLogText();
  /// The allocation with this index (from 1, counted from now) fails; 0: none fails.
  void FailAllocation(int32_t index);

  std::string m_programFolder = "/opt/zorvane/";
  SCcState* m_state = nullptr;
};

/// Our object made a plain ELF one for binutils: the real magic and both version fields 1.
std::string CcTest_ObjectAsElf(std::string object);

/// Runs a shell command, its output and errors captured; status as pclose gives it.
std::string CcTest_RunTool(const std::string& command, int* status);
