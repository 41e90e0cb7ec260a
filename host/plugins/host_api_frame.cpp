// Host clock and the machine frame buffers (entries 32 and 37).
#include "host/plugins/host_api.h"

#include "platform/clock.h"

#include <atomic>
#include <memory>

namespace
{
struct SFrameBuffer
{
  std::unique_ptr<uint8_t[]> data;
  uint64_t capacity = 0;
};

constexpr uint32_t kRingSize = 8;

// Eight ring buffers and the separate one for hidden frames. Only the thread that runs the machine
// asks for them, so they need no lock.
SFrameBuffer s_frameBuffers[kRingSize + 1];
std::atomic<bool> s_hiddenFrame{false};
} // namespace

double Host_GetTimeMS()
{
  static const double s_start = Plat_GetTimeMs();
  return Plat_GetTimeMs() - s_start;
}

void Host_SetHiddenFrame(bool hidden)
{
  s_hiddenFrame.store(hidden, std::memory_order_relaxed);
}

void* Host_GetFrameBuffer(uint32_t index, uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool many)
{
  // Computed in 64 bits: three 32-bit values from a plug-in multiply past 32 bits easily.
  uint64_t bytes = uint64_t(width) * height;
  if (bytes == 0 || bytesPerPixel == 0 || bytes > kHostFrameBufferMaxBytes / bytesPerPixel)
    return nullptr;
  bytes *= bytesPerPixel;
  uint32_t slot = s_hiddenFrame.load(std::memory_order_relaxed) ? kRingSize : index % (many ? kRingSize : 2);
  SFrameBuffer& buffer = s_frameBuffers[slot];
  if (buffer.capacity < bytes)
  {
    buffer.data.reset(new (std::nothrow) uint8_t[size_t(bytes)]());
    buffer.capacity = buffer.data ? bytes : 0;
  }
  return buffer.data.get();
}

void Host_FreeFrameBuffers()
{
  for (SFrameBuffer& buffer : s_frameBuffers)
    buffer = SFrameBuffer{};
}
