// Patch-code services 329-331 over the records in VM memory. Every failure returns 0 without a
// message (331: the count so far), and a failed decode leaves its record as it was.
#include "host/script_host/patch_code.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"

#include <algorithm>

namespace
{

// Longest token of a list read as a code; a longer one is cut there (and then fails as too long).
constexpr size_t kPatchTokenMax = 4095;

int32_t Encode(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  SPatchCodeRecord r;
  if (p == nullptr || a == 0 || !VMView_Read(s, uint32_t(a), &r, sizeof(r)))
    return 0;
  const auto code = Patch_Encode(r);
  if (!code)
    return 0;
  return VMView_Write(s, VMView_AddressOf(s, p), code->c_str(), uint32_t(code->size() + 1)) ? 1 : 0;
}

bool DecodeInto(SVMCpuState* s, std::string_view code, uint32_t at)
{
  if (VMView_Span(s, at, sizeof(SPatchCodeRecord)) == nullptr)
    return false;
  const auto r = Patch_Decode(code);
  return r && VMView_Write(s, at, &*r, sizeof(*r));
}

int32_t Decode(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (!text || a == 0)
    return 0;
  return DecodeInto(s, *text, uint32_t(a)) ? 1 : 0;
}

int32_t DecodeList(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto text = VMHost_PString(s, p);
  if (!text || a == 0 || b == 0)
    return 0;
  const uint32_t most = uint32_t(b);
  uint32_t count = 0;
  std::string_view rest = *text;
  while (count < most)
  {
    const size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    const std::string_view token = rest.substr(0, std::min(end, kPatchTokenMax));
    rest.remove_prefix(end);
    if (!DecodeInto(s, token, uint32_t(a) + count * uint32_t(sizeof(SPatchCodeRecord))))
      break;
    ++count;
  }
  return int32_t(count);
}

} // namespace

void VMHost_FillPatchCodeServices(VMHostServiceFn* table)
{
  table[329] = Encode;
  table[330] = Decode;
  table[331] = DecodeList;
}
