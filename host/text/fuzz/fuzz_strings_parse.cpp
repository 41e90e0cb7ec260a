// The strings parser over arbitrary UTF-16 text, as a main file and as a machine file.
#include "host/text/text_system.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  size_t units = size / 2;
  auto text = std::make_unique<char16_t[]>(units + 1);
  std::memcpy(text.get(), data, units * 2);
  text[units] = 0;
  auto copy = std::make_unique<char16_t[]>(units + 1);
  std::memcpy(copy.get(), text.get(), (units + 1) * 2);
  CZorvaneTextSystem textSys;
  TextSys_ParseStrings(textSys, text.get(), units, false);
  TextSys_ParseStrings(textSys, copy.get(), units, true);
  for (const auto& entry : textSys.m_strings)
    TextSys_GetString(&textSys, entry.first.c_str(), true);
  return 0;
}
