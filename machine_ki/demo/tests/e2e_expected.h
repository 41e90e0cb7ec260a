// The picture the demo must show for a view, as the board scans it out (R, G, B, 0xFF bytes).
#pragma once

#include "machine_ki/demo/e2e_scene.h"

#include <cstddef>
#include <vector>

inline std::vector<uint16_t> E2ETestPage(const SE2EView& view)
{
  std::vector<uint16_t> page(E2E_WIDTH * E2E_HEIGHT, 0xDEAD);
  E2E_DrawScene(page.data(), &view);
  return page;
}

inline std::vector<uint8_t> E2ETestFrame(const SE2EView& view)
{
  std::vector<uint16_t> page = E2ETestPage(view);
  std::vector<uint8_t> out(page.size() * 4);
  for (std::size_t i = 0; i < page.size(); ++i)
  {
    uint32_t c[3] = {(page[i] >> 10) & 31u, (page[i] >> 5) & 31u, page[i] & 31u};
    for (int k = 0; k < 3; ++k)
      out[i * 4 + k] = static_cast<uint8_t>((c[k] << 3) | (c[k] >> 2));
    out[i * 4 + 3] = 0xFF;
  }
  return out;
}

inline SE2EView E2ETestView(uint32_t boots, uint32_t error = E2E_ERROR_NONE)
{
  SE2EView view;
  E2E_InitView(&view, boots, error);
  return view;
}
