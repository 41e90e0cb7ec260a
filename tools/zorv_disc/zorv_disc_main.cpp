// zorv_disc: the disc images of the host from the command line.
//   zorv_disc info <disc>                  table of contents and disc id
//   zorv_disc rip [--no-subchannel] [--survey] <disc> <out.zorvimg>
//   zorv_disc verify <disc> <image.zorvimg>  every sector and its subchannel compared
// <disc> is anything the host mounts: a .cue, .cdi or .zorvimg file, or a drive by its device
// (/dev/srN, read directly, without the cache, its id from the first 2 MiB). Exit status 0 on success,
// 1 on a refused or failed disc, 2 on a usage error. The host's log goes to standard error.
#include "base/log.h"
#include "base/utf.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_physical.h"
#include "host/discs/disc_rip_writer.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace
{

// Serves both of the sink's yes-or-no slots, so the sink itself filters nothing out.
bool LogOn()
{
  return true;
}

// Standard error keeps the log apart from the results, which go to standard output. No newline is
// added to the text.
void LogWrite(int32_t, const char* text)
{
  std::fputs(text, stderr);
}

// Static, because the log is handed its address and holds it until main takes the sink away.
const SLogSink kSink = {LogOn, LogOn, LogWrite};

// Returns the usage exit status, so callers can return the call itself.
int Usage()
{
  std::fputs("usage: zorv_disc info <disc>\n"
             "       zorv_disc rip [--no-subchannel] [--survey] <disc> <out.zorvimg>\n"
             "       zorv_disc verify <disc> <image.zorvimg>\n",
             stderr);
  return 2;
}

// A device path names a drive when the drive list holds it.
std::shared_ptr<CZorvaneCDImageBase> OpenDrive(const std::u16string& path, uint64_t& id)
{
  for (const SDriveEntry& drive : Disc_EnumerateDrives())
  {
    if (drive.devicePath != path)
      continue;
    auto image = std::make_shared<CZorvaneCDImagePhysical>(path);
    // Null here looks the same to Open as a path that is no drive, so Open goes on to try it as an
    // image file.
    if (!image->IsGood())
      return nullptr;
    int64_t total = 0;
    // A drive whose id cannot be computed still opens, with id 0.
    if (!Disc_ComputeId(id, total, Disc_ReadTrackFromDrive, image.get(), image->Sessions(), image->Tracks(),
                        kDiscIdLimitDrive))
      id = 0;
    return image;
  }
  return nullptr;
}

// Tries the path as a drive first, then as an image file. On failure it has already printed the
// message, so callers only return their status.
std::shared_ptr<CZorvaneCDImageBase> Open(const char* path, uint64_t& id)
{
  std::u16string wide;
  std::shared_ptr<CZorvaneCDImageBase> image;
  if (Utf_Utf8ToUtf16(path, wide) && (image = OpenDrive(wide, id)) != nullptr)
    return image;
  // The conversion is asked again because the test above fails both for a bad path and for one
  // that is not a drive; a path that does not convert goes straight to the message.
  if (!Utf_Utf8ToUtf16(path, wide) || !Disc_OpenImage(image, &id, wide.c_str()))
  {
    std::fprintf(stderr, "zorv_disc: %s does not open as a disc\n", path);
    return nullptr;
  }
  image->AllocSectorBuffer();
  return image;
}

// Takes the getter as a member pointer, so session lead-outs and track starts share one
// conversion. The index i counts from zero.
uint32_t Lba(void (CZorvaneCDImageBase::*get)(int*, int*, int*, uint32_t), CZorvaneCDImageBase& image, uint32_t i)
{
  int m = 0, s = 0, f = 0;
  (image.*get)(&m, &s, &f, i);
  return Cd_MsfToLba(static_cast<uint32_t>(m), static_cast<uint32_t>(s), static_cast<uint32_t>(f));
}

// The sectors a disc holds: up to its largest lead-out.
uint32_t SectorCount(CZorvaneCDImageBase& image)
{
  // Stays 0 for a disc without sessions, and Verify then compares no sectors.
  uint32_t count = 0;
  for (uint32_t s = 0; s < image.GetSessionCount(); ++s)
    count = std::max(count, Lba(&CZorvaneCDImageBase::GetSessionLeadOutMSF, image, s));
  return count;
}

int Info(const char* path)
{
  uint64_t id = 0;
  std::shared_ptr<CZorvaneCDImageBase> image = Open(path, id);
  if (!image)
    return 1;
  std::printf("disc id %016" PRIX64 "\n", id);
  for (uint32_t s = 0; s < image->GetSessionCount(); ++s)
  {
    int first = 0, last = 0;
    image->GetSessionTracks(&first, &last, s);
    // Sessions are indexed from zero but printed from one, as are the tracks below.
    std::printf("session %u: tracks %d-%d, lead-out %u\n", s + 1, first, last,
                Lba(&CZorvaneCDImageBase::GetSessionLeadOutMSF, *image, s));
  }
  for (uint32_t t = 0; t < image->GetTrackCount(); ++t)
    std::printf("track %2u: start %6u, %u-byte sectors, session %u\n", t + 1,
                Lba(&CZorvaneCDImageBase::GetTrackStartMSF, *image, t), image->GetTrackSectorSize(t),
                image->GetTrackSession(t) + 1);
  return 0;
}

int Rip(int argc, char** argv)
{
  SDiscRipOptions options;
  // Skips the program name and the command word.
  int at = 2;
  // Options must come before the paths, and a path that begins with '-' is taken for an option.
  for (; at < argc && argv[at][0] == '-'; ++at)
  {
    if (std::strcmp(argv[at], "--no-subchannel") == 0)
      options.keepSubchannel = false;
    else if (std::strcmp(argv[at], "--survey") == 0)
      options.compPrePass = true;
    else
      return Usage();
  }
  // Exactly the disc and the output must remain: "rip --survey a.cue b.zorvimg" has argc 5 and
  // stops at 3, leaving 2.
  if (argc - at != 2)
    return Usage();
  uint64_t id = 0;
  std::shared_ptr<CZorvaneCDImageBase> image = Open(argv[at], id);
  std::u16string out;
  if (!image || !Utf_Utf8ToUtf16(argv[at + 1], out))
    return 1;
  SDiscRipProgress progress;
  // The writer requires a stop flag; nothing here sets it, so a rip runs until the writer returns.
  std::atomic<bool> stop{false};
  switch (DiscRip_WriteImage(*image, id, out, options, progress, stop))
  {
  case EDiscRipResult::kDone:
    std::printf("wrote %s: %" PRIu64 " sectors, disc id %016" PRIX64 "\n", argv[at + 1], progress.total.load(), id);
    return 0;
  case EDiscRipResult::kExists:
    std::fprintf(stderr, "zorv_disc: %s exists; it was left as it is\n", argv[at + 1]);
    return 1;
  // Takes in all results other than done and exists.
  default:
    std::fprintf(stderr, "zorv_disc: %s could not be written\n", argv[at + 1]);
    return 1;
  }
}

int Verify(const char* sourcePath, const char* imagePath)
{
  uint64_t sourceId = 0, imageId = 0;
  // Both are opened before either is checked, so two bad paths give two messages in one run.
  std::shared_ptr<CZorvaneCDImageBase> source = Open(sourcePath, sourceId);
  std::shared_ptr<CZorvaneCDImageBase> image = Open(imagePath, imageId);
  if (!source || !image)
    return 1;
  int wrong = 0;
  // Only the counts are compared here; track starts and sector sizes are not.
  if (source->GetTrackCount() != image->GetTrackCount() || source->GetSessionCount() != image->GetSessionCount())
  {
    std::fprintf(stderr, "zorv_disc: the tables of contents differ\n");
    return 1;
  }
  const uint32_t count = SectorCount(*source);
  // Gives up after ten differing sectors, so a wholly different disc does not flood the output.
  // The lead-out address itself is not read.
  for (uint32_t x = 0; x < count && wrong < 10; ++x)
  {
    // Both images must be moved to the same sector before their data is fetched.
    source->Seek(x);
    image->Seek(x);
    const bool main = std::memcmp(source->GetSectorData(), image->GetSectorData(), kCdMainBytes) == 0;
    const uint8_t* a = source->GetSubchannelData();
    const uint8_t* b = image->GetSubchannelData();
    // Null means no subchannel: two nulls count as equal, one null as a difference, and the bytes
    // are compared only when both are there.
    const bool sub = (a == nullptr) == (b == nullptr) && (a == nullptr || std::memcmp(a, b, kCdSubBytes) == 0);
    if (!main || !sub)
    {
      // A sector that differs in both parts is reported as main channel only.
      std::fprintf(stderr, "zorv_disc: sector %u differs (%s)\n", x, main ? "subchannel" : "main channel");
      ++wrong;
    }
  }
  // Checked even after sector differences; a mismatch alone is enough to fail the run.
  if (sourceId != imageId)
  {
    std::fprintf(stderr, "zorv_disc: disc ids differ: %016" PRIX64 " and %016" PRIX64 "\n", sourceId, imageId);
    ++wrong;
  }
  if (wrong != 0)
    return 1;
  std::printf("%u sectors equal\n", count);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  // Set before any command runs, so messages from opening a disc are already caught.
  Log_SetSink(&kSink);
  int status = 2;
  // Without arguments the command is empty, matches nothing and ends in the usage text.
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "info" && argc == 3)
    status = Info(argv[2]);
  else if (command == "rip")
    status = Rip(argc, argv);
  else if (command == "verify" && argc == 4)
    status = Verify(argv[2], argv[3]);
  else
    status = Usage();
  // The commands return their status instead of exiting, so this is reached on failure too.
  Log_SetSink(nullptr);
  return status;
}
