// A test fixture: one hidden OpenGL-capable window whose procedure records every message.
#pragma once

#include "platform/message.h"
#include "platform/sdl_private.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

struct SSeen
{
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

/// A window whose procedure records every message, then hands it to the default handling.
class PlatWindowTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "platform test";
    desc.width = 64;
    desc.height = 48;
    desc.flags = PlatWindow_OpenGL;
    desc.proc = &Record;
    desc.user = this;
    std::string error;
    m_window = Plat_CreateWindow(desc, &error);
    ASSERT_NE(m_window, nullptr) << error;
    Plat_PumpMessages();
    m_seen.clear();
  }

  void TearDown() override { Plat_DestroyWindow(m_window); }

  static int64_t Record(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, void* user)
  {
    static_cast<PlatWindowTest*>(user)->m_seen.push_back({message, wParam, lParam});
    return Plat_DefWindowProc(window, message, wParam, lParam);
  }

  std::vector<SSeen> Seen(uint32_t message) const
  {
    std::vector<SSeen> found;
    for (const SSeen& s : m_seen)
    {
      if (s.message == message)
        found.push_back(s);
    }
    return found;
  }

  // Pumps (waiting briefly between rounds) until `message` has been seen or the rounds run out.
  bool PumpUntil(uint32_t message, int rounds = 200)
  {
    for (int i = 0; i < rounds && Seen(message).empty(); ++i)
      Plat_WaitMessages(10.0);
    return !Seen(message).empty();
  }

  uint32_t WindowIdOf() const { return m_window->sdlId; }

  SPlatWindow* m_window = nullptr;
  std::vector<SSeen> m_seen;
};
