// Join links from outside: any UTF-16 text after the scheme, with the menu open and the lookup's
// start reaching the master client's login (no network plug-in, so it ends at once).
#include "host/netplay/join_link.h"
#include "host/netplay/master_dialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
CZorvaneFrontEnd* FakeFrontEnd()
{
  alignas(16) static unsigned char frontEnd[16];
  return reinterpret_cast<CZorvaneFrontEnd*>(frontEnd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SMasterDialogHooks dialogs;
  dialogs.menuWithoutDialog = FakeFrontEnd;
  Master_SetDialogHooks(dialogs);
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  (void)JoinLink_ReadId(text);
  JoinLink_Handle(text);
  (void)Master_TryJoinLink(u"harrowquill://" + text);
  (void)Master_TryJoinLink(text);
  Master_Stop();
  return 0;
}
