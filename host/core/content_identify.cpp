// Identifying content for the menu's information panel (on the menu worker).
#include "host/core/content_identify.h"

#include "host/content/content_mount.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_zorvimg.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/host_util.h"
#include "host/plugins/plugin_choice.h"
#include "plugin_api/machine_api.h"

#include <string>
#include <vector>

namespace
{
// Cart images this large are not hashed for the panel; a load still takes them.
constexpr uint64_t kCartInfoLimit = 0x3FFFFFF;

// Tries the path as a disc description first and probes it as a disc image only when parsing
// fails.
bool IdentifyDisc(const std::u16string& path, uint64_t& id, uint64_t& size)
{
  SCdImageDesc desc;
  if (!Disc_ParseDescription(desc, path))
  {
    // The description is freed on both paths, after a failed parse too.
    Disc_FreeImageDesc(desc);
    return Disc_ProbeZorvImg(id, size, path);
  }
  bool ok = false;
  if (!desc.sessions.empty() && !desc.tracks.empty() && !desc.dataFiles.empty())
  {
    int64_t total = 0;
    // The track reader works from `desc`, so it must not be freed until the id is computed.
    ok = Disc_ComputeId(id, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage);
    size = total > 0 ? uint64_t(total) : 0;
  }
  Disc_FreeImageDesc(desc);
  return ok;
}
} // namespace

bool Host_IdentifyContent(const char16_t* path, uint64_t* id, uint64_t* size)
{
  if (path == nullptr || id == nullptr || size == nullptr)
    return false;
  const std::u16string file(path);
  const std::u16string extension = file.substr(File_FindExtension(file));
  const SMachineApi* machine = Host_GetMachineApi();
  // A matching extension settles the kind: if the machine cannot identify the image, the result is
  // false and the file is not tried as a disc or cart.
  if (machine != nullptr && machine->MachineApi_IsImageExtension != nullptr &&
      machine->MachineApi_IsImageExtension(extension.c_str()))
    return machine->MachineApi_IdentifyImage != nullptr && machine->MachineApi_IdentifyImage(id, size, path);
  if (machine != nullptr && machine->MachineApi_IsDiscExtension != nullptr &&
      machine->MachineApi_IsDiscExtension(extension.c_str()))
    return IdentifyDisc(file, *id, *size);
  // Checked before the image is read. The limit is 67,108,863 bytes, so a file of exactly 64 MiB
  // is already refused.
  if (File_GetSize(file) > kCartInfoLimit)
    return false;
  std::vector<uint8_t> image;
  if (!Cart_LoadImage(image, path))
    return false;
  *id = Host_HashFNV1a64(image.data(), image.size());
  *size = image.size();
  return true;
}
