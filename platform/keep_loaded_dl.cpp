// Dl_KeepWhatLoads over dl_iterate_phdr and dlopen's RTLD_NOLOAD | RTLD_NODELETE, which turns an
// object already in the process into one that stays.
#include "platform/keep_loaded.h"

#include <dlfcn.h>
#include <link.h>
#include <set>
#include <string>

namespace
{
int AddObject(dl_phdr_info* info, size_t, void* data)
{
  if (info->dlpi_name && info->dlpi_name[0] != '\0')
    static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
  return 0;
}

std::set<std::string> LoadedObjects()
{
  std::set<std::string> names;
  dl_iterate_phdr(AddObject, &names);
  return names;
}
} // namespace

void Dl_KeepWhatLoads(const std::function<void()>& load)
{
  const std::set<std::string> before = LoadedObjects();
  load();
  for (const std::string& name : LoadedObjects())
  {
    // The handle is a reference of its own that is never given back: the object stays either way.
    if (!before.contains(name))
      dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
