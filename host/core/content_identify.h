// The id and size of a content file without loading it: a machine image by the machine, a disc
// description or disc image by its tables, a cart by the hash of its image.
#pragma once

#include <cstdint>

/// True with `id` and `size` when `path` is content the machine or the host can identify. A cart of
/// 64 MiB or more is not read for this (loading reads larger ones).
bool Host_IdentifyContent(const char16_t* path, uint64_t* id, uint64_t* size);
