// Loading a module: the order list, the pattern data decoded to note records with their periods
// matched to the table once, and the sample headers with their data. Module bytes come from
// scripts, so the pattern data must lie inside them and each sample keeps only the bytes the
// module really holds.
#include "host/audio/music/mod_context.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// The pattern data follows the four signature bytes at offset 1080.
constexpr uint32_t kPatternStart = 1084;
constexpr uint32_t kRowsPerPattern = 64;

uint32_t BigEndian16(const uint8_t* p)
{
  return (uint32_t(p[0]) << 8) | p[1];
}

// The table entry for a period: the first exact match, else the first nearest one.
uint32_t MatchPeriod(int32_t period)
{
  uint32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (uint32_t e = 0; e < 960; e++)
  {
    const int32_t d = std::abs(kMODPeriods[e] - period);
    if (d == 0)
      return e;
    // The strict comparison keeps the earlier entry when two are equally near.
    if (d < bestDistance)
    {
      bestDistance = d;
      best = e;
    }
  }
  return best;
}

// The sample number is split over two bytes, its high half in b[0] and its low half in b[2]. The
// bytes 01 AC 1C 20 decode to period 428, sample 1 and effect 0xC20.
SMODNote DecodeNote(const uint8_t* b, uint32_t record, uint32_t channels)
{
  SMODNote n;
  n.period = ((b[0] & 0x0F) << 8) | b[1];
  n.sample = (b[0] & 0xF0) | (b[2] >> 4);
  n.effect = ((b[2] & 0x0F) << 8) | b[3];
  n.channel = int32_t(record % channels);
  if (n.period != 0)
  {
    const uint32_t e = MatchPeriod(n.period);
    // Entries are numbered row * 60 + note: entry 545 is note 5 of row 9, and row 9 stands for
    // finetune -7.
    n.noteIndex = int32_t(e % 60);
    const int32_t row = int32_t(e / 60);
    n.finetuneRow = row >= 8 ? row - 16 : row;
  }
  return n;
}

} // namespace

// The test reads the member, which is initialised before m_size, not the moved-from parameter.
// Null bytes get size 0, so the size check in Load refuses them too.
CZorvaneMODContext::CZorvaneMODContext(std::shared_ptr<const uint8_t[]> bytes, uint32_t size)
    : m_bytes(std::move(bytes)), m_size(m_bytes ? size : 0)
{
}

bool CZorvaneMODContext::Load(const SMODSignature* signature)
{
  // The old contents go first, so a refused module leaves no samples, notes or channels from an
  // earlier load.
  for (SMODSample& s : m_samples)
    s = SMODSample{};
  m_notes.clear();
  m_channels.clear();
  std::fill(std::begin(m_order), std::end(m_order), 0u);
  m_patternCount = 0;
  m_loaded = 0;
  m_songLength = 0;
  const uint8_t* b = m_bytes.get();
  if (!signature || m_size < kPatternStart)
    return false;

  // The cap matches the 128 order bytes at 952 to 1079, and leaves the last entry of m_order at 0.
  const uint32_t songLength = std::min<uint32_t>(b[950], 128);
  uint32_t highest = 0;
  for (uint32_t i = 0; i < songLength; i++)
  {
    m_order[i] = b[952 + i];
    // Only orders within the song length count towards the number of patterns; a song length of 0
    // still gives one pattern.
    highest = std::max(highest, m_order[i]);
  }
  const uint32_t channels = signature->channels;
  const uint32_t patterns = 1 + highest;
  // Four channels and two patterns make 512 records of 4 bytes, so the samples start at 1084 +
  // 2048 = 3132.
  const uint64_t records = uint64_t(channels) * patterns * kRowsPerPattern;
  const uint64_t sampleStart = kPatternStart + records * 4;
  if (sampleStart > m_size)
  {
    // The order list was filled before the size was known to be enough, so it is emptied again.
    std::fill(std::begin(m_order), std::end(m_order), 0u);
    return false;
  }

  m_notes.reserve(records);
  for (uint32_t r = 0; r < records; r++)
    m_notes.push_back(DecodeNote(b + kPatternStart + 4 * r, r, channels));

  uint64_t data = sampleStart;
  for (uint32_t k = 0; k < 31; k++)
  {
    const uint8_t* h = b + 20 + 30 * k;
    SMODSample& s = m_samples[k];
    // Lengths and repeat values are stored in 16-bit words, hence the doubling to bytes.
    const uint64_t length = 2ull * BigEndian16(h + 22);
    // The low four bits are a signed number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    s.finetune = int16_t((h[24] & 0x0F) >= 8 ? (h[24] & 0x0F) - 16 : (h[24] & 0x0F));
    s.volume = h[25];
    s.repeatStart = 2 * BigEndian16(h + 26);
    s.repeatLength = 2 * BigEndian16(h + 28);
    // A repeat of a single word marks a sample without a loop, which the player expects as 0.
    if (s.repeatLength == 2)
      s.repeatLength = 0;
    // A module cut short keeps what it holds of each sample.
    const uint64_t held = data < m_size ? std::min<uint64_t>(length, m_size - data) : 0;
    s.length = uint32_t(held);
    s.data = held ? b + data : nullptr;
    // Moves on by the stated length, not the held one, so once the module runs out every later
    // sample is empty.
    data += length;
  }

  // Set only after all checks have passed; until then the length is 0 and SongEnded reports true.
  m_songLength = songLength;
  m_patternCount = patterns;
  m_channels.assign(channels, SMODChannel{});
  m_loaded = (uint32_t(b[1080]) << 24) | (uint32_t(b[1081]) << 16) | (uint32_t(b[1082]) << 8) | b[1083];
  return true;
}

void CZorvaneMODContext::Reset(double seekTarget)
{
  m_tickCountdown = 0;
  m_songPosition = 0;
  m_speed = 6;
  // After a refused load the order list is all zeros, so this reads pattern 0.
  m_pattern = m_order[0];
  m_row = 0;
  m_tickLength = 20000.0;
  m_playTime = 0.0;
  m_toNextTick = 0.0;
  for (SMODChannel& ch : m_channels)
  {
    ch.repeatStart = ch.repeatLength = 0;
    ch.position = 0.0;
    ch.volume = 64;
    ch.vibratoOffset = 0;
    ch.slide = ch.volumeSlide = 0;
    ch.vibratoSpeed = ch.vibratoDepth = ch.vibratoPosition = 0;
    ch.tremoloSpeed = ch.tremoloDepth = ch.tremoloPosition = ch.tremoloBase = 0;
    ch.retriggerCounter = ch.retriggerInterval = 0;
    ch.cutCountdown = ch.delayCountdown = 0;
    ch.effects = 0;
    ch.active = ch.portaUp = ch.surround = ch.panSet = 0;
    ch.stepDirty = 1;
  }
  m_seekTarget = seekTarget;
}

double CZorvaneMODContext::StepOf(int32_t period) const
{
  // Period 0 would divide by zero; a step of 0 holds the position still instead.
  if (period == 0)
    return 0.0;
  const uint32_t twice = 2u * uint32_t(period);
  // Period 428 gives 7093789.2 / 856 = about 8287 bytes a second, or 0.173 bytes per frame at
  // 48000.
  return 7093789.2 / double(twice) / double(m_outputRate);
}
