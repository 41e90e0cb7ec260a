// The command line: the tokenizer that makes the argument vector (element 0 is the content path),
// the option table and the values it sets (the record in host/plugins/host_state.h, which the rest
// of the host reads).
#pragma once

#include "host/plugins/host_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Longest argument kept, in UTF-16 units; the rest of a longer one is dropped.
inline constexpr size_t kCmdMaxArgUnits = 4095;

/// Which options a parse accepts: the whole table, or only the "-steam_*" options (a launch string
/// that came from outside).
enum class ECmdChannel
{
  Full,
  SteamLaunch,
};

/// Replaces the argument vector with the arguments of `text` (null or empty: no arguments).
void Host_TokenizeCommandLine(const char16_t* text);
/// Replaces the argument vector with `args` as the system gave them (each cut to 4095 units).
void Host_SetArgumentVector(std::vector<std::u16string> args);
const std::vector<std::u16string>& Host_GetArgumentVector();

/// Reads the options of the argument vector. False: this process handed its content to a running
/// instance (or found one and had none to hand) and must stop without a message.
bool Host_ParseCommandLine(ECmdChannel channel = ECmdChannel::Full);

/// Puts every value back to its state at process start (tests; a new start-up in one process).
void Host_ResetCommandLine();
