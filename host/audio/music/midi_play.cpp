// Playing the parsed events: exact integer event times, voice allocation over the synthesiser's
// nine channels, and the register writes of notes and instruments.
#include "host/audio/music/midi_context.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// F-numbers of one octave at block b for the notes from 19 up; lower notes use block 0.
constexpr uint16_t kOctave[12] = {517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975};
constexpr uint16_t kLowest[7] = {345, 365, 387, 410, 435, 460, 488};

// Register offset of each channel's modulator; its carrier lies 3 higher, so channel 3 uses
// offsets 8 and 11.
constexpr uint8_t kModulatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Address and value pairs, written by Reset in this order. Address 0x04 occurs several times, so
// the last of its values is the one left standing.
constexpr uint8_t kResetWrites[][2] = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60},
                                       {0x04, 0x80}, {0x01, 0x20}, {0x04, 0x00}, {0x08, 0x40}, {0xBD, 0x00}};

constexpr uint32_t kDrumChannel = 9;

} // namespace

// From note 19 up, the remainder picks the F-number and the quotient the block: note 69 is 50
// above 19, giving entry 2 (580) in block 4. The block field has three bits, so notes from 115 up
// stay in block 7.
void Midi_NoteFrequency(uint32_t note, uint32_t* fnum, uint32_t* block)
{
  if (note < 7)
  {
    *fnum = kLowest[note];
    *block = 0;
  }
  else if (note < 19)
  {
    *fnum = kOctave[note - 7];
    *block = 0;
  }
  else
  {
    *fnum = kOctave[(note - 19) % 12];
    *block = std::min(7u, (note - 19) / 12);
  }
}

void CZorvaneMidiContext::Reset()
{
  if (!m_valid)
    return;
  m_clock = 0.0;
  Restart(0);
  for (auto [a, v] : kResetWrites)
    Write(a, v);
  for (uint32_t n = 0; n < 9; n++)
  {
    const uint8_t o = kModulatorOffset[n];
    Write(0x20 + o, 0x01);
    Write(0x20 + o + 3, 0x01);
    Write(0x40 + o, 0x10);
    Write(0x40 + o + 3, 0x10);
  }
  // Writing 0 clears the key-on bit. Instrument -1 makes the next NoteOn reload the voice, which
  // is needed because the loop above overwrote some of its operator registers.
  for (uint32_t n = 0; n < 9; n++)
  {
    Write(uint8_t(0xB0 + n), 0x00);
    m_voices[n] = {0xFFFF, -1, -1, -1};
  }
  std::memset(m_noteMap, 0xFF, sizeof m_noteMap);
  for (uint32_t c = 0; c < 16; c++)
  {
    m_program[c] = uint8_t(c);
    m_expression[c] = 127;
    m_detune[c] = -256;
  }
  m_bank.assign(Midi_BuiltInBank(), Midi_BuiltInBank() + kMidiBankSize);
}

void CZorvaneMidiContext::Restart(uint64_t time)
{
  for (SMidiTrack& t : m_tracks)
  {
    t.eventIndex = 0;
    t.lastTime = 0;
    t.baseTime = 0;
    t.tempo = 500000;
    t.ownTempo = 0;
  }
  m_restartTime = time;
  m_restartPending = 1;
  // The next check time belongs to the abandoned pass: kept, it would silence a restarted song
  // until the old position came round again.
  m_nextCheck = 0;
}

// A track without events counts as finished.
bool CZorvaneMidiContext::AllTracksDone() const
{
  for (const SMidiTrack& t : m_tracks)
    if (t.eventIndex < t.events.size())
      return false;
  return true;
}

void CZorvaneMidiContext::ProcessEvents()
{
  if (!m_valid)
    return;
  // The clock is rounded to the nearest microsecond, and a negative one counts as 0, since
  // converting a negative double to unsigned is undefined.
  const uint64_t a = static_cast<uint64_t>(std::max(0.0, m_clock + 0.5));
  if (a < m_nextCheck)
    return;
  uint64_t b = std::numeric_limits<uint64_t>::max();
  for (SMidiTrack& track : m_tracks)
  {
    if (track.eventIndex >= track.events.size())
      continue;
    uint64_t e = track.lastTime;
    while (e < a)
    {
      // Read again for each event, so a tempo change just carried out applies to the next delta. A
      // track without a tempo event of its own follows the first track.
      const uint64_t tempo = track.ownTempo ? track.tempo : m_tracks[0].tempo;
      const SMidiEvent& event = track.events[track.eventIndex];
      // With division 480 and tempo 500000, a delta of 240 ticks is 250000 microseconds. Delta has
      // at most 28 bits and tempo 24, so the product fits in 64.
      const uint64_t f = track.baseTime + uint64_t(event.delta) * tempo / m_division;
      e = std::max(e, f);
      // Not due yet: the index and base time stay, and e now holds this event's time as a
      // candidate for the next check.
      if (f > a)
      {
        track.lastTime = a;
        break;
      }
      track.baseTime = f;
      track.eventIndex++;
      CarryOut(track, event, f);
      track.lastTime = f;
      if (track.eventIndex >= track.events.size() || f >= a)
        break;
    }
    b = std::min(b, e);
  }
  // b keeps its maximum when no track had events left, and m_nextCheck is then unchanged.
  if (b != std::numeric_limits<uint64_t>::max())
    m_nextCheck = b;
}

void CZorvaneMidiContext::CarryOut(SMidiTrack& track, const SMidiEvent& event, uint64_t time)
{
  if (event.kind == kMidiEventChannel)
  {
    ChannelMessage(event);
    return;
  }
  if (event.kind != kMidiEventMeta || event.metaType != 0x51 || event.length != 3)
    return;
  const uint8_t* d = m_bytes.get() + event.offset;
  // Three bytes, highest first: 07 A1 20 is 500000.
  track.tempo = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
  track.ownTempo = 1;
  // The maximum keeps a track whose base time is already later from moving back.
  for (SMidiTrack& t : m_tracks)
    t.baseTime = std::max(t.baseTime, time);
}

void CZorvaneMidiContext::ChannelMessage(const SMidiEvent& event)
{
  const uint8_t* d = m_bytes.get() + event.offset;
  const uint32_t n = event.status & 0x0F;
  const uint32_t d0 = d[0];
  const uint32_t d1 = event.length > 1 ? d[1] : 0;
  switch (event.status & 0xF0)
  {
  // A note-on with velocity 0 is a note-off, so it falls through to the next case.
  case 0x90:
    if (d1 != 0)
    {
      NoteOn(n, d0 & 0x7F, d1);
      break;
    }
    [[fallthrough]];
  case 0x80: NoteOff(n, d0 & 0x7F); break;
  case 0xB0:
    if (d0 == 11)
      m_expression[n] = uint16_t(d1);
    else if (d0 == 120 || d0 == 123)
      for (const SMidiVoice& v : m_voices)
        if (v.channel == int16_t(n))
          NoteOff(n, uint32_t(v.note));
    break;
  case 0xC0: m_program[n] = uint8_t(d0 & 0x7F); break;
  default: break; // aftertouch, channel pressure and pitch bend change nothing
  }
}

void CZorvaneMidiContext::NoteOn(uint32_t c, uint32_t k, uint32_t velocity)
{
  if (!m_valid || c > 15 || k > 127 || (m_muteMask & (1u << c)))
    return;
  const uint32_t i = c == kDrumChannel ? k + 128 : m_program[c];
  // A note that is still held keeps its voice, so one channel and note never occupy two.
  uint32_t v = m_noteMap[c][k];
  if (v == 0xFF)
  {
    int32_t freeVoice = -1;
    // A free voice that already has this instrument wins, which saves reloading it; otherwise the
    // highest-numbered free voice is taken.
    for (uint32_t n = 0; n < 9 && v == 0xFF; n++)
      if (m_voices[n].channel == -1)
      {
        if (m_voices[n].instrument == int16_t(i))
          v = n;
        freeVoice = int32_t(n);
      }
    if (v == 0xFF && freeVoice >= 0)
      v = uint32_t(freeVoice);
    if (v == 0xFF)
    {
      // No voice is free, so the one with the lowest age, started longest ago, is taken. NoteOff
      // must run first to clear the old note's map entry, or a later note-off for it would cut the
      // new note.
      v = 0;
      for (uint32_t n = 1; n < 9; n++)
        if (m_voices[n].age < m_voices[v].age)
          v = n;
      NoteOff(uint32_t(m_voices[v].channel), uint32_t(m_voices[v].note));
    }
  }
  SMidiVoice& voice = m_voices[v];
  const SFMInstrument& entry = m_bank[i];
  if (voice.instrument != int16_t(i))
  {
    LoadInstrument(v, entry);
    voice.instrument = int16_t(i);
  }
  voice.channel = int16_t(c);
  voice.age = 0xFFFF;
  voice.note = int16_t(k);
  m_noteMap[c][k] = uint8_t(v);

  // Carrier level: velocity and expression scale the instrument's own level.
  uint32_t b = entry.carrier40;
  // The low six bits are attenuation, 63 being the quietest. Velocity 100 at expression 127 gives
  // 100; with an instrument level of 16, 100 * 47 / 127 = 37, and 37 ^ 0x3F = 26 is written. Full
  // velocity gives back the instrument's own 16.
  uint32_t h = velocity * m_expression[c] / 127;
  if (h == 0)
    b |= 0x3F;
  else
  {
    h *= 63 - (b & 0x3F);
    h = h > 8000 ? 63 : h / 127;
    b = (b & 0xC0) | (h < 1 ? 63 : (h ^ 0x3F));
  }
  Write(uint8_t(0x43 + kModulatorOffset[v]), uint8_t(b));

  const uint32_t played = c == kDrumChannel ? (entry.drumNote ? entry.drumNote : 60) : k;
  uint32_t fnum, block;
  Midi_NoteFrequency(played, &fnum, &block);
  // 128 units are about a semitone: from F-number 580, +128 adds 34 and -128 takes off 32. The two
  // directions need different factors because pitch is exponential in the F-number.
  const int64_t o = int64_t(m_detune[c]) + entry.detune;
  int64_t f = fnum;
  if (o < 0)
    f += o * f * 11 / 25088;
  else
  {
    f += o * f * 49 / 105472;
    // Up a block rather than past the 10-bit F-number; at the top block the pitch stops rising.
    while (f >= 1024 && block < 7)
    {
      f >>= 1;
      block++;
    }
    f = std::min<int64_t>(f, 1023);
  }
  Write(uint8_t(0xA0 + v), uint8_t(f & 0xFF));
  // Bits 0-1 are the top of the F-number, bits 2-4 the block, and 0x20 is key-on. F-number 515 in
  // block 4 writes 0x03, then 0x32. The low byte goes first so the note starts at its full pitch.
  Write(uint8_t(0xB0 + v), uint8_t(((f >> 8) | (block << 2) | 0x20) & 0xFF));
  // Ages fall by one per note started and stop at 0 rather than wrapping, which would make the
  // oldest voice look newest.
  for (SMidiVoice& other : m_voices)
    if (other.age != 0)
      other.age--;
}

void CZorvaneMidiContext::NoteOff(uint32_t c, uint32_t k)
{
  if (!m_valid || c > 15 || k > 127)
    return;
  // Notes that never started or lost their voice have no entry, so their note-off does nothing.
  const uint8_t v = m_noteMap[c][k];
  if (v == 0xFF)
    return;
  Write(uint8_t(0xB0 + v), 0x00);
  // The instrument number stays, so NoteOn can reuse the voice without loading it again.
  m_voices[v].channel = -1;
  m_voices[v].note = -1;
  m_noteMap[c][k] = 0xFF;
}

void CZorvaneMidiContext::LoadInstrument(uint32_t v, const SFMInstrument& e)
{
  if (!m_valid || v > 8)
    return;
  const uint8_t m = kModulatorOffset[v];
  // The carrier is put at full attenuation first, so the half-changed sound is not heard; NoteOn
  // writes the real level afterwards. Recording the loaded instrument in the voice is left to the
  // caller.
  Write(0x40 + m + 3, e.carrier40 | 0x3F);
  Write(0x40 + m, e.modulator40);
  Write(0xE0 + m, e.modulatorE0);
  Write(0xE0 + m + 3, e.carrierE0);
  Write(0x80 + m, e.modulator80);
  Write(0x80 + m + 3, e.carrier80);
  Write(0x60 + m, e.modulator60);
  Write(0x60 + m + 3, e.carrier60);
  Write(0x20 + m, e.modulator20);
  Write(0x20 + m + 3, e.carrier20);
  Write(uint8_t(0xC0 + v), e.channelC0);
}
