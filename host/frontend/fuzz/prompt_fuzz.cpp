// Drives the on-screen keyboard prompt with random UI bits and typed UTF-16 units. Whatever comes
// in, the text stays terminated, within the prompt's maximum, free of the markup opener, and the
// caret stays inside it. A closed prompt is opened again with a text taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/frontend/frontend_prompt.h"
#include "host/shell/touch_input.h"
#include "host/text/text_system.h"

namespace
{
void Check(const CZorvaneFrontEnd& fe)
{
  const std::u16string_view text(fe.m_promptText.data(), FrontEnd_PromptLength(fe));
  if (text.size() > fe.m_promptMaxLen || text.size() >= kPromptTextUnits || fe.m_promptCaret > text.size() ||
      text.find(u"***(") != std::u16string_view::npos)
    std::abort();
}

void Done(const char16_t*, CZorvaneFrontEnd&, uint64_t) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CZorvaneTextSystem* s_text = [] {
    auto* text = new CZorvaneTextSystem();
    text->m_strings[u"STR_CHARSEL_LO"] = u"abc*(";
    text->m_strings[u"STR_CHARSEL_UP"] = u"ABC*([";
    return text;
  }();
  CZorvaneFrontEnd fe(s_text);
  CTouchInput& touch = Host_GetTouchInput();
  size_t at = 0;
  auto next16 = [&]() -> uint16_t {
    uint16_t v = 0;
    for (int i = 0; i < 2; ++i)
      v = uint16_t(v | (at < size ? data[at++] : 0) << (8 * i));
    return v;
  };
  while (at < size)
  {
    if (!fe.m_promptOpen)
    {
      const uint32_t maxLength = next16();
      std::u16string initial;
      for (uint8_t n = at < size ? data[at++] % 8 : 0; n > 0; --n)
        initial.push_back(char16_t(next16()));
      FrontEnd_OpenTextPrompt(fe, u"", initial.c_str(), maxLength, Done);
      Check(fe);
      continue;
    }
    const uint8_t op = data[at++];
    // Paste reads the desktop clipboard, which the fuzzer leaves alone.
    const uint32_t bits = next16() & ~kUIInput_V;
    for (uint8_t n = op % 4; n > 0; --n)
      touch.PushChar(char16_t(next16()));
    FrontEnd_TextPromptInput(fe, bits, (op & 0x80) ? bits : 0);
    touch.TextQueue().clear();
    Check(fe);
  }
  return 0;
}
