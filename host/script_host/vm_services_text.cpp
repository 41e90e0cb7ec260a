// Text services: localised texts 238, a machine button's name 239, sanitising 337, formatted text
// 338 and the debug print 339; the named effect values 229 and 230; the menu state 241 and 242.
#include "host/script_host/vm_call_machine.h"
#include "host/script_host/vm_format_text.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/plugins/effect_values.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Keys and texts longer than this many UTF-16 units are cut.
constexpr size_t kTextUnitsMax = 4095;

CZorvaneTextSystem* Texts()
{
  return g_FrontEnd ? g_FrontEnd->m_textSystem : nullptr;
}

// Writes UTF-8 text with its NUL at the VM address of P: its byte length, or -1 when it does not
// fit in VM memory.
int32_t PutText(SVMCpuState* s, const uint8_t* p, std::u16string_view text)
{
  const std::string utf8 = Utf_ToUtf8(text.substr(0, std::min(text.size(), kTextUnitsMax)));
  if (!VMView_Write(s, VMView_AddressOf(s, p), utf8.c_str(), uint32_t(utf8.size() + 1)))
    return -1;
  return int32_t(utf8.size());
}

int32_t GetLocalisedText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneTextSystem* texts = Texts();
  const auto key = VMHost_PString(s, p);
  if (texts == nullptr || !key || key->empty())
    return -1;
  std::u16string wide = Utf_ToUtf16(*key);
  if (wide.size() > kTextUnitsMax)
    wide.resize(kTextUnitsMax);
  const char16_t* text = TextSys_GetString(texts, wide.c_str(), false);
  if (text == nullptr)
    return -1;
  return PutText(s, p, text);
}

// The machine names its button a by a text number; without a machine for the call the name is
// the "unknown" text. A key the texts lack is shown as itself.
int32_t GetButtonName(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  CZorvaneTextSystem* texts = Texts();
  if (texts == nullptr || p == nullptr)
    return -1;
  std::string key = "STR_UNKNOWN";
  VMHost_WithCallMachine(s, [&](const SMachineApi*, CZorvaneMachineBase* machine) {
    if (machine != nullptr)
      key = Fmt_String("STR_EMUBUTTON%i", int32_t(machine->GetButtonNameIndex(uint32_t(a))));
  });
  // The text system hands back the key itself when it lacks it, so the key outlives the call.
  const std::u16string wide = Utf_ToUtf16(key);
  return PutText(s, p, TextSys_GetString(texts, wide.c_str(), true));
}

// Every byte that could end a token, quote or escape, every control byte and every byte of a
// multi-byte character becomes "_".
int32_t SanitizeText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (!text)
    return 0;
  std::string clean(*text);
  int32_t replaced = 0;
  for (char& ch : clean)
  {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x80 || c == '"' || c == '\'' || c == '\\')
      ch = '_', ++replaced;
  }
  if (replaced != 0)
    VMView_Write(s, VMView_AddressOf(s, p), clean.data(), uint32_t(clean.size()));
  return replaced;
}

int32_t FormatText(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return 0;
  const uint32_t out = VMView_AddressOf(s, p);
  const auto format = VMHost_String(s, uint32_t(a));
  const auto args = VMView_Get<uint32_t>(s, uint32_t(b));
  const auto text = format && args ? VMHost_FormatScriptText(s, *format, *args) : std::nullopt;
  if (!text || !VMView_Write(s, out, text->c_str(), uint32_t(text->size() + 1)))
  {
    VMView_Put<uint8_t>(s, out, 0);
    return 0;
  }
  return int32_t(text->size());
}

int32_t DebugPrint(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const uint32_t word = p != nullptr ? VMView_AddressOf(s, p) : 0;
  Log_Printf(0, "%08X/%08X/%08X\n", word, uint32_t(a), uint32_t(b));
  return 0;
}

// Effect names are at most this long; a longer one is not stored or read.
constexpr size_t kEffectNameMax = 255;

int32_t SetEffectValue(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto name = VMHost_PString(s, p);
  const uint8_t* data = VMView_ArraySpan(s, uint32_t(a), uint32_t(b));
  if (!name || name->size() > kEffectNameMax || b < 0 || data == nullptr)
    return 0;
  Host_SetEffectValue(*name, data, uint32_t(b));
  return 0;
}

// The store writes the value, or at most 64 zeros when it has none that large and leaves the rest
// of the destination alone; it works on a copy of the destination, so the rest is kept.
int32_t GetEffectValue(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto name = VMHost_PString(s, p);
  uint8_t* dst = VMView_WritableArraySpan(s, uint32_t(a), uint32_t(b));
  if (!name || b <= 0 || dst == nullptr)
    return 0;
  if (name->size() > kEffectNameMax)
  {
    std::memset(dst, 0, std::min(size_t(b), size_t(64)));
    return 0;
  }
  std::vector<uint8_t> copy(dst, dst + b);
  Host_GetEffectValue(copy.data(), *name, uint32_t(b));
  std::memcpy(dst, copy.data(), copy.size());
  return 0;
}

int32_t IsMenuOpen(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return g_FrontEnd && (g_FrontEnd->m_flags & kUIFlag_MenuShown) ? 1 : 0;
}

int32_t IsPortraitLayout(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return g_FrontEnd && g_FrontEnd->m_portrait ? 1 : 0;
}

} // namespace

void VMHost_FillTextServices(VMHostServiceFn* table)
{
  table[229] = SetEffectValue;
  table[230] = GetEffectValue;
  table[238] = GetLocalisedText;
  table[239] = GetButtonName;
  table[241] = IsMenuOpen;
  table[242] = IsPortraitLayout;
  table[337] = SanitizeText;
  table[338] = FormatText;
  table[339] = DebugPrint;
}
