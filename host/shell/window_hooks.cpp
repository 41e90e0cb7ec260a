// The layers above the window shell, as its procedure reaches them.
#include "host/shell/window_hooks.h"

SWindowHooks g_WindowHooks;
