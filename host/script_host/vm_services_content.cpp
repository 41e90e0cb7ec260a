// What scripts tell the user or learn about the content: an on-screen notice (1), the loaded
// content's id and path (52, 53) and the presence text (261).
#include "host/script_host/script_host.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"

#include <mutex>
#include <string>

namespace
{

// Guards the text and its expiry together: SetPresenceText writes them and Script_GetPresenceText
// reads them, so a reader never pairs a new text with the old deadline.
std::mutex s_presenceLock;
std::string s_presenceText;
double s_presenceExpiry = 0.0;

int32_t ShowNotice(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (!text || !g_FrontEnd)
    return 0;
  std::u16string wide;
  // A failed conversion still sends a notice, with empty text.
  if (!Utf_Utf8ToUtf16(*text, wide))
    wide.clear();
  // The script's text goes in as an argument, so a percent sign in it is not read as a format
  // conversion.
  FrontEnd_Notify(*g_FrontEnd, u"%ls", wide.c_str());
  return 0;
}

int32_t GetContentId(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p != nullptr)
    VMView_PutU64(s, VMView_AddressOf(s, p), g_Host.contentIds[0]);
  return 0;
}

int32_t GetContentPath(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint32_t capacity = static_cast<uint32_t>(a);
  // Refusing capacity 0 also keeps capacity - 1 below from wrapping.
  if (p == nullptr || capacity == 0 || VMView_Span(s, VMView_AddressOf(s, p), capacity) == nullptr)
    return 0;
  std::string path;
  if (capacity >= 2 && !Utf_Utf16ToUtf8(g_Host.contentPath, path))
    path.clear();
  // Leaves one byte for the NUL: with capacity 8, a 10-byte path is cut to 7 bytes and 8 are
  // written.
  if (path.size() > capacity - 1)
    path.resize(capacity - 1);
  path.push_back('\0');
  VMView_Write(s, VMView_AddressOf(s, p), path.data(), static_cast<uint32_t>(path.size()));
  return 0;
}

int32_t SetPresenceText(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  std::lock_guard lock(s_presenceLock);
  if (p == nullptr)
  {
    s_presenceText.clear();
    return 0;
  }
  const auto text = VMHost_PString(s, p);
  // An unreadable string leaves the earlier text and expiry in force; only a null P clears the
  // text.
  if (!text)
    return 0;
  s_presenceText = std::string(*text);
  // The duration is unsigned milliseconds, so -1 means 4294967295 ms, about 49 days.
  s_presenceExpiry = Host_GetTimeMS() + double(static_cast<uint32_t>(a));
  return 0;
}

} // namespace

bool Script_GetPresenceText(std::string& text, double nowMs)
{
  std::lock_guard lock(s_presenceLock);
  // nowMs must be on the Host_GetTimeMS clock; the text still counts at the exact expiry time.
  if (s_presenceText.empty() || nowMs > s_presenceExpiry)
    return false;
  text = s_presenceText;
  return true;
}

void VMHost_FillContentServices(VMHostServiceFn* table)
{
  table[1] = ShowNotice;
  table[52] = GetContentId;
  table[53] = GetContentPath;
  table[261] = SetPresenceText;
}
