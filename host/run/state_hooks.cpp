// Save-state and movie entry points as the lower layers reach them.
#include "host/run/state_hooks.h"

SStateHooks g_StateHooks;
