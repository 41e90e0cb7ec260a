// Loaded by the loader tests: exports one function with C linkage.
extern "C" __attribute__((visibility("default"))) int ZorvPlatTest_Answer(int x)
{
  return x * 2 + 1;
}
