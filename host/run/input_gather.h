// Pieces of the per-frame machine input gathering that stand on their own: the movie frame
// record, the script input block, fast forward and rewind, hold-off and the playback abort.
//
// Deliberate deviation: every count that replaces the input records (a script's, a movie
// frame's, a state-ring entry's) is clamped to kMachineInputMaxRecords.
#pragma once

#include "plugin_api/machine_api.h"

#include <cstdint>
#include <vector>

/// Bytes of the script input block: a 28-byte header and 16 records of 44 bytes.
inline constexpr uint32_t kScriptInputRecordBytes = 44;
inline constexpr uint32_t kScriptInputHeaderBytes = 28;
inline constexpr uint32_t kScriptInputBlockBytes =
    kScriptInputHeaderBytes + kMachineInputMaxRecords * kScriptInputRecordBytes;
static_assert(kScriptInputBlockBytes == 732);
/// What the script VM's block allocator answers when it has no room.
inline constexpr uint32_t kScriptVmAllocFailed = 0xFFFFFFFF;

/// Appends one movie frame record for `count` records (count clamped to 16; record 0 is always
/// written). The writer writes every field.
void Input_AppendMovieFrame(const SMachineInput* records, uint32_t count, std::vector<uint8_t>& out);

/// Fills the 732-byte script input block at VM address `blockAddress` from `count` records.
void Input_FillScriptBlock(uint8_t* block, uint32_t blockAddress, const SMachineInput* records, uint32_t count);
/// Copies the script's changes back: controller type, buttons, system buttons and axes of each
/// record (only record 0 when `localOnly`). Returns the script's count, clamped to 16.
uint32_t Input_ReadScriptBlock(const uint8_t* block, SMachineInput* records, bool localOnly);

/// Machine frames per step: 2, 3, 4 or 8 for FFSpeed 0..3 while fast forward is active, else 1.
uint32_t Input_FramesPerStep(int32_t ffSpeed, bool fastForwardActive);
/// Rewind runs when the ring has entries and the rewind key is held, or the rewind toggle is on
/// without the fast-forward toggle.
bool Input_IsRewindActive(int32_t rewindCount, bool rewindKeyHeld, bool rewindToggle, bool fastForwardToggle);
/// While the hold-off flag is set, the buttons of `holdOffMask` held on record 0 are cleared;
/// returns whether the flag stays set (true while any of them is still held).
bool Input_ApplyHoldOff(SMachineInput& record0, uint32_t holdOffMask);

/// Notice codes of movie playback.
inline constexpr uint32_t kPlaybackNoticeNone = 0;
inline constexpr uint32_t kPlaybackNoticeAborted = 1;
inline constexpr uint32_t kPlaybackNoticePlaying = 2;
/// The notice for the player's own record 0 during playback: aborted when a button of the abort
/// mask is down, playing when any other button is down.
uint32_t Input_PlaybackNotice(uint32_t playerButtons, uint32_t abortMask);
