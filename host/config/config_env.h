// What the configuration needs from the rest of the host: logging, whole-file access and the
// protection of secrets. Start-up installs the real services; tests install their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Largest configuration file read (a per-content file comes from outside).
inline constexpr size_t kConfigMaxFileBytes = 16u << 20;

/// Services used by the configuration. Every pointer may be null: a null logger drops messages,
/// null file functions fail, and null protection means passwords are neither stored nor read.
struct SConfigEnv
{
  // Paths are UTF-16 with '/' separators.
  /// Writes one message (ending in a newline) at level 0 information, 1 warning or 2 error.
  void (*log)(int level, const char* text) = nullptr;
  /// Reads a whole file. False when it is missing, cannot be read or is larger than
  /// kConfigMaxFileBytes.
  bool (*readFile)(const std::u16string& path, std::string& bytes) = nullptr;
  /// Replaces a file with `bytes`: writes a temporary file in the same folder, flushes it and
  /// renames it over the old one. False (old file untouched) on any failure.
  bool (*writeFile)(const std::u16string& path, std::string_view bytes) = nullptr;
  /// True when a file exists at the path.
  bool (*fileExists)(const std::u16string& path) = nullptr;
  /// Seals `plain` for this user; false on failure.
  bool (*protect)(std::string_view plain, std::string& sealed) = nullptr;
  /// Opens what `protect` sealed; false when it was not sealed by this user or was altered.
  bool (*unprotect)(std::string_view sealed, std::string& plain) = nullptr;
  /// User data folder (UTF-16, '/' separators), where the main file lives.
  std::u16string userDataDir;
};

/// Installs the services (copied). Main thread, before the first load.
void Config_SetEnv(const SConfigEnv& env);

/// The installed services.
const SConfigEnv& Config_GetEnv();

/// The host's services: the file layer, the log and the platform's protected data (key file
/// "protect.key", mode 0600, in userDataDir; made on first use).
SConfigEnv Config_StandardEnv();
