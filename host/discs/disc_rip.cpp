// The rip session: one rip thread, its progress and its dialog.
//
// Differences from a rip that writes at its final name, kept on purpose:
// - The writer works under "<out>.part" and moves the file into place only when it is complete
//   (see disc_rip_writer.cpp); a failed write ends the rip with STR_CREATE_WRITEFAIL and the path.
// - The thread ends when the writer returns, so stopping a finished rip waits for nothing.
#include "host/discs/disc_rip.h"

#include "base/format.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/discs/disc_generic.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_physical.h"
#include "host/discs/disc_rip_writer.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <atomic>
#include <thread>

// Runs one disc rip at a time on a background thread and reports it through the hooks.
// DiscRip_FromDrive and DiscRip_FromImage open a source, compute its id and choose an output name,
// then hand all three to DiscRip_Start, which fills the shared state and launches the thread.
// While it runs, DiscRip_FormatProgress reads the counters and DiscRip_PollDialog waits for
// completion or a cancel, then joins the thread, shows the outcome and releases the state.
SDiscRipHooks g_DiscRipHooks;

namespace
{

// The plain fields are set before the thread starts and must not change until it is joined, since
// the writer holds references to them. Only the atomics are shared while it runs.
struct SRipState
{
  std::shared_ptr<CZorvaneCDImageBase> source;
  std::u16string outputPath;
  uint64_t id = 0;
  SDiscRipOptions options;
  SDiscRipProgress progress;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  EDiscRipResult result = EDiscRipResult::kWriteFailed; // written by the thread before done
  std::thread thread;
};
SRipState s_rip;

std::u16string Text(const char16_t* key)
{
  return g_DiscRipHooks.text != nullptr ? g_DiscRipHooks.text(key) : std::u16string(key);
}

void Notify(const std::u16string& text)
{
  if (g_DiscRipHooks.notify != nullptr)
    g_DiscRipHooks.notify(text);
}

void NotifyWithPath(const char16_t* key, const std::u16string& path)
{
  Notify(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*", Text(key).c_str(), path.c_str()));
}

// Blocks until the writer returns. The join also leaves the thread object empty, which matters
// because assigning to or destroying a joinable std::thread terminates the program.
void StopThread()
{
  s_rip.stop.store(true, std::memory_order_release);
  if (s_rip.thread.joinable())
    s_rip.thread.join();
}

void RipThread()
{
  s_rip.result = DiscRip_WriteImage(*s_rip.source, s_rip.id, s_rip.outputPath, s_rip.options, s_rip.progress, s_rip.stop);
  // The release store pairs with the acquire load in DiscRip_PollDialog, so whoever sees done as
  // true also sees the result written above.
  s_rip.done.store(true, std::memory_order_release);
}

bool IsMachineDiscExtension(const std::u16string& extension)
{
  return g_DiscRipHooks.isDiscExtension == nullptr || g_DiscRipHooks.isDiscExtension(extension.c_str());
}

} // namespace

void DiscRip_Start(std::shared_ptr<CZorvaneCDImageBase> image, uint64_t id, const std::u16string& outputPath)
{
  // Checked before StopThread, so a refused request leaves a rip already in progress alone.
  if (File_Exists(outputPath))
  {
    Notify(Fmt_StringW(u"%ls %ls", Text(u"STR_CREATE_EXISTS").c_str(), outputPath.c_str()));
    return;
  }
  // Cancels and joins an earlier rip before its source, path and options are overwritten.
  StopThread();
  NotifyWithPath(u"STR_CREATE_STATUS", outputPath);
  s_rip.progress.processed.store(0);
  s_rip.progress.total.store(0);
  s_rip.outputPath = outputPath;
  s_rip.done.store(false);
  // StopThread has just set this flag; left set, it would tell the new rip to stop at once.
  s_rip.stop.store(false);
  s_rip.source = std::move(image);
  s_rip.id = id;
  s_rip.options.keepSubchannel = g_Settings.DevMode.PreserveSubChannel != 0;
  s_rip.options.compPrePass = g_Settings.DevMode.CompPrePass == 1;
  s_rip.thread = std::thread(RipThread);
  if (g_DiscRipHooks.openDialog != nullptr)
    g_DiscRipHooks.openDialog();
}

int DiscRip_FromDrive(int32_t index)
{
  const std::vector<SDriveEntry>& drives = Disc_EnumerateDrives();
  if (index < 0 || static_cast<size_t>(index) >= drives.size())
    return 1;
  auto drive = std::make_shared<CZorvaneCDImagePhysical>(drives[static_cast<size_t>(index)].devicePath);
  if (!drive->IsGood())
  {
    Notify(Fmt_StringW(u"%ls", Text(u"STR_CREATE_FAILED_MOUNT").c_str()));
    return 1;
  }
  uint64_t id = 0;
  int64_t total = 0;
  // The id is computed before the thread exists, so the two never move the drive's position
  // against each other. A disc without an id is still ripped, with id 0 and sixteen zeros in its
  // name.
  if (!Disc_ComputeId(id, total, Disc_ReadTrackFromDrive, drive.get(), drive->Sessions(), drive->Tracks(),
                      kDiscIdLimitDrive))
    id = 0;
  const std::u16string name = Fmt_StringW(u"phys_disc_%016llX.zorvimg", static_cast<unsigned long long>(id));
  DiscRip_Start(drive, id, g_DiscRipHooks.userDataPath != nullptr ? g_DiscRipHooks.userDataPath(name) : name);
  return 1;
}

int DiscRip_FromImage(const std::u16string& path)
{
  const std::u16string extension = path.substr(File_FindExtension(path));
  SCdImageDesc desc;
  // The tests run left to right, so the file is parsed only once its extension has been accepted.
  const bool reads = IsMachineDiscExtension(extension) &&
                     (Utf_CompareNoCaseAscii(extension, u".cdi") == 0 || Utf_CompareNoCaseAscii(extension, u".cue") == 0) &&
                     Disc_ParseDescription(desc, path);
  if (!reads)
  {
    Notify(Fmt_StringW(u"%ls", Text(u"STR_CREATE_FAILED_MOUNT").c_str()));
    return 1;
  }
  uint64_t id = 0;
  int64_t total = 0;
  if (!desc.sessions.empty() && !desc.tracks.empty() && !desc.dataFiles.empty() &&
      !Disc_ComputeId(id, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage))
    id = 0;
  // The output lands beside the source: game.cue becomes game.zorvimg. The description is freed
  // only after the image has been built from it.
  DiscRip_Start(std::make_shared<CZorvaneCDImageGeneric>(desc), id, File_StripExtension(path) + u".zorvimg");
  Disc_FreeImageDesc(desc);
  return 1;
}

void DiscRip_FormatProgress(char16_t out[4096])
{
  const uint64_t total = s_rip.progress.total.load(std::memory_order_acquire);
  const uint64_t processed = s_rip.progress.processed.load(std::memory_order_acquire);
  // The total is 0 from the start of a rip until the writer sets it, hence the guard against
  // dividing by zero. 50 of 200 shows as 25.00%.
  const double percent = total == 0 ? 0.0 : static_cast<double>(processed) / static_cast<double>(total) * 100.0;
  Fmt_FormatW(out, 4096,
              u"%ls\n***(color=[1.0,1.0,0.0])*%ls***(color=default)*\n***(color=[0.0,1.0,0.0])*%.02f%%***(color=default)*",
              Text(u"STR_CREATE_STATUS").c_str(), File_GetFileName(s_rip.outputPath).c_str(), percent);
}

// Returns 0 while the rip goes on and 1 once it has been wound up. The result is read only when
// done was seen, as it otherwise still holds an earlier value.
int DiscRip_PollDialog(uint32_t inputBits)
{
  const bool done = s_rip.done.load(std::memory_order_acquire);
  if ((inputBits & kDiscRipCancelBits) == 0 && !done)
    return 0;
  StopThread();
  if (done && s_rip.result == EDiscRipResult::kDone)
    NotifyWithPath(u"STR_CREATE_DONE", s_rip.outputPath);
  else if (done && s_rip.result == EDiscRipResult::kWriteFailed)
    Notify(Fmt_StringW(u"%ls %ls", Text(u"STR_CREATE_WRITEFAIL").c_str(), s_rip.outputPath.c_str()));
  else if (done && s_rip.result == EDiscRipResult::kExists)
    Notify(Fmt_StringW(u"%ls %ls", Text(u"STR_CREATE_EXISTS").c_str(), s_rip.outputPath.c_str()));
  else
    Notify(Fmt_StringW(u"%ls", Text(u"STR_CREATE_ABORT").c_str())); // the writer removed the partial file
  // Cleared so that a later poll does not report the same rip again.
  s_rip.done.store(false);
  Disc_ReleaseRipState();
  if (g_DiscRipHooks.closeDialog != nullptr)
    g_DiscRipHooks.closeDialog();
  return 1;
}

// A rip that has finished writing still counts as running until its thread is joined by a poll, a
// release or a new start.
bool DiscRip_IsRunning()
{
  return s_rip.thread.joinable();
}

void Disc_ReleaseRipState()
{
  // Must come first: the thread works on the source and the path that are dropped next.
  StopThread();
  s_rip.source.reset();
  s_rip.outputPath.clear();
}
