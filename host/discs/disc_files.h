// How the sheet readers reach files: a small table of calls, so the readers parse sheets and
// images held in memory (tests, fuzzing) exactly as they parse files on the disk or in mounted
// archives. Also the confinement of names that sheets give: a sheet may only reach files in its
// own folder and below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CZorvaneFile;

/// The readers' file access. Every entry is set; `user` is handed back to each call.
struct SDiscFileHooks
{
  void* user;
  /// The whole file; false when it does not open.
  bool (*readAll)(void* user, std::u16string_view path, std::vector<uint8_t>& out);
  /// The file opened for reading; null when it does not open.
  std::shared_ptr<CZorvaneFile> (*open)(void* user, std::u16string_view path);
  uint64_t (*size)(void* user, CZorvaneFile& file);
  /// Reads up to n bytes at offset; bytes read.
  size_t (*readAt)(void* user, CZorvaneFile& file, uint64_t offset, void* dst, size_t n);
  /// Names directly inside a folder; false when it cannot be listed.
  bool (*list)(void* user, std::u16string_view folder, std::vector<std::u16string>& names);
  /// The path with "." and ".." folded and symbolic links resolved where the file system has them.
  std::u16string (*resolve)(void* user, std::u16string_view path);
};

/// The file layer's hooks: disk files and mounted archives.
const SDiscFileHooks& Disc_GetFileLayerHooks();

inline constexpr size_t kDiscMaxPathUnits = 4096; ///< joined paths of this many units or more are refused

/// Joins a name from a sheet to the sheet's folder ('\' read as '/') and checks that the result
/// stays inside that folder once resolved. Empty, with `reason` set, when it does not.
std::u16string Disc_JoinConfined(const SDiscFileHooks& hooks, std::u16string_view folder, std::u16string_view name,
                                 const char** reason);

/// Opens a path that Disc_JoinConfined gave for `folder`; when it does not open as written, one entry
/// of its folder that matches its name ignoring ASCII case is tried (sheets written on case-blind
/// systems rely on that), once it too is found inside `folder`.
std::shared_ptr<CZorvaneFile> Disc_OpenCaseBlind(const SDiscFileHooks& hooks, std::u16string_view folder,
                                                 std::u16string_view path);
