// Process entry of Zorvane_Multi. The start-up sequence itself lives in host/core.
#include <cstdio>

int main(int argc, char** argv)
{
  std::fprintf(stderr, "Zorvane_Multi: start-up is not built yet.\n");
  return 1;
}
