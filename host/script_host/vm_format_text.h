// The formatted-text service's engine: a format string from a script and its argument list in VM
// memory, turned into text through the bounded formatter, never the C library's.
#pragma once

#include "host/script_vm/vm_cpu.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Longest output of one call, NUL excluded; and the largest width or precision accepted.
inline constexpr size_t kVMFormatOutputMax = 65535;
inline constexpr uint32_t kVMFormatFieldMax = 4096;

/// The text for `format` with the arguments starting at VM address args; nullopt on a refused
/// conversion or an argument outside VM memory (each refusal logs its message first).
std::optional<std::string> VMHost_FormatScriptText(const SVMCpuState* s, std::string_view format, uint32_t args);
