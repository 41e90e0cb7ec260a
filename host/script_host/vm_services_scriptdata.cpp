// Small binary values scripts keep in the configuration document: "ScriptData_<name>" holds the
// bytes as uppercase hexadecimal, two digits per byte.
//
// Deliberate choices: a value is at most 1 MiB both ways, and storing without a loaded document
// answers 0 (nothing was kept).
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "host/config/config.h"

#include <string>

namespace
{

constexpr uint32_t kMaxValueBytes = 1u << 20;
constexpr size_t kMaxKeyBytes = 4096;

std::optional<std::string> Key(const SVMCpuState* s, uint32_t nameAddress)
{
  const auto name = VMHost_String(s, nameAddress);
  if (!name || name->empty())
    return std::nullopt;
  std::string key = "ScriptData_" + std::string(*name);
  if (key.size() + 1 > kMaxKeyBytes)
    return std::nullopt;
  return key;
}

/// Only uppercase digits read as the value they name; other characters give what the arithmetic
/// gives, as the stored format has always been read.
uint8_t Nibble(char16_t c)
{
  return static_cast<uint8_t>((c <= u'9' ? c - u'0' : c - u'A' + 10) & 0xF);
}

int32_t LoadScriptData(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  uint32_t d[3];
  SConfigDocument* doc = Config_GetCurrentDocument();
  const uint32_t capacity = static_cast<uint32_t>(a);
  if (p == nullptr || doc == nullptr || capacity == 0 || !VMView_Read(s, VMView_AddressOf(s, p), d, sizeof(d)))
    return 0;
  const auto key = Key(s, d[2]);
  const char16_t* text = nullptr;
  if (!key || !Config_GetString(&text, doc, key->c_str(), nullptr) || text == nullptr)
    return 0;
  const std::u16string_view hex(text);
  const size_t bytes = hex.size() / 2;
  if (hex.size() < 2 || bytes > capacity || bytes > kMaxValueBytes)
    return 0;
  uint8_t* out = VMView_Span(s, d[0], static_cast<uint32_t>(bytes));
  if (out == nullptr || (d[1] != 0 && VMView_Span(s, d[1], 4) == nullptr))
    return 0;
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(Nibble(hex[2 * i]) << 4 | Nibble(hex[2 * i + 1]));
  VMCpu_InvalidateCode(s, d[0], static_cast<uint32_t>(bytes));
  if (d[1] != 0)
    VMView_Put<uint32_t>(s, d[1], static_cast<uint32_t>(bytes));
  return 1;
}

int32_t StoreScriptData(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  uint32_t d[2];
  const uint32_t count = static_cast<uint32_t>(a);
  SConfigDocument* doc = Config_GetCurrentDocument();
  if (p == nullptr || doc == nullptr || count == 0 || count > kMaxValueBytes ||
      !VMView_Read(s, VMView_AddressOf(s, p), d, sizeof(d)))
    return 0;
  const auto key = Key(s, d[1]);
  const uint8_t* bytes = VMView_Span(s, d[0], count);
  if (!key || bytes == nullptr)
    return 0;
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string hex;
  hex.reserve(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i)
  {
    hex.push_back(kHex[bytes[i] >> 4]);
    hex.push_back(kHex[bytes[i] & 15]);
  }
  Config_SetString(doc, key->c_str(), hex);
  return 1;
}

} // namespace

void VMHost_FillScriptDataServices(VMHostServiceFn* table)
{
  table[244] = LoadScriptData;
  table[245] = StoreScriptData;
}
