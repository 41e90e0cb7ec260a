// Helpers the master client's files share.
#pragma once

#include <atomic>

/// Runs queued jobs of the job pool until `flag` is clear (a job clears it when done).
void ZorMaster_WaitWhileSet(const std::atomic<bool>& flag);
