// Per-content configuration.
#include "host/core/content_load.h"

// Does nothing: the path is ignored and no setting changes.
void Host_ApplyContentConfig(const char16_t*)
{
}
