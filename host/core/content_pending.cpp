// Capture and restore of running content around changes that tear the machine down.
#include "host/core/content_load.h"

void Host_CapturePendingContent(bool)
{
}

void Host_ApplyPendingContent()
{
}
