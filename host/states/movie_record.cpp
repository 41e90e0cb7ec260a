// Movie recording: the head written as a slot file, records batched in memory and appended to
// the open file, the deflated rewrite at the end.
#include "host/states/movie.h"

#include "base/lock_rank.h"
#include "base/log.h"
#include "host/media/zlib_codec.h"
#include "host/run/input_gather.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Records input by first writing a slot file with the machine state, then collecting each frame's
// records in a shared buffer that is written out in batches. Stopping writes the last batch,
// closes the file and rewrites it with the input stream deflated. The buffer and the file are
// guarded by one lock, while the recording flag and the pending count are atomic so they can be
// polled without it.
constexpr int kMovieDeflateLevel = 1;
constexpr size_t kDeflateSlack = 256;

struct SRecording
{
  CRankedMutex lock{ELockRank::MovieRecording};
  std::atomic<bool> recording{false};
  std::atomic<size_t> pendingCount{0};
  std::vector<uint8_t> pending;       // under the lock
  std::unique_ptr<CZorvaneFile> file; // under the lock
  std::u16string path;                // main thread
};

SRecording& Recording()
{
  static SRecording s_recording;
  return s_recording;
}

// Writes what is pending; false when the file took fewer bytes. Caller holds the lock.
bool WritePendingLocked(SRecording& r)
{
  if (r.pending.empty())
    return true;
  // Pending bytes without an open file count as a failure, and so does a failed flush.
  const bool ok = r.file != nullptr && r.file->Write(r.pending.data(), r.pending.size()) == r.pending.size() &&
                  r.file->Flush();
  // Cleared even after a failure, so a lost batch is not tried again; the caller learns of it from
  // the result.
  r.pending.clear();
  r.pendingCount.store(0);
  return ok;
}

// The finished file: header with the trailing sizes, the main block, the stream deflated when
// that makes it smaller. Nothing is rewritten when the file does not hold its own main block.
void RewriteDeflated(const std::u16string& path)
{
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (!File_ReadAll(bytes, size, path, kStateSlotFileMaxBytes) || bytes.size() < kStateHeaderBytes)
    return;
  SSaveStateHeader header;
  std::memcpy(&header, bytes.data(), kStateHeaderBytes);
  // Everything behind the header and the stored main block is the raw input stream.
  const size_t head = size_t(kStateHeaderBytes) + header.mainStoredSize;
  if (bytes.size() < head)
    return;
  const size_t length = bytes.size() - head;
  std::vector<uint8_t> packed(length + kDeflateSlack);
  const int64_t packedSize =
      Zlib_Deflate(packed.data(), bytes.data() + head, length, kMovieDeflateLevel, kZlibWindowBits, packed.size());
  // Deflated data is used only when it saves space. A stream of 1000 bytes packed to 300 gets raw
  // size 1000 and stored size 300; if it packs to 1000 or more, both sizes are 1000 and the bytes
  // stay as they are. An empty stream ends with both sizes 0.
  const bool smaller = packedSize > 0 && uint64_t(packedSize) < length;
  header.trailingRawSize = uint32_t(length);
  header.trailingStoredSize = smaller ? uint32_t(packedSize) : uint32_t(length);
  std::memcpy(bytes.data(), &header, kStateHeaderBytes);
  if (smaller)
  {
    // The raw stream is cut off before the packed one goes in behind the main block.
    bytes.resize(head);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + packedSize);
  }
  if (File_WriteAll(bytes.data(), bytes.size(), path) != bytes.size())
    Log_PrintfW(2, u"Movie %ls was not finished; it keeps its raw input stream.\n", path.c_str());
}
} // namespace

std::u16string Movie_FileName()
{
  return State_SlotPath(u"recording", u"zorvmovie", State_CurrentSlot());
}

void Movie_SetFile(std::unique_ptr<CZorvaneFile> file)
{
  SRecording& r = Recording();
  // The lock keeps the file from being swapped while a batch is being written.
  std::lock_guard lock(r.lock);
  if (r.file != nullptr)
    r.file->Close();
  r.file = std::move(file);
}

bool Movie_StartRecording()
{
  SRecording& r = Recording();
  if (r.recording.load())
    return false;
  Movie_WarnScriptDeterminism();
  // Creates the file with its header and state, so it must succeed before the file is opened below
  // for the input.
  if (!State_WriteSlotFile(true))
    return false;
  const std::u16string path = Movie_FileName();
  auto file = std::make_unique<CZorvaneFile>();
  if (!file->Open(path, CZorvaneFile::kModeReadWrite))
  {
    Movie_SetFile(nullptr);
    return false;
  }
  Movie_SetFile(std::move(file));
  {
    std::lock_guard lock(r.lock);
    // Drops bytes left from an earlier recording, which would otherwise lead this movie's stream.
    r.pending.clear();
    r.pendingCount.store(0);
  }
  // Kept so that stopping rewrites the file that was started, even if the current slot has changed
  // since.
  r.path = path;
  // Set last, because from here on Movie_RecordFrame accepts frames.
  r.recording.store(true);
  return true;
}

void Movie_RecordFrame(const SMachineInput* records, uint32_t count)
{
  SRecording& r = Recording();
  if (!r.recording.load())
    return;
  std::lock_guard lock(r.lock);
  Input_AppendMovieFrame(records, count, r.pending);
  // Updated under the lock after each append, which lets Movie_FlushIfDue check the amount without
  // waiting for it.
  r.pendingCount.store(r.pending.size());
}

void Movie_FlushRecording()
{
  SRecording& r = Recording();
  if (r.pendingCount.load() == 0)
    return;
  bool ok = false;
  {
    std::lock_guard lock(r.lock);
    ok = WritePendingLocked(r);
    // A file that failed is closed at once, so what reached it earlier stays as the movie.
    if (!ok && r.file != nullptr)
    {
      r.file->Close();
      r.file.reset();
    }
  }
  // The exchange also turns a later Movie_StopRecording into a no-op, so this file is not
  // rewritten and keeps its raw stream.
  if (!ok && r.recording.exchange(false))
    Log_PrintfW(2, u"Movie %ls: input could not be written; the recording stops here.\n", r.path.c_str());
}

void Movie_FlushIfDue()
{
  // With 1023 bytes pending nothing is written yet; at 1024 the batch goes out.
  if (Recording().recording.load() && Recording().pendingCount.load() >= kMovieFlushBytes)
    Movie_FlushRecording();
}

void Movie_StopRecording()
{
  SRecording& r = Recording();
  // Off first, so no frame is appended behind the last batch.
  if (!r.recording.exchange(false))
    return;
  bool ok = false;
  {
    std::lock_guard lock(r.lock);
    ok = WritePendingLocked(r);
    // Closed before RewriteDeflated, which reads and replaces the same file by its path.
    if (r.file != nullptr)
      r.file->Close();
    r.file.reset();
  }
  if (ok)
    RewriteDeflated(r.path);
  else
    Log_PrintfW(2, u"Movie %ls: the last input could not be written.\n", r.path.c_str());
}

bool Movie_IsRecording()
{
  return Recording().recording.load();
}

size_t Movie_PendingBytes()
{
  return Recording().pendingCount.load();
}

bool Movie_ToggleRecording()
{
  if (Movie_IsRecording())
  {
    // Stopping counts as success here even if the last batch failed, which is only logged.
    Movie_StopRecording();
    if (State_FrontEndExists())
      State_Notify(State_TextWithNumber(u"STR_STOPRECORD_NOTIFY", State_CurrentSlot()));
    return true;
  }
  if (!Movie_StartRecording())
    return false;
  if (State_FrontEndExists())
    State_Notify(State_TextWithNumber(u"STR_STARTRECORD_NOTIFY", State_CurrentSlot()));
  return true;
}
