// The master login's shared tables, generated at build time by tools/gen_master_tables.py (the
// test master service and the test oracle derive the same values from the same script).
#pragma once

#include <cstdint>

/// Row (user-name hash >> 27) & 63; words 0-5 mask the user-name hash, the machine hash and the
/// four credential words.
extern const uint64_t kMasterMaskTable[64][128];
/// 16 bytes at offset (user-name hash & 0xFFF) are the credential's IV.
extern const uint8_t kMasterIvTable[4111];
/// 2048 bytes at offset (16-bit name hash & 0x3FFF) season the password digest's salt.
extern const uint8_t kMasterPepperTable[18431];
