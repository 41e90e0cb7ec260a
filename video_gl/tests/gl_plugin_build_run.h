// A build of the renderer loaded as a plug-in library on its own window, for tests that compare
// what the builds (or another renderer) draw.
#pragma once

#include "base/utf.h"
#include "host/effects/screen_fx.h"
#include "platform/gl.h"
#include "platform/library.h"
#include "platform/message.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"
#include "video_gl/tests/gl_test_support.h"

#include <cstring>
#include <string>
#include <vector>

/// One build of the renderer loaded as the host loads it: its library, window, record and
/// screen-effect stack.
class CGlPluginBuildRun
{
public:
  /// `glWindow`: the window the OpenGL build draws on (read back with glReadPixels before the
  /// swap); otherwise a plain one whose presented picture is read.
  CGlPluginBuildRun(const char* path, bool glWindow, int width, int height, const SZorvaneHostApi* host)
      : m_glWindow(glWindow), m_w(width), m_h(height)
  {
    std::string error;
    m_library = Plat_LoadLibrary(path, &error);
    if (!m_library)
    {
      m_error = error;
      return;
    }
    auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(m_library, kZorvanePluginInitName));
    SPlatWindowDesc desc;
    desc.utf8Title = glWindow ? "OpenGL build" : "Direct3D 12 build";
    desc.width = width;
    desc.height = height;
    desc.flags = glWindow ? PlatWindow_OpenGL : 0u;
    m_window = Plat_CreateWindow(desc, &error);
    Plat_PumpMessages();
    if (!init || !m_window || !init(&m_record, host))
    {
      m_error = "no window or record: " + error;
      return;
    }
    m_record.Plugin_SetWindow(m_window, nullptr, nullptr);
    ScreenFX_BuildVocabulary(m_fx.vocabulary);
  }

  ~CGlPluginBuildRun()
  {
    if (m_open)
    {
      ScreenFX_Unload(m_fx, &m_record);
      m_record.VideoPlugin_DestroyDevice();
    }
    if (m_window)
      Plat_DestroyWindow(m_window);
    if (m_library)
      Plat_FreeLibrary(m_library);
  }

  const std::string& Error() const { return m_error; }

  bool Open()
  {
    if (m_open)
    {
      ScreenFX_Unload(m_fx, &m_record);
      m_record.VideoPlugin_SetMultisampleCount(0);
      m_record.VideoPlugin_DestroyDevice();
    }
    m_open = m_error.empty() && m_record.VideoPlugin_CreateDevice(false, false, false);
    if (m_open)
      m_record.VideoPlugin_SetViewport(m_w, m_h, false, 0, 0, 1, 1);
    return m_open;
  }

  SZorvanePluginRecord& Record() { return m_record; }

  bool LoadEffect(const char16_t* name)
  {
    SScreenFXContext context;
    context.video = &m_record;
    context.programDir = Utf_ToUtf16(ZORV_SHIPPED_PROGRAM_DIR "/");
    context.videoOpen = true;
    return ScreenFX_LoadWith(m_fx, name, context);
  }

  // Presents what was drawn since BeginFrame and gives the window's pixels, top row first.
  std::vector<uint8_t> PresentAndRead()
  {
    std::vector<uint8_t> rgba;
    if (m_glWindow)
    {
      // The back buffer before the swap, read where the plug-in left its context current.
      using ReadFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
      using StoreFn = void (*)(unsigned, int);
      auto read = reinterpret_cast<ReadFn>(Plat_GetGLProcAddress("glReadPixels"));
      auto store = reinterpret_cast<StoreFn>(Plat_GetGLProcAddress("glPixelStorei"));
      std::vector<uint8_t> bottomUp(static_cast<size_t>(m_w) * m_h * 4);
      if (read && store)
      {
        store(GL_PACK_ALIGNMENT, 1);
        read(0, 0, m_w, m_h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        rgba.resize(bottomUp.size());
        const size_t row = static_cast<size_t>(m_w) * 4;
        for (int y = 0; y < m_h; ++y)
          std::memcpy(&rgba[y * row], &bottomUp[(m_h - 1 - y) * row], row);
      }
      m_record.VideoPlugin_Present();
      return rgba;
    }
    m_record.VideoPlugin_Present();
    int w = 0, h = 0;
    if (!Plat_GetLastPresentedFrame(m_window, &rgba, &w, &h) || w != m_w || h != m_h)
      rgba.clear();
    return rgba;
  }

private:
  bool m_glWindow;
  int m_w, m_h;
  SPlatModule* m_library = nullptr;
  SPlatWindow* m_window = nullptr;
  SZorvanePluginRecord m_record{};
  SScreenFXHost m_fx;
  std::string m_error;
  bool m_open = false;
};
