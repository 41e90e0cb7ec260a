// The stored form of the master-service password: the configuration's sealing, written into the
// same buffer the plain password came in.
#include "host/netplay/master_login.h"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "host/config/config_values.h"

namespace
{
size_t TextLength(const char16_t* text)
{
  size_t n = 0;
  // Stops at 4095 units even without a terminator, which leaves one unit for the zero Replace
  // writes.
  while (n + 1 < kMasterPasswordBufferUnits && text[n] != 0)
    ++n;
  return n;
}

void Replace(char16_t* text, std::u16string_view with)
{
  const size_t old = TextLength(text);
  // Text that leaves no room for the final zero is dropped whole: 4095 units fit, 4096 give an
  // empty result.
  const size_t n = with.size() < kMasterPasswordBufferUnits ? with.size() : 0;
  std::copy_n(with.data(), n, text);
  // Clears up to the end of the longer text plus one unit, so a short replacement leaves nothing
  // of the old text behind it.
  std::fill(text + n, text + std::max(old, n) + 1, u'\0');
}
} // namespace

void Master_ProtectPassword(char16_t* text, bool protect)
{
  if (!text)
    return;
  const std::u16string_view current(text, TextLength(text));
  if (current.empty())
    return;
  if (protect)
  {
    const std::string stored = Config_SealPassword(current);
    const std::u16string wide(stored.begin(), stored.end());
    Replace(text, wide);
    return;
  }
  std::string stored;
  stored.reserve(current.size());
  bool ascii = true;
  for (char16_t c : current)
  {
    // The 7-bit mask alone would turn a foreign character into an ordinary digit or letter, so a
    // single unit above 0x7F skips the opening and empties the text.
    ascii = ascii && c < 0x80;
    stored += static_cast<char>(c & 0x7F);
  }
  std::u16string password;
  if (ascii)
    Config_OpenPassword(stored, password);
  Replace(text, password);
  sodium_memzero(password.data(), password.size() * sizeof(char16_t));
}
