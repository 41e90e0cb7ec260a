// Input movies: a save state followed by one input record per machine frame. Recording appends
// records on the thread that runs the machine and the main thread writes them out in batches;
// stopping rewrites the file with the stream deflated. Playback loads the state and feeds the
// recorded input instead of the live one.
//
// Deliberate deviations:
// - The decoder reads at most kMachineInputMaxRecords players, and the extra players' nibbles
//   wrap every eight players exactly as the writer (Input_AppendMovieFrame) lays them out.
// - Starting playback reports success only when the movie's state loaded and playback runs, so
//   "-playbackexit" never waits for a movie that was refused. A movie without records (or whose
//   stream cannot be read) still plays: it finishes on its first frame.
// - A batch that cannot be written ends the recording with a log line; the file keeps every
//   record written before and still plays.
// - The final rewrite goes through a temporary file, so a failure keeps the raw movie.
#pragma once

#include "host/files/file_object.h"
#include "plugin_api/machine_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

/// Pending bytes that make the frame step write them out.
inline constexpr size_t kMovieFlushBytes = 1024;

/// The state of a movie decoder over one input stream. Absent fields keep their values.
struct SMovieDecoder
{
  const uint8_t* stream = nullptr;
  size_t size = 0;
  size_t position = 0;
  uint32_t playerCount = 0; ///< clamped to kMachineInputMaxRecords
  uint32_t mask = 0;        ///< the extra players' nibbles of the last record that had them
  SMachineInput players[kMachineInputMaxRecords] = {};
};

/// Decodes the next record. A single byte past the end reads as 0; a 16-byte field or the mask
/// that does not fit keeps its value and is not consumed. Returns false once the stream is used
/// up (after this record).
bool Movie_DecodeRecord(SMovieDecoder& decoder);

/// The current slot's movie file.
std::u16string Movie_FileName();
/// Writes the movie's head (header and state) and opens it for appending. True when recording.
bool Movie_StartRecording();
/// Appends one frame of records (thread that runs the machine).
void Movie_RecordFrame(const SMachineInput* records, uint32_t count);
/// Writes the pending bytes to the open movie file.
void Movie_FlushRecording();
/// Flushes when recording and at least kMovieFlushBytes are pending (after each frame step).
void Movie_FlushIfDue();
/// Finishes a recording: flush, close, rewrite with the stream deflated. Nothing when none runs.
void Movie_StopRecording();
/// Replaces the open movie file (null closes it).
void Movie_SetFile(std::unique_ptr<CZorvaneFile> file);
bool Movie_IsRecording();
/// Bytes waiting to be written.
size_t Movie_PendingBytes();

/// Loads the current slot's movie and starts feeding its input. True only when playback runs.
bool Movie_StartPlayback();
/// As Movie_StartPlayback for "-playmovie": with "-playbackexit" the end of the movie asks for a
/// last screenshot and the program's exit.
bool Movie_StartCommandLinePlayback();
bool Movie_IsPlaying();
/// Stops playback and drops the stream.
void Movie_StopPlayback();
/// Decodes the next frame into the playback records; at the end, playback finishes. Returns 1.
int32_t Movie_ReadFrameInput();
/// While playing: the live record 0 decides the notice (abort buttons end playback), then the
/// movie's frame replaces the records. Returns whether it replaced them.
bool Movie_ReplaceFrame(SMachineInput* records, CZorvaneMachineBase* machine, uint32_t* count);
/// A movie is played or recorded.
bool Movie_IsActive();

/// The notices about scripts that may make a movie play back differently.
void Movie_WarnScriptDeterminism();
/// The PlayRec action: starts playback with its notice.
bool Movie_PlayWithNotice();
/// The StartRec/StopRec action: stops a recording or starts one, with its notice. False only
/// when a recording should have started and did not.
bool Movie_ToggleRecording();
