// Movie playback: loading the movie's state, feeding its frames, the notices.
#include "host/states/movie.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/plugins/host_state.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_present.h"
#include "host/run/host_runner.h"
#include "host/run/input_gather.h"
#include "host/run/run_script_vm.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Feeds a recorded input stream to the machine in place of live input. Starting reads the slot
// file, hands the stream to a shared decoder and sets the playing flag last; from then on each
// replaced frame decodes one record and copies the decoder's players over the live ones. Playback
// ends when the stream runs out, when the player aborts or when it is stopped. The decoder points
// into the stream vector, so the two must be changed together and under the machine lock.
constexpr int32_t kPlaybackNoticeFinished = 3;
constexpr uint32_t kScriptNotDeterministic = 0x1;
constexpr uint32_t kScriptWantsMovieWarning = 0x4;

// Playback runs on the thread that runs the machine once started on the main thread; the flag is
// atomic, the rest is only touched while the flag is off or by that thread.
struct SPlayback
{
  std::atomic<bool> playing{false};
  std::atomic<bool> exitAtEnd{false};
  std::vector<uint8_t> stream;
  SMovieDecoder decoder;
};

SPlayback& Playback()
{
  static SPlayback s_playback;
  return s_playback;
}

std::u16string Wide(const char* text)
{
  std::u16string out;
  Utf_Utf8ToUtf16(text, out);
  return out;
}

void ShowVersionNotice(const char* movieVersion)
{
  // The c_str() pointers belong to temporaries that live until this statement ends, so the text
  // has to be formatted within it.
  const std::u16string text = Fmt_StringW(u"%ls\n%ls %ls\n%ls %ls", State_Text(u"STR_RECORD_VER_WARN0").c_str(),
                                          State_Text(u"STR_RECORD_VER_WARN1").c_str(),
                                          Wide(g_Host.versionText).c_str(),
                                          State_Text(u"STR_RECORD_VER_WARN2").c_str(), Wide(movieVersion).c_str());
  State_Notify(text);
}

void WarnInYellow(const char16_t* key)
{
  State_Notify(Fmt_StringW(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*", State_Text(key).c_str()));
}


// The runner's thread reads the stream inside a frame, under the machine lock.
std::unique_lock<CRankedRecursiveMutex> LockMachine()
{
  // Without a runner the returned lock owns no mutex, and callers go on unlocked.
  CZorvaneEmuRunner* runner = Host_GetRunner();
  return runner != nullptr ? std::unique_lock(runner->MachineLock()) : std::unique_lock<CRankedRecursiveMutex>();
}

void FinishPlayback()
{
  // Stream and decoder are left alone here, because Movie_ReplaceFrame still copies the last
  // record's players after this returns.
  SPlayback& p = Playback();
  p.playing.store(false);
  Host_SetPlaybackNotice(kPlaybackNoticeFinished);
  if (p.exitAtEnd.exchange(false))
    Host_RequestScreenshot(true);
}
} // namespace

void Movie_WarnScriptDeterminism()
{
  uint64_t flags = 0;
  if (!State_FrontEndExists() || !Run_GetScriptFlags(flags))
    return;
  // The bits are tested separately, so flags of 0x5 show both warnings and 0x4 only the second.
  if (flags & kScriptNotDeterministic)
    WarnInYellow(u"STR_DETERMINISM_WARNING");
  if (flags & kScriptWantsMovieWarning)
    WarnInYellow(u"STR_MOVIE_WARNING");
}

bool Movie_StartPlayback()
{
  SPlayback& p = Playback();
  if (!File_Exists(Movie_FileName()))
    return false;
  Movie_WarnScriptDeterminism();
  // Comes after the file check, so a missing movie leaves a running playback alone. A movie that
  // exists but fails to load has already ended it.
  Movie_StopPlayback();
  std::vector<uint8_t> stream;
  char version[16] = {};
  // A movie whose recording ended before its first batch has no records: its state loaded, and
  // it plays no frame, finishing at once.
  if (!State_ReadSlotFile(&stream, version))
    return false;
  // A version mismatch only brings up a notice; playback goes on.
  if (std::strncmp(version, g_Host.versionText, sizeof(version)) != 0 && State_FrontEndExists())
    ShowVersionNotice(version);
  auto lock = LockMachine();
  p.stream = std::move(stream);
  p.decoder = SMovieDecoder{};
  // Taken after the move, since the pointer must refer to the vector that stays alive during
  // playback.
  p.decoder.stream = p.stream.data();
  p.decoder.size = p.stream.size();
  // Records leave out unchanged fields, so the players need a neutral starting state for the first
  // record to build on.
  for (SMachineInput& record : p.decoder.players)
    EmuRunner_ResetInput(record);
  p.playing.store(true);
  return true;
}

bool Movie_StartCommandLinePlayback()
{
  SPlayback& p = Playback();
  p.exitAtEnd.store(false);
  if (!Movie_StartPlayback())
    return false;
  // Set only now because Movie_StartPlayback stops any earlier playback, which clears this flag.
  p.exitAtEnd.store(g_CmdLine.exitAfterPlayback);
  return true;
}

bool Movie_IsPlaying()
{
  return Playback().playing.load();
}

void Movie_StopPlayback()
{
  SPlayback& p = Playback();
  auto lock = LockMachine();
  p.playing.store(false);
  p.exitAtEnd.store(false);
  p.decoder = SMovieDecoder{};
  p.stream.clear();
}

int32_t Movie_ReadFrameInput()
{
  SPlayback& p = Playback();
  if (!p.playing.load())
    return 1;
  // False means the stream is used up after this record, which still counts. With the two bytes 04
  // 01, the first button byte becomes 1, the position reaches 2 of 2 and playback finishes with
  // that frame delivered.
  if (!Movie_DecodeRecord(p.decoder))
    FinishPlayback();
  return 1;
}

bool Movie_ReplaceFrame(SMachineInput* records, CZorvaneMachineBase* machine, uint32_t* count)
{
  SPlayback& p = Playback();
  if (!p.playing.load())
    return false;
  const uint32_t abortMask = machine != nullptr ? machine->GetPlaybackAbortMask() : 0;
  // The live buttons must be read before the copy below overwrites them.
  const uint32_t notice = Input_PlaybackNotice(records[0].buttons, abortMask);
  Movie_ReadFrameInput();
  // Copies the full player array whatever the count is, so the caller's buffer needs room for
  // kMachineInputMaxRecords records.
  std::memcpy(records, p.decoder.players, sizeof(p.decoder.players));
  *count = p.decoder.playerCount;
  if (notice == kPlaybackNoticeAborted)
  {
    // The frame already decoded is still handed over; live input returns with the next one.
    p.playing.store(false);
    p.exitAtEnd.store(false);
  }
  if (notice != kPlaybackNoticeNone)
    Host_SetPlaybackNotice(int32_t(notice));
  return true;
}

bool Movie_IsActive()
{
  return Movie_IsPlaying() || Movie_IsRecording();
}

bool Movie_PlayWithNotice()
{
  if (!Movie_StartPlayback())
    return false;
  if (State_FrontEndExists())
    State_Notify(State_TextWithNumber(u"STR_PLAYRECORD_NOTIFY", State_CurrentSlot()));
  return true;
}
