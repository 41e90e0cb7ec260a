/*
 * Stands in for a sound device by keeping each buffer's bytes, cursors and call counts in a ring
 * in memory that a test can inspect. The output object makes a ring for each buffer, puts it in a
 * file-wide list and shares it with the returned buffer, whose methods lock the ring's mutex
 * before they touch it. Reset belongs before buffer creation, because a ring copies the consuming
 * flag when it is made.
 */
#include "audio_directsound/tests/fake_sound_output.h"

#include <cstring>

namespace
{
bool s_consuming = false;
std::vector<std::shared_ptr<SFakeRing>> s_rings;

class CFakeBuffer final : public CSoundBuffer
{
public:
  explicit CFakeBuffer(std::shared_ptr<SFakeRing> ring) : m_ring(std::move(ring)) {}
  bool Play() override
  {
    std::lock_guard g(m_ring->lock);
    m_ring->playing = true;
    ++m_ring->playCalls;
    return true;
  }
  bool Stop() override
  {
    std::lock_guard g(m_ring->lock);
    m_ring->playing = false;
    return true;
  }
  bool GetPlaying(bool* playing) override
  {
    std::lock_guard g(m_ring->lock);
    *playing = m_ring->playing;
    return true;
  }
  bool GetCursors(uint32_t* play, uint32_t* write) override
  {
    std::lock_guard g(m_ring->lock);
    *play = m_ring->play;
    *write = m_ring->write;
    return true;
  }
  bool SetPosition(uint32_t offset) override
  {
    std::lock_guard g(m_ring->lock);
    if (!m_ring->consuming) // a consuming ring has always played everything written
      m_ring->play = m_ring->write = offset;
    ++m_ring->setPositionCalls;
    return true;
  }
  bool Write(uint32_t offset, const void* data, uint32_t bytes) override
  {
    std::lock_guard g(m_ring->lock);
    const uint32_t size = uint32_t(m_ring->bytes.size());
    // Refuses a start outside the ring or more than one full turn. An empty ring fails here too,
    // so the modulo below never divides by zero.
    if (offset >= size || bytes > size)
      return false;
    for (uint32_t i = 0; i < bytes; ++i)
      m_ring->bytes[(offset + i) % size] = static_cast<const uint8_t*>(data)[i];
    m_ring->bytesWritten += bytes;
    // With size 100, offset 90 and 20 bytes, both cursors land on 10.
    if (m_ring->consuming)
      m_ring->play = m_ring->write = (offset + bytes) % size;
    return true;
  }
  bool SetVolume(int32_t hundredthsDb) override
  {
    std::lock_guard g(m_ring->lock);
    m_ring->volume = hundredthsDb;
    ++m_ring->volumeCalls;
    return true;
  }

private:
  std::shared_ptr<SFakeRing> m_ring;
};

class CFakeOutput final : public CSoundOutput
{
public:
  std::unique_ptr<CSoundBuffer> CreateBuffer(uint32_t bytes) override
  {
    auto ring = std::make_shared<SFakeRing>();
    ring->bytes.assign(bytes, 0);
    ring->consuming = s_consuming;
    s_rings.push_back(ring);
    return std::make_unique<CFakeBuffer>(ring);
  }
};
} // namespace

std::vector<std::shared_ptr<SFakeRing>>& FakeSound_Rings()
{
  return s_rings;
}

void FakeSound_Reset(bool consuming)
{
  // Drops only the list's references: a buffer still alive keeps its own ring.
  s_rings.clear();
  s_consuming = consuming;
}

std::unique_ptr<CSoundOutput> FakeSound_Create(int32_t, int32_t, int32_t)
{
  return std::make_unique<CFakeOutput>();
}
