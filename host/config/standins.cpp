// Stand-ins for parts of the host that later subsystems provide; each is replaced by its own.
#include "plugin_api/handles.h"

/// The binding tables offer a new controller to the emulated devices; none exist yet, so no
/// device takes it.
bool Bind_AutoAssignController(const SGuid&)
{
  return false;
}
