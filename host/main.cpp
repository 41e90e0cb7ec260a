// Process entry of Zorvane_Multi: hands the arguments (without the program name) to the start-up
// sequence in host/core.
#include "host/files/file_path.h"
#include "host/core/startup.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(Str_Utf8PrefixToUtf16(argv[i]));
  return Host_Main(std::move(args));
}
