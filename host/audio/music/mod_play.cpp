// The sequencer: one row sets notes and effects for every channel, and each tick moves the
// running effects (slides, vibrato, tremolo, arpeggio, cuts, delays, retriggers) on.
#include "host/audio/music/mod_context.h"

#include <algorithm>

namespace
{

// Finetune -8..7 to its row of the period table (rows 8-15 hold -8..-1).
uint32_t FinetuneRow(int32_t finetune)
{
  // The mask turns a negative finetune into its row by two's complement: -1 becomes 15 and -8
  // becomes 8. The clamp comes first because a sum of two finetunes can leave the range.
  return uint32_t(std::clamp(finetune, -8, 7)) & 15;
}

} // namespace

// Gives the target of a tone slide. StartNote makes the same choice itself because it also has to
// keep the table index.
int32_t CZorvaneMODContext::PeriodThroughFinetune(const SMODNote& note, int32_t finetune) const
{
  if (finetune != 0 && note.noteIndex >= 0)
    return kMODPeriods[note.noteIndex + 60 * FinetuneRow(note.finetuneRow + finetune)];
  return note.period;
}

// RunTick calls this when the row's ticks are used up. The position moves on before the channels
// are read, so r and q name the row being played while m_row and m_pattern already name the next
// one, which a break or jump may then replace.
void CZorvaneMODContext::ProcessRow()
{
  if (SongEnded())
    return;
  const uint32_t r = m_row;
  const uint32_t q = m_pattern;
  m_row = r + 1;
  if (m_row == 64)
  {
    m_row = 0;
    m_songPosition++;
    m_pattern = OrderAt(m_songPosition);
  }
  // -1 means no request. RowEffect stores a break or jump only while the value is negative, so the
  // first channel asking on a row wins.
  m_breakRow = -1;
  m_jumpPattern = -1;
  const uint32_t count = ChannelCount();
  for (uint32_t j = 0; j < count; j++)
  {
    // Notes lie pattern by pattern, then row by row, then by channel. With 4 channels, pattern 1,
    // row 2, channel 3 is (2 + 64) * 4 + 3 = 267.
    const uint32_t index = (r + q * 64) * count + j;
    SMODChannel& ch = m_channels[j];
    const SMODNote& note = m_notes[index];
    // These last for one row. Volume, portamento speed and the cut and delay countdowns carry
    // over.
    ch.vibratoOffset = 0;
    ch.retriggerInterval = 0;
    ch.effects = 0;
    StartNote(ch, note, index);
    if (note.effect != 0)
      RowEffect(ch, note, r);
  }
  if (m_breakRow >= 0)
  {
    m_songPosition++;
    m_pattern = OrderAt(m_songPosition);
    // A break past the pattern's last row would address the next pattern's notes (or none).
    m_row = m_breakRow > 63 ? 0 : uint32_t(m_breakRow);
  }
  if (m_jumpPattern >= 0)
  {
    m_row = 0;
    m_pattern = uint32_t(m_jumpPattern) < m_patternCount ? uint32_t(m_jumpPattern) : 0;
  }
}

// Sample and period act separately. A sample number alone reloads volume and data and leaves the
// pitch, while a period alone strikes the channel's current sample again.
void CZorvaneMODContext::StartNote(SMODChannel& ch, const SMODNote& note, uint32_t index)
{
  const uint32_t command = note.effect >> 8;
  if (note.sample != 0 && note.sample <= 31)
  {
    const SMODSample& s = m_samples[note.sample - 1];
    ch.volume = s.volume;
    ch.data = s.data;
    ch.length = s.length;
    ch.repeatStart = s.repeatStart;
    ch.repeatLength = s.repeatLength;
    ch.finetune = s.finetune;
    if (command == 3)
    {
      // A tone slide keeps playing from the old position, which may lie past the end of the new
      // sample. With repeat start 200 and repeat length 300 in a sample of 1000, position 700 is
      // past end 500 and goes to 200.
      const uint32_t end = ch.repeatLength ? std::min(ch.length, ch.repeatStart + ch.repeatLength) : ch.length;
      if (ch.active && ch.position >= end)
        ch.position = ch.repeatLength ? std::min(ch.repeatStart, end) : 0.0;
    }
    else
      ch.position = 0.0;
  }
  if (note.period == 0)
    return;
  ch.active = 1;
  // Remembered so that the set-finetune effect can look the note up again.
  ch.lastNote = int32_t(index);
  // A tone slide keeps the old period as its starting point; RowEffect makes the new note the
  // target.
  if (command == 3)
    return;
  ch.position = 0.0;
  if (ch.finetune != 0 && note.noteIndex >= 0)
  {
    // The index includes the finetune row, so note 12 in row 15 is entry 912. Arpeggio adds its
    // offsets to this index.
    ch.noteTableIndex = note.noteIndex + 60 * int32_t(FinetuneRow(note.finetuneRow + ch.finetune));
    ch.period = kMODPeriods[ch.noteTableIndex];
  }
  else
  {
    ch.noteTableIndex = note.noteIndex;
    ch.period = note.period;
  }
  // Makes MixFrame work out the step from the new period at its next frame.
  ch.stepDirty = 1;
  ch.vibratoPosition = 0;
  ch.tremoloPosition = 0;
}

// Commands that run over time only store their settings and set a bit here; TickChannel does the
// work. RunTick ticks right after the row, so they already act on the row's own tick.
void CZorvaneMODContext::RowEffect(SMODChannel& ch, const SMODNote& note, uint32_t)
{
  const uint32_t c = note.effect >> 8;
  const int32_t a = int32_t(note.effect & 0xFF);
  const int32_t x = a >> 4;
  const int32_t y = a & 0x0F;
  // A high nibble slides up and a low one down: 0x40 gives 4 and 0x03 gives -3. Arguments with
  // both or neither set are left out by oneSlide.
  const int32_t w = x != 0 ? x : -y;
  const bool oneSlide = a != 0 && !(x != 0 && y != 0);
  switch (c)
  {
  case 0x0:
    if (ch.noteTableIndex >= 0)
    {
      ch.arpeggio[0] = StepOf(ch.period + ch.vibratoOffset);
      ch.arpeggio[1] = StepOf(kMODPeriods[std::min(ch.noteTableIndex + x, 959)]);
      ch.arpeggio[2] = StepOf(kMODPeriods[std::min(ch.noteTableIndex + y, 959)]);
      // The tick that follows at once raises this to 3, and 3 % 3 is 0, so the row begins on the
      // unshifted note.
      ch.arpeggioCounter = 2;
      ch.effects |= kMODArpeggio;
    }
    break;
  // A smaller period is a higher pitch, so sliding up subtracts.
  case 0x1: ch.slide = -a; ch.effects |= kMODPorta; break;
  case 0x2: ch.slide = a; ch.effects |= kMODPorta; break;
  case 0x3:
    ch.portaTarget = note.period != 0 ? PeriodThroughFinetune(note, ch.finetune) : 0;
    // A zero argument keeps the speed of an earlier slide.
    if (a != 0)
      ch.portaSpeed = a;
    ch.portaUp = ch.period < ch.portaTarget;
    ch.effects |= kMODTonePorta;
    break;
  case 0x4:
    ch.vibratoSpeed = x;
    ch.vibratoDepth = y;
    ch.effects |= kMODVibrato;
    break;
  case 0x5:
    ch.effects |= kMODTonePorta;
    if (oneSlide)
    {
      ch.volumeSlide = w;
      ch.effects |= kMODVolumeSlide;
    }
    break;
  case 0x6:
    ch.effects |= kMODVibrato;
    if (oneSlide)
    {
      ch.volumeSlide = w;
      ch.effects |= kMODVolumeSlide;
    }
    break;
  case 0x7:
    ch.tremoloSpeed = x;
    ch.tremoloDepth = y;
    // TickChannel writes the volume on every tremolo tick, so the swing needs a fixed centre or
    // its offsets would add up.
    ch.tremoloBase = ch.volume;
    ch.effects |= kMODTremolo;
    break;
  case 0x8:
    ch.panSet = 1;
    ch.pan = a > 128 ? 64 : a;
    ch.surround = a == 0xA4;
    break;
  case 0x9:
    if (a != 0)
      ch.position = a * 256.0;
    break;
  case 0xA:
    if (oneSlide)
    {
      ch.volumeSlide = w;
      ch.effects |= kMODVolumeSlide;
    }
    break;
  case 0xB:
    if (m_jumpPattern < 0)
      m_jumpPattern = a;
    break;
  case 0xC: ch.volume = a; break;
  case 0xD:
    if (m_breakRow < 0)
      m_breakRow = 10 * x + y;
    break;
  case 0xE: ExtendedEffect(ch, note, uint32_t(x), uint32_t(y)); break;
  case 0xF:
    // From 32 up the argument is a tempo: 125 gives 50 ticks a second, or 20000 microseconds each.
    // Below that it is the number of ticks per row, and zero is ignored.
    if (a >= 32)
      m_tickLength = 1000000.0 / double((a * 2) / 5);
    else if (a != 0)
      m_speed = uint32_t(a);
    break;
  }
}

void CZorvaneMODContext::ExtendedEffect(SMODChannel& ch, const SMODNote&, uint32_t x, uint32_t y)
{
  switch (x)
  {
  case 0x1: ch.period = std::max(ch.period - 1, 1); ch.stepDirty = 1; break;
  case 0x2: ch.period++; ch.stepDirty = 1; break;
  case 0x5:
    // The nibble is signed: 15 means -1 and 8 means -8.
    ch.finetune = y >= 8 ? int32_t(y) - 16 : int32_t(y);
    if (ch.lastNote >= 0)
    {
      const SMODNote& last = m_notes[uint32_t(ch.lastNote)];
      ch.period = (y != 0 && last.noteIndex >= 0) ? kMODPeriods[last.noteIndex + 60 * y] : last.period;
    }
    break;
  case 0x9:
    // Starting at 1 keeps the row's own tick from retriggering for intervals above 1. With
    // interval 3 the sample restarts on the third tick.
    ch.retriggerCounter = 1;
    ch.retriggerInterval = int32_t(y);
    break;
  case 0xA: ch.volume = std::min(ch.volume + int32_t(y), 64); break;
  case 0xB: ch.volume = std::max(ch.volume - int32_t(y), 0); break;
  case 0xC: ch.cutCountdown = int32_t(y); break;
  case 0xD:
    // MixFrame passes over an inactive channel without moving its position, so the note begins
    // where StartNote left it once the countdown ends.
    ch.active = 0;
    ch.delayCountdown = int32_t(y);
    break;
  case 0xE:
    if (y != 0)
      m_tickCountdown += int32_t((y - 1) * m_speed);
    break;
  default: break; // filter, glissando, waveform control, loops, coarse pan, invert loop
  }
}

// Changes only the channel's state. Whatever alters the pitch sets stepDirty, and MixFrame then
// derives the new step.
void CZorvaneMODContext::TickChannel(SMODChannel& ch)
{
  if (ch.effects & kMODTonePorta)
  {
    // The direction was fixed on the row, and min and max stop the slide exactly on the target.
    if (ch.portaUp && ch.period < ch.portaTarget)
      ch.period = std::min(ch.period + ch.portaSpeed, ch.portaTarget);
    else if (!ch.portaUp && ch.period > ch.portaTarget)
      ch.period = std::max(ch.period - ch.portaSpeed, ch.portaTarget);
    ch.stepDirty = 1;
  }
  if (ch.effects & kMODPorta)
  {
    ch.period = std::clamp(ch.period + ch.slide, 1, 4096);
    ch.stepDirty = 1;
  }
  if (ch.effects & kMODVibrato)
  {
    const int32_t v = (ch.vibratoDepth * kMODSine[ch.vibratoPosition & 31]) >> 7;
    // The second half of the 64-step cycle reuses the 32 entries with the sign turned. The offset
    // stays apart from the period, so vibrato never shifts the note itself.
    ch.vibratoOffset = (ch.vibratoPosition & 63) > 32 ? -v : v;
    ch.vibratoPosition += ch.vibratoSpeed;
    ch.stepDirty = 1;
  }
  if (ch.effects & kMODTremolo)
  {
    const int32_t v = (ch.tremoloDepth * kMODSine[ch.tremoloPosition & 31]) >> 6;
    ch.volume = std::clamp(ch.tremoloBase + ((ch.tremoloPosition & 63) > 32 ? -v : v), 0, 64);
    ch.tremoloPosition += ch.tremoloSpeed;
  }
  if (ch.effects & kMODArpeggio)
    ch.arpeggioCounter++;
  if (ch.effects & kMODVolumeSlide)
    ch.volume = std::clamp(ch.volume + ch.volumeSlide, 0, 64);
  // Zero means no cut is waiting, so the countdown stops there and does not go negative.
  if (ch.cutCountdown != 0 && --ch.cutCountdown == 0)
    ch.volume = 0;
  if (ch.delayCountdown != 0 && --ch.delayCountdown == 0)
    ch.active = 1;
  if (ch.retriggerInterval != 0)
  {
    const int32_t old = ch.retriggerCounter++;
    if (old % ch.retriggerInterval == 0)
    {
      ch.position = 0.0;
      ch.active = 1;
    }
  }
}

void CZorvaneMODContext::ProcessTick()
{
  // Inactive channels tick too; otherwise a delayed note would never start.
  for (SMODChannel& ch : m_channels)
    TickChannel(ch);
}
