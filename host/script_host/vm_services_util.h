// Argument helpers that many services share: strings behind the pointer argument or a VM address,
// checked against VM memory, and the text form script strings take in the log.
#pragma once

#include "host/script_host/vm_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The NUL-terminated string at the pointer argument (nullopt when P is null or the NUL is not
/// inside VM memory).
inline std::optional<std::string_view> VMHost_PString(const SVMCpuState* s, const uint8_t* p)
{
  if (p == nullptr)
    return std::nullopt;
  return VMView_String(s, VMView_AddressOf(s, p), UINT32_MAX);
}

/// The string at VM address a (nullopt when its NUL is not inside VM memory).
inline std::optional<std::string_view> VMHost_String(const SVMCpuState* s, uint32_t a)
{
  return VMView_String(s, a, UINT32_MAX);
}

/// Script text as the log shows it: control bytes other than the line end as \xNN, each line cut
/// at lineMax bytes.
std::string VMHost_EscapeLogText(std::string_view text, uint32_t lineMax);
