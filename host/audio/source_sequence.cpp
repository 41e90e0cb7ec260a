// The sequence source: a chain of sections of one seekable inner source, each played for its
// duration and followed by its next item. A loop section is an item whose next index points
// back; such a chain never ends.
#include "host/audio/audio_sources.h"

#include <algorithm>

namespace
{
// Whole frames in `us` microseconds, rounded; 0 for anything not positive (or not a number), and
// bounded so the conversion stays defined.
uint64_t FramesOf(double us)
{
  const double frames = us * 0.048 + 0.5;
  if (!(frames >= 1.0))
    return 0;
  return frames >= 0x1p62 ? uint64_t(1) << 62 : uint64_t(frames);
}
} // namespace

bool AudSeq_Check(const SAudioSequence* record, uint64_t size)
{
  if (!record || size < sizeof(SAudioSequence) || record->magic != kAudSeqMagic || record->version != kAudSeqVersion)
    return false;
  const uint32_t count = record->itemCount;
  if (count == 0 || count > uint32_t(INT32_MAX) || AudSeq_RecordSize(count) > size)
    return false;
  const SAudioSequenceItem* items = const_cast<SAudioSequence*>(record)->Items();
  for (uint32_t i = 0; i < count; ++i)
    if (items[i].next < -1 || items[i].next >= int32_t(count))
      return false;
  return true;
}

CZorvaneAudSeqSource::CZorvaneAudSeqSource(std::shared_ptr<SAudioSequence> record,
                                           std::unique_ptr<CZorvaneAudioSource> inner, bool loop, uint32_t flags)
    : CZorvaneAudioSource(flags), m_record(std::move(record)), m_inner(std::move(inner)), m_loop(loop)
{
}

void CZorvaneAudSeqSource::SetItem(int32_t index, double offset)
{
  const SAudioSequenceItem& item = Item(index);
  m_current = index;
  m_inner->Seek(item.start + offset);
  m_itemStart = item.start;
  m_itemLength = FramesOf(item.duration);
  // An item shorter than one frame has no last frame to stop at.
  m_framesPlayed = offset > 0.0 && m_itemLength > 0 ? std::min(FramesOf(offset), m_itemLength - 1) : 0;
}

void CZorvaneAudSeqSource::EnterItem(int32_t index, double offset)
{
  SAudioSequenceItem& item = Item(index);
  if (item.captured)
    m_chainPosition = item.capturedPosition;
  else if (offset <= 0.0)
  {
    item.captured = 1;
    item.capturedPosition = m_chainPosition;
  }
  SetItem(index, offset);
}

uint32_t CZorvaneAudSeqSource::Render(int16_t* out, uint32_t frames)
{
  uint32_t done = 0;
  // Items passed in a row without yielding a frame; more than the item count means a whole pass
  // over the chain had nothing to play.
  uint32_t emptyItems = 0;
  while (m_current >= 0 && done < frames)
  {
    const uint32_t v = uint32_t(std::min<uint64_t>(frames - done, m_itemLength - m_framesPlayed));
    if (v > 0)
    {
      const uint32_t wrote = std::min(m_inner->Render(out + 2 * size_t(done), v), v);
      std::fill(out + 2 * size_t(done + wrote), out + 2 * size_t(done + v), int16_t(0));
      m_framesPlayed += v;
      done += v;
      emptyItems = 0;
    }
    else if (++emptyItems > m_record->itemCount)
    {
      m_current = -1;
      break;
    }
    if (m_framesPlayed < m_itemLength)
      break;
    const SAudioSequenceItem& item = Item(m_current);
    m_chainPosition += item.duration;
    int32_t next = item.next;
    if (next < 0)
    {
      if (!m_loop)
      {
        m_current = -1;
        break;
      }
      m_chainPosition = 0.0;
      next = 0;
    }
    EnterItem(next, 0.0);
  }
  std::fill(out + 2 * size_t(done), out + 2 * size_t(frames), int16_t(0));
  return frames;
}

bool CZorvaneAudSeqSource::IsFinished()
{
  return m_current < 0;
}

bool CZorvaneAudSeqSource::IsSeekable()
{
  return true;
}

void CZorvaneAudSeqSource::Seek(double position)
{
  // At most one pass over the items: a loop section is not walked around again.
  int32_t index = 0;
  double w = 0.0;
  bool found = false;
  for (uint32_t steps = 0; steps < m_record->itemCount && index >= 0; ++steps)
  {
    const SAudioSequenceItem& item = Item(index);
    if (w + item.duration >= position)
    {
      found = true;
      break;
    }
    w += item.duration;
    index = item.next;
  }
  double offset = position - w;
  if (!found)
  {
    index = 0;
    offset = 0.0;
  }
  m_chainPosition = w;
  EnterItem(index, offset);
}

double CZorvaneAudSeqSource::GetPosition()
{
  return m_inner->GetPosition() - m_itemStart + m_chainPosition;
}
