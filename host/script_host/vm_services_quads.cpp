// Quad geometry, 321: n rectangles with texture rectangles and colours become an indexed triangle
// list in VM transfer ring 1 (u16 indices, then positions, texture coordinates and colours), so a
// script can draw them without a heap block per frame.
//
// Deliberate deviations:
// - n <= 0, n > 16,384 (the u16 indices would wrap), inputs that leave VM memory or a ring block
//   that cannot be had: the five outputs are 0 and nothing else is written.
// - The UI scale comes from the video plug-in only on the main thread; elsewhere it is 1.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "plugin_api/plugin_record.h"

#include <cstring>

namespace
{

constexpr int32_t kMaxQuads = 16384;
constexpr uint32_t kQuadBytes = 156; // 12 index, 48 position, 32 texture-coordinate, 64 colour bytes

void PutOutputs(SVMCpuState* s, const uint32_t* outputs, const uint32_t values[5])
{
  for (int i = 0; i < 5; ++i)
    VMView_Put<uint32_t>(s, outputs[i], values[i]);
}

void BuildQuad(uint8_t* block, uint32_t n, uint32_t k, const float r[4], const float t[4], const float c[4], float sx,
               float sy)
{
  const uint16_t base = static_cast<uint16_t>(4 * k);
  const uint16_t indices[6] = {
      base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 1), uint16_t(base + 3)};
  const float positions[12] = {r[0] * sx, r[1] * sy, 0, r[2] * sx, r[1] * sy, 0,
                               r[0] * sx, r[3] * sy, 0, r[2] * sx, r[3] * sy, 0};
  const float uv[8] = {t[0], t[1], t[2], t[1], t[0], t[3], t[2], t[3]};
  std::memcpy(block + 12 * size_t(k), indices, sizeof(indices));
  std::memcpy(block + 12 * size_t(n) + 48 * size_t(k), positions, sizeof(positions));
  std::memcpy(block + 60 * size_t(n) + 32 * size_t(k), uv, sizeof(uv));
  for (int v = 0; v < 4; ++v)
    std::memcpy(block + 92 * size_t(n) + 64 * size_t(k) + 16 * v, c, 16);
}

int32_t BuildQuadGeometry(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[10];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)))
    return 0;
  const uint32_t zeros[5] = {};
  const int32_t count = static_cast<int32_t>(w[8]);
  const uint64_t inputBytes = uint64_t(count > 0 ? count : 0) * 16;
  if (count <= 0 || count > kMaxQuads || VMView_ArraySpan(s, w[5], inputBytes) == nullptr ||
      VMView_ArraySpan(s, w[6], inputBytes) == nullptr || VMView_ArraySpan(s, w[7], inputBytes) == nullptr)
  {
    PutOutputs(s, w, zeros);
    return 0;
  }
  CZorvaneVM* vm = VMHost_Vm(s);
  const uint32_t n = uint32_t(count);
  const uint32_t block = VM_AllocTransfer(vm, n * kQuadBytes, 1);
  uint8_t* out = block != 0 ? VMView_WritableArraySpan(s, block, uint64_t(n) * kQuadBytes) : nullptr;
  if (out == nullptr)
  {
    PutOutputs(s, w, zeros);
    return 0;
  }
  float sx = 1.0f, sy = 1.0f;
  if (w[9] != 0 && vm->video != nullptr && vm->video->VideoPlugin_GetUIScale != nullptr && VMHost_OnMainThread(vm))
    vm->video->VideoPlugin_GetUIScale(&sx, &sy);
  // The ring block may have moved memory: the input views are made after it.
  const uint8_t* rects = VMView_ArraySpan(s, w[5], inputBytes);
  const uint8_t* texRects = VMView_ArraySpan(s, w[6], inputBytes);
  const uint8_t* colours = VMView_ArraySpan(s, w[7], inputBytes);
  for (uint32_t k = 0; k < n; ++k)
  {
    float r[4], t[4], c[4];
    std::memcpy(r, rects + 16 * size_t(k), 16);
    std::memcpy(t, texRects + 16 * size_t(k), 16);
    std::memcpy(c, colours + 16 * size_t(k), 16);
    BuildQuad(out, n, k, r, t, c, sx, sy);
  }
  const uint32_t outputs[5] = {block, n * 6, block + n * 12, block + n * 60, block + n * 92};
  PutOutputs(s, w, outputs);
  return 0;
}

} // namespace

void VMHost_FillQuadServices(VMHostServiceFn* table)
{
  table[321] = BuildQuadGeometry;
}
