// Lower-casing for names the browsers sort and filter. The C library folds only ASCII in the C
// locale, so a generated table of the Basic Multilingual Plane is used instead.
#include "host/menu/menu_browser.h"

#include <algorithm>
#include <iterator>

namespace
{
struct SFoldPair
{
  uint16_t code, lower;
};
constexpr SFoldPair kFold[] = {
#include "host/menu/menu_case_fold_table.inc"
};
} // namespace

char16_t Menu_FoldCase(char16_t c)
{
  if (c < 0x80)
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  const auto it = std::lower_bound(std::begin(kFold), std::end(kFold), c,
                                   [](const SFoldPair& pair, char16_t code) { return pair.code < code; });
  return (it != std::end(kFold) && it->code == c) ? char16_t(it->lower) : c;
}

std::u16string Menu_FoldCase(std::u16string_view text)
{
  std::u16string out(text);
  for (char16_t& c : out)
    c = Menu_FoldCase(c);
  return out;
}
