// "-singleinst": the first instance receives content paths from later ones; a later instance
// hands over its content path and stops. The platform layer carries the bytes; this file frames
// them, bounds them and delivers them to the main window as a copy-data message (tag 1690) on the
// main thread.
#pragma once

#include "host/shell/window_hooks.h"
#include "platform/message.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Copy-data tag of a content path from a second instance.
inline constexpr uint64_t kSingleInstanceTag = 1690;
/// Largest framed message: tag (8) + byte count (4) + 4095 UTF-16 units and their terminator.
inline constexpr size_t kSingleInstanceMaxMessage = 12 + (4095 + 1) * 2;

/// With "-singleinst": claims the instance. First instance: true (start-up goes on). Otherwise the
/// content path (when not empty) is sent to the first one; false (stop without a message).
bool SingleInstance_Claim(const std::u16string& contentPath);
/// True when this process stopped because another instance runs.
bool SingleInstance_HandedOff();
/// Stops receiving and releases the instance (shut-down).
void SingleInstance_Release();

/// Frames a hand-off: tag, byte count, the UTF-16 path with its terminator (little-endian).
std::string SingleInstance_Frame(const std::u16string& contentPath);
/// Checks a received frame (the bound, the count against the size, the tag) and copies its
/// payload. False for anything malformed.
bool SingleInstance_Unframe(const uint8_t* data, size_t size, uint64_t* tag, std::string* payload);
/// The content path a copy-data record carries: tag 1690, an even byte count ending in a zero
/// unit, no zero unit before it, not empty. False otherwise.
bool SingleInstance_DecodeContentPath(const SPlatCopyData* copy, std::u16string* path);
/// Sends every received hand-off to `window` as PlatMsg_CopyData. Main thread.
void SingleInstance_DeliverPending(SPlatWindow* window);
