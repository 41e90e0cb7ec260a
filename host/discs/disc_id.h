// Disc ids (an FNV-1a 64 hash of a disc's first data and its table of contents) and the P and Q
// subchannel that images without subchannel data are given.
#pragma once

#include "plugin_api/disc_image.h"

#include <cstdint>
#include <vector>

/// Reads the start of a track for the id: up to min(trackBytes, limit) bytes into dst; bytes read.
using DiscIdReadFn = int64_t (*)(uint8_t* dst, const SCdTrack& track, int64_t sectorSize, int64_t trackBytes,
                                 int64_t limit, void* user);

inline constexpr int64_t kDiscIdLimitImage = 0x800000; ///< parsed descriptions
inline constexpr int64_t kDiscIdLimitDrive = 0x200000; ///< physical drives

/// The id of a disc from the first track of its last session and its tables. False when that track
/// cannot be found or reads nothing.
bool Disc_ComputeId(uint64_t& id, int64_t& totalBytes, DiscIdReadFn read, void* user,
                    const std::vector<SCdSession>& sessions, const std::vector<SCdTrack>& tracks, uint64_t limit);
/// Read function over a parsed description (user = the SCdImageDesc): from one sector before the
/// track's first byte.
int64_t Disc_ReadTrackFromDesc(uint8_t* dst, const SCdTrack& track, int64_t sectorSize, int64_t trackBytes,
                               int64_t limit, void* user);
/// Read function over an open image (user = the CZorvaneCDImageBase), sector by sector; the image's
/// position is put back afterwards.
int64_t Disc_ReadTrackFromDrive(uint8_t* dst, const SCdTrack& track, int64_t sectorSize, int64_t trackBytes,
                                int64_t limit, void* user);

/// The 96 subchannel bytes of a sector: P in bit 7 of every byte when pause is set, the Q frame
/// (position and CRC) spread over bit 6, R..W zero.
void Cd_BuildSubchannel(uint8_t out[96], int track, int index, uint32_t relativeSector, uint32_t absoluteSector,
                        bool pause);

/// Finishes a parsed description: a synthesized subchannel table for every track without a
/// subchannel file, and lead-outs for sessions that have none.
void Disc_CompleteDescription(SCdImageDesc& desc);
