// The sheet readers: CUE sheets with their track and subchannel files, and single-file CDI images,
// each turned into a disc description. Failures return false with the reason logged; the caller
// frees a partly filled description with Disc_FreeImageDesc.
#pragma once

#include "host/discs/disc_files.h"
#include "plugin_api/disc_image.h"

#include <string_view>

inline constexpr int32_t kDiscMaxTracks = 99;       ///< track numbers 1..99; the sector map keeps 0xFF for "none"
inline constexpr int64_t kDiscMaxSectors = 450000;  ///< positions, lengths and disc extents above this are refused

/// Appends a CUE sheet's disc to an empty description. FILE and DIX_SUBCODE names stay inside the
/// sheet's folder.
bool Disc_ParseCue(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks);
bool Disc_ParseCue(SCdImageDesc& desc, std::u16string_view path);
/// Appends a CDI image's disc to an empty description.
bool Disc_ParseCdi(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks);
bool Disc_ParseCdi(SCdImageDesc& desc, std::u16string_view path);
/// Chooses the reader by extension (".cue" or ".cdi", any letter case); false for any other.
bool Disc_ParseDescription(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks);
bool Disc_ParseDescription(SCdImageDesc& desc, std::u16string_view path);
