#pragma once
// Raising a shared request level: a request never lowers one already pending, whichever thread
// asks first.

#include <atomic>
#include <cstdint>

/// Sets `value` to `level` unless it already holds `level` or more.
inline void Atomic_RaiseTo(std::atomic<int32_t>& value, int32_t level)
{
  int32_t current = value.load();
  while (current < level && !value.compare_exchange_weak(current, level))
  {
  }
}
