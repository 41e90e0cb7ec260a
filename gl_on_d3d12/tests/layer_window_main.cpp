// A window that the layer keeps cleared to one colour, for the X server test: it clears and
// presents through the layer every tenth of a second until the window is closed (or two minutes
// have passed, so a forgotten run ends). Usage: zorv_layer_window <title> <r> <g> <b> (0..1).
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
  if (argc != 5)
  {
    std::fprintf(stderr, "usage: zorv_layer_window <title> <r> <g> <b>\n");
    return 2;
  }
  SPlatWindowDesc desc;
  desc.utf8Title = argv[1];
  desc.width = 200;
  desc.height = 150;
  desc.flags = PlatWindow_Shown;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  if (!window)
  {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    return 1;
  }
  CGlD3D12Context* ctx = Dx12Gl_CreateContext(window);
  if (!ctx)
  {
    std::fprintf(stderr, "no layer context\n");
    return 1;
  }
  gDx12GlCurrent = ctx;
  const float r = std::strtof(argv[2], nullptr), g = std::strtof(argv[3], nullptr), b = std::strtof(argv[4], nullptr);
  const double end = Plat_GetTimeMs() + 120000.0;
  while (Plat_IsWindow(window) && Plat_GetTimeMs() < end)
  {
    Dx12Gl_glClearColor(r, g, b, 1.0f);
    Dx12Gl_glClear(0x4000);
    Dx12Gl_Present(ctx);
    if (!Plat_WaitMessages(100.0))
      break;
  }
  Dx12Gl_ReleaseContext(ctx);
  Plat_DestroyWindow(window);
  return 0;
}
