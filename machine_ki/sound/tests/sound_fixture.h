// A fake scheduler behind the sound board's port, and a fixture that builds the board and its DSP
// in the machine's order over it. Events fire only when a test asks, so each step is visible.
#pragma once

#include "base/log.h"
#include "machine_ki/sound/ki_sound_board.h"
#include "tools/adsp_encode/adsp_assemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class CFakeScheduler
{
public:
  struct SEvent
  {
    uint32_t id;
    uint64_t parameter;
    double time;
  };
  struct SHandler
  {
    PFN_KISoundEvent handler;
    void* user;
    bool live;
  };

  SKISoundSchedulerPort Port()
  {
    SKISoundSchedulerPort port;
    port.user = this;
    port.now = [](void* u) { return Self(u).now; };
    port.registerHandler = [](void* u, PFN_KISoundEvent h, void* hu) -> uint32_t
    {
      Self(u).handlers.push_back({h, hu, true});
      return static_cast<uint32_t>(Self(u).handlers.size() - 1);
    };
    port.releaseEventId = [](void* u, uint32_t id)
    {
      Self(u).Remove(id);
      Self(u).handlers.at(id).live = false;
      Self(u).released.push_back(id);
    };
    port.insertEvent = [](void* u, uint32_t id, uint64_t p, double t) { Self(u).events.push_back({id, p, t}); };
    port.removeEvents = [](void* u, uint32_t id) { Self(u).Remove(id); };
    port.notifyChange = [](void* u)
    {
      ++Self(u).changes;
      if (Self(u).onChange)
        Self(u).onChange(Self(u).onChangeUser);
    };
    port.findEvent = [](void* u, uint32_t id, double* time)
    {
      const std::vector<SEvent> pending = Self(u).Pending(id);
      if (pending.empty())
        return false;
      *time = pending.front().time;
      return true;
    };
    return port;
  }

  /// Fires every event up to `time` in time order (ties in insertion order); now ends at `time`.
  void FireUntil(double time)
  {
    for (;;)
    {
      auto next = std::min_element(events.begin(), events.end(),
                                   [](const SEvent& a, const SEvent& b) { return a.time < b.time; });
      if (next == events.end() || next->time > time)
        break;
      const SEvent e = *next;
      events.erase(next);
      now = e.time;
      handlers.at(e.id).handler(handlers.at(e.id).user, e.parameter, e.time);
    }
    now = time;
  }

  void Remove(uint32_t id)
  {
    std::erase_if(events, [id](const SEvent& e) { return e.id == id; });
  }
  /// Pending events of `id`, earliest first.
  std::vector<SEvent> Pending(uint32_t id) const
  {
    std::vector<SEvent> out;
    for (const SEvent& e : events)
      if (e.id == id)
        out.push_back(e);
    std::sort(out.begin(), out.end(), [](const SEvent& a, const SEvent& b) { return a.time < b.time; });
    return out;
  }
  /// Fires the earliest pending event of `id` (time becomes its time); false when none is pending.
  bool Fire(uint32_t id)
  {
    std::vector<SEvent> pending = Pending(id);
    if (pending.empty())
      return false;
    const SEvent e = pending.front();
    auto it = std::find_if(events.begin(), events.end(),
                           [&](const SEvent& x) { return x.id == e.id && x.time == e.time; });
    events.erase(it);
    now = e.time;
    handlers.at(e.id).handler(handlers.at(e.id).user, e.parameter, e.time);
    return true;
  }

  double now = 0.0;
  int changes = 0;
  void (*onChange)(void*) = nullptr;
  void* onChangeUser = nullptr;
  std::vector<SHandler> handlers;
  std::vector<SEvent> events;
  std::vector<uint32_t> released;

private:
  static CFakeScheduler& Self(void* u) { return *static_cast<CFakeScheduler*>(u); }
};

/// Assembles `lines` or fails the test; each line one instruction.
inline std::vector<uint32_t> AssembleProgram(std::initializer_list<const char*> lines)
{
  std::vector<uint32_t> words;
  for (const char* line : lines)
  {
    uint32_t word = 0;
    std::string error;
    EXPECT_TRUE(adspenc::Assemble(line, &word, &error)) << line << ": " << error;
    words.push_back(word);
  }
  return words;
}

class SoundFixture : public ::testing::Test
{
protected:
  SoundFixture() : m_rom(kKISoundRomBytes, 0)
  {
    s_log.clear();
    Log_SetSink(&kLogSink);
    // The machine's registration order: the board's two events, then the DSP's patch event.
    const SKISoundSchedulerPort port = m_scheduler.Port();
    m_board.Init(port, &m_dsp, m_rom.data(), m_rom.size());
    m_dsp.InitSoundDSP(port, kKISoundDSPClockMHz, nullptr, nullptr);
    m_board.InstallDSPHandlers();
  }

  /// Writes a boot page at ROM byte `offset`: `words` 24-bit words, byte 3 = `lengthByte`.
  void WriteBootPage(size_t offset, const std::vector<uint32_t>& words, uint8_t lengthByte)
  {
    for (size_t i = 0; i < words.size(); ++i)
    {
      m_rom[offset + 4 * i] = static_cast<uint8_t>(words[i] >> 16);
      m_rom[offset + 4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
      m_rom[offset + 4 * i + 2] = static_cast<uint8_t>(words[i]);
    }
    m_rom[offset + 3] = lengthByte;
  }

  void LoadProgram(uint32_t address, const std::vector<uint32_t>& words)
  {
    for (uint32_t w : words)
      m_dsp.Core().WriteProgramMemory(address++, w);
  }

  ~SoundFixture() override { Log_SetSink(nullptr); }

  SADSPState& State() { return m_dsp.State(); }

  /// Messages logged since the fixture was built that contain `text`.
  static size_t LogCount(const char* text)
  {
    return static_cast<size_t>(std::count_if(s_log.begin(), s_log.end(),
                                             [text](const std::string& m) { return m.find(text) != std::string::npos; }));
  }
  static inline std::vector<std::string> s_log;
  static constexpr SLogSink kLogSink = {[] { return true; }, [] { return true; },
                                        [](int32_t, const char* text) { s_log.push_back(text); }};

  std::vector<uint8_t> m_rom;
  CFakeScheduler m_scheduler;
  CKISoundDSP m_dsp;
  CKISoundBoard m_board;
};
