// Present: the shown buffer is copied into the READBACK buffer on the caller's queue (after the
// frame the caller submitted, which the queue runs first), the CPU waits for that copy, converts
// it to RGBA8 rows, top row first, and hands them to the window surface. Half-float buffers are
// clamped to 0..1 and rounded to the nearest of 256 levels, so 0.5 shows as 128.
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dxgi.h"
#include "platform/window.h"
#include "platform/window_surface.h"

#include <cmath>
#include <cstring>

namespace
{
// Brings a finished frame from the GPU to the window. Present runs CopyBack, which records,
// submits and waits for the copy, then ShowReadback, which converts the rows into m_pixels and
// shows them, then flips the buffer index and lets Pace sleep. The steps depend on that order: the
// readback memory is valid only after the fence wait, and the index moves on only after a
// successful copy. The command allocator, list, fence and pixel array are reused from one Present
// to the next, so calls must not overlap.
constexpr double kFallbackRefreshHz = 60.0;

// Decodes a 16-bit half by hand. A normal number is (1024 + mantissa) * 2^(exponent - 25): 0x3C00
// has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1. Exponent 0 has no hidden bit and scales
// the mantissa by 2^-24, which also covers zero; exponent 31 is infinity or NaN.
float HalfToFloat(uint16_t h)
{
  const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
  float magnitude;
  if (exponent == 0)
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31)
    magnitude = mantissa ? NAN : INFINITY;
  else
    magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
  return sign ? -magnitude : magnitude;
}

uint8_t UnitToByte(float v)
{
  if (!(v > 0.0f)) // NaN shows as 0, like a negative value
    return 0;
  // Catches infinity and values above 1 before the cast, which is undefined for a float outside
  // the byte range. Below that, 0.25 gives floor(64.25) = 64.
  if (v >= 1.0f)
    return 255;
  return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

void ConvertRow(DXGI_FORMAT format, const uint8_t* src, uint8_t* dst, uint32_t width)
{
  switch (format)
  {
  case DXGI_FORMAT_R16G16B16A16_FLOAT:
    // Counts channels, not pixels: four per pixel, each 2 bytes in the source and 1 in the result.
    // Alpha is clamped like the colours.
    for (uint32_t i = 0; i < width * 4; ++i)
    {
      uint16_t h;
      std::memcpy(&h, src + i * 2, 2);
      dst[i] = UnitToByte(HalfToFloat(h));
    }
    break;
  case DXGI_FORMAT_B8G8R8A8_UNORM:
    for (uint32_t x = 0; x < width; ++x)
    {
      dst[x * 4 + 0] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 0];
      dst[x * 4 + 3] = src[x * 4 + 3];
    }
    break;
  // Init and ResizeBuffers admit three formats, so what is left here is R8G8B8A8, already in the
  // order wanted.
  default:
    std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    break;
  }
}

D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after)
{
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

double RefreshHz()
{
  SPlatDisplayMode mode;
  // FromSdl reports an unknown rate as 0, which would make Pace divide by zero, hence the
  // fallback.
  if (Plat_GetCurrentDisplayMode(0, &mode) && mode.frequency != 0)
    return mode.frequency;
  return kFallbackRefreshHz;
}
} // namespace

HRESULT CDxgiSwapChain::Present(uint32_t interval, uint32_t /*flags*/)
{
  if (interval > kDxgiMaxSwapInterval)
    return DXGI_ERROR_INVALID_CALL;
  if (!m_buffers[m_current] || !m_readback)
    return DXGI_ERROR_INVALID_CALL; // a failed resize left no buffers
  const HRESULT hr = CopyBack(m_buffers[m_current]);
  if (FAILED(hr))
    return hr;
  ShowReadback();
  m_current ^= 1u;
  Pace(interval);
  return S_OK;
}

HRESULT CDxgiSwapChain::CopyBack(ID3D12Resource* buffer)
{
  // An allocator may be reset only when the GPU has finished its commands; the fence wait at the
  // end of a successful copy provides that for the next call.
  HRESULT hr = m_allocator->Reset();
  if (SUCCEEDED(hr))
    hr = m_list->Reset(m_allocator, nullptr);
  if (FAILED(hr))
    return hr;
  D3D12_RESOURCE_BARRIER barrier =
      Transition(buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_SOURCE);
  m_list->ResourceBarrier(1, &barrier);
  D3D12_TEXTURE_COPY_LOCATION dst = {};
  dst.pResource = m_readback;
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint = m_footprint;
  D3D12_TEXTURE_COPY_LOCATION src = {};
  src.pResource = buffer;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.SubresourceIndex = 0;
  m_list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  // Returns the buffer to PRESENT, the state the caller expects and the first barrier names as its
  // starting state next time.
  barrier = Transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
  m_list->ResourceBarrier(1, &barrier);
  hr = m_list->Close();
  if (FAILED(hr))
    return hr;
  ID3D12CommandList* lists[] = {m_list};
  m_queue->ExecuteCommandLists(1, lists);
  // The signal is queued behind the copy, and the value grows with each call, so an earlier
  // frame's signal cannot satisfy this wait.
  hr = m_queue->Signal(m_fence, ++m_fenceValue);
  if (FAILED(hr))
    return hr;
  switch (Plat_D3D12WaitForFence(m_device, m_fence, m_fenceValue, m_event))
  {
  case PlatFenceWait_Done:
    return S_OK;
  case PlatFenceWait_DeviceRemoved:
    return DXGI_ERROR_DEVICE_REMOVED;
  default:
    return E_FAIL;
  }
}

void CDxgiSwapChain::ShowReadback()
{
  const D3D12_RANGE all = {0, static_cast<SIZE_T>(m_footprint.Footprint.RowPitch) * m_desc.Height};
  void* mapped = nullptr;
  if (FAILED(m_readback->Map(0, &all, &mapped)) || !mapped)
    return;
  const size_t rowBytes = static_cast<size_t>(m_desc.Width) * 4;
  for (uint32_t y = 0; y < m_desc.Height; ++y)
  {
    // Source rows are RowPitch apart, while rows in m_pixels are packed. D3D12 aligns the pitch to
    // 256 bytes, so a 100-pixel RGBA8 row of 400 bytes takes 512 in the source.
    const uint8_t* src = static_cast<const uint8_t*>(mapped) + m_footprint.Offset +
                         static_cast<size_t>(y) * m_footprint.Footprint.RowPitch;
    ConvertRow(m_desc.Format, src, &m_pixels[y * rowBytes], m_desc.Width);
  }
  const D3D12_RANGE nothingWritten = {0, 0};
  m_readback->Unmap(0, &nothingWritten);
  // The swap chain does not own the window, which may have been closed since the last frame.
  if (Plat_IsWindow(m_window))
    Plat_PresentPixels(m_window, m_pixels.data(), static_cast<int>(m_desc.Width), static_cast<int>(m_desc.Height),
                       rowBytes, PlatPixels_Rgba8, false);
}

// Interval n holds each frame for n display refreshes, measured from the last present; a caller
// slower than that is not held back further.
void CDxgiSwapChain::Pace(uint32_t interval)
{
  const double now = Plat_GetTimeMs();
  if (interval == 0)
  {
    m_lastPresentMs = now;
    return;
  }
  // With interval 2 at 60 Hz the deadline is 33.3 ms after the last present.
  const double deadline = m_lastPresentMs + interval * 1000.0 / RefreshHz();
  if (now < deadline)
  {
    Plat_SleepUntilMs(deadline);
    // Storing the deadline instead of the wake-up time keeps a slightly late wake-up from adding
    // to every later frame. A caller that missed its deadline starts again from now, so no burst
    // of short frames follows.
    m_lastPresentMs = deadline;
  }
  else
    m_lastPresentMs = now;
}
