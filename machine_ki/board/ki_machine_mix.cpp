// The frame's audio: the board's mono samples as stereo, the DSP instances' output panned or
// spatialised through the host, and delivery of whole frames to the host.
#include "machine_ki/board/ki_audio_mix.h"
#include "machine_ki/board/ki_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kSpatialStereoSlack = 0x4000;
constexpr float kSpatialGain = 0.75f;
} // namespace

uint32_t CKIMachine::SpatialTailLength() const
{
  const SZorvaneHostApi* host = m_hooks.hostApi;
  // A missing host or entry point reads as length 0, which leaves the tail steps in MixAudioOutput
  // with nothing to do.
  return host && host->HostApi_GetSpatialTailLength ? host->HostApi_GetSpatialTailLength() : 0;
}

void CKIMachine::ReleaseSpatialParams()
{
  const SZorvaneHostApi* host = m_hooks.hostApi;
  // Each handle goes back to the host before clear() drops the records, since the records hold the
  // only copy used here. The records are cleared even when the host offers no destroy call.
  for (SSpatialRecord& r : m_spatial)
    if (r.param && host && host->HostApi_DestroySpatialParam)
      host->HostApi_DestroySpatialParam(r.param);
  m_spatial.clear();
}

// Appends one stereo pair per board sample to m_stereoOut, then hands over what KIMix_DeliverCount
// allows and keeps the rest for the next call. Every path clears the board's and the instances'
// rings, so samples are consumed once.
void CKIMachine::MixAudioOutput()
{
  std::span<const int16_t> ring = m_soundBoard.Ring();
  const uint32_t n = static_cast<uint32_t>(ring.size());
  // With no board samples, or no room for 2 * n more values, this call's audio is dropped; values
  // already waiting in m_stereoOut stay.
  if (n == 0 || m_stereoCount + 2 * n > kKIStereoOutValues)
  {
    for (const auto& r : m_dspInstances)
      r->instance->Board().ClearRing();
    m_soundBoard.ClearRing();
    return;
  }
  int16_t* out = m_stereoOut.data() + m_stereoCount;
  if (m_dspInstances.empty())
  {
    for (uint32_t j = 0; j < n; ++j)
      out[2 * j] = out[2 * j + 1] = ring[j];
  }
  else
  {
    if (m_mix.size() < kKIStereoOutValues)
      m_mix.assign(kKIStereoOutValues, 0);
    // Sums are kept in 32 bits and cut to 16 only at the end, so 30000 + 10000 - 15000 still gives
    // 25000.
    std::span<int32_t> mix(m_mix.data(), 2 * size_t{n});
    const bool invert = (m_flags2 & 1) != 0;
    for (uint32_t j = 0; j < n; ++j)
    {
      mix[2 * j] = ring[j];
      // Widened before negation because -(-32768) does not fit in 16 bits.
      mix[2 * j + 1] = invert ? -int32_t{ring[j]} : ring[j];
    }
    // The echo the host's spatial audio left behind from earlier frames.
    const uint32_t k = std::min(m_tailCount, 2 * n);
    for (uint32_t i = 0; i < k; ++i)
      mix[i] += m_tail[i];
    // Moves the unplayed echo to the front and zeroes the vacated end, because later tails are
    // added onto it. With m_tailCount 1000 and n 400, k is 800: 200 values move down and 200 to
    // 999 become 0.
    std::copy(m_tail.begin() + k, m_tail.begin() + m_tailCount, m_tail.begin());
    std::fill(m_tail.begin() + (m_tailCount - k), m_tail.begin() + m_tailCount, 0);
    m_tailCount -= k;

    const SZorvaneHostApi* host = m_hooks.hostApi;
    const bool spatial = host && host->HostApi_IsSpatialAudioEnabled && host->HostApi_IsSpatialAudioEnabled() &&
                         host->HostApi_SetListener && host->HostApi_CreateSpatialParam &&
                         host->HostApi_SetSpatialParam && host->HostApi_SpatializeMono && host->HostApi_RegisterHRIR;
    const uint32_t tailLength = spatial ? SpatialTailLength() : 0;
    if (spatial)
    {
      host->HostApi_SetListener(m_listener, m_listener + 3, m_listener + 6, m_listener + 9);
      // Records pair with instances by index, so a changed count rebuilds them all.
      if (m_spatial.size() != m_dspInstances.size())
      {
        ReleaseSpatialParams();
        for (size_t i = 0; i < m_dspInstances.size(); ++i)
          m_spatial.push_back({host->HostApi_CreateSpatialParam(),
                               std::vector<int16_t>(size_t{tailLength} + kSpatialStereoSlack)});
      }
      if (m_tail.size() < tailLength)
        m_tail.resize(tailLength, 0);
      m_tailScratch.assign(tailLength, 0);
    }
    for (size_t i = 0; i < m_dspInstances.size(); ++i)
    {
      SDSPInstanceRecord& r = *m_dspInstances[i];
      CKISoundBoard& board = r.instance->Board();
      std::span<const int16_t> own = board.Ring();
      const uint32_t m = static_cast<uint32_t>(own.size());
      // An instance that produced nothing loses its ramp state, so its old gains are no longer
      // marked valid.
      if (m == 0)
        r.rampValid = 0;
      else if (m != n)
      {
        char line[96];
        std::snprintf(line, sizeof(line), "DSP instance sample count mismatch: %i vs %i\n", static_cast<int>(m),
                      static_cast<int>(n));
        Log(1, line);
      }
      else if (spatial && m_spatial[i].param && m_spatial[i].stereo.size() >= 2 * size_t{m})
      {
        SSpatialRecord& sr = m_spatial[i];
        host->HostApi_SetSpatialParam(sr.param, r.position, host->HostApi_RegisterHRIR(nullptr, 0, 0), r.radius,
                                      kSpatialGain);
        host->HostApi_SpatializeMono(sr.stereo.data(), m_tailScratch.data(), sr.param, own.data(), m);
        for (uint32_t j = 0; j < 2 * m; ++j)
          mix[j] += sr.stereo[j];
        for (uint32_t t = 0; t < tailLength; ++t)
          m_tail[t] += m_tailScratch[t];
        // Tails of several instances overlap from the same start, so the longest one sets the
        // count, not their sum.
        m_tailCount = std::max(m_tailCount, tailLength);
      }
      else
      {
        // Without usable spatial audio the instance is panned from the listener's first and third
        // triples, and the resulting gains are stored for the next frame.
        const SKIPanPlace place{{m_listener[0], m_listener[1], m_listener[2]},
                                {m_listener[6], m_listener[7], m_listener[8]},
                                {r.position[0], r.position[1], r.position[2]},
                                r.radius};
        SKIPanGains gains{r.rampValid, r.leftGain, r.rightGain};
        KIMix_Pan(mix, own, place, &gains);
        r.rampValid = gains.rampValid;
        r.leftGain = gains.left;
        r.rightGain = gains.right;
      }
      board.ClearRing();
    }
    for (uint32_t j = 0; j < 2 * n; ++j)
      out[j] = KIMix_Saturate(mix[j]);
  }
  m_stereoCount += 2 * n;

  const double refresh = m_lastAppliedRate > 0.0 ? m_lastAppliedRate : m_appliedRate.load();
  const uint32_t deliver = KIMix_DeliverCount(m_stereoCount, KIMix_ValuesPerFrame(GetAudioSampleRate(), refresh));
  if (deliver != 0)
  {
    // Values count as delivered even without a callback, which keeps the buffer from filling up.
    if (m_pfnAudioOut)
      m_pfnAudioOut(this, m_stereoOut.data(), deliver);
    std::copy(m_stereoOut.begin() + deliver, m_stereoOut.begin() + m_stereoCount, m_stereoOut.begin());
    m_stereoCount -= deliver;
  }
  m_soundBoard.ClearRing();
}
