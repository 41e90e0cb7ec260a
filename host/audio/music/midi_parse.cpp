// Reading a Standard MIDI File into per-track event arrays. The file comes from scripts, so every
// length is checked against the end of its track before anything after it is read; playing then
// reads no variable-length numbers and no byte outside an event's checked data.
#include "host/audio/music/midi_context.h"

#include <cstring>

namespace
{

// Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t BigEndian32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t BigEndian16(const uint8_t* p)
{
  return (uint32_t(p[0]) << 8) | p[1];
}

// A cursor over one track's data; every read fails rather than passing `end`.
struct SReader
{
  const uint8_t* bytes;
  uint32_t pos;
  uint32_t end;

  // Up to four bytes of 7 bits; a fifth continuation byte or the end of the track fails.
  EMidiError Number(uint32_t* value)
  {
    uint32_t v = 0;
    // Each byte appends seven bits, highest group first, and a clear top bit ends the number: 0x81
    // 0x48 gives (1 << 7) | 0x48 = 200. Four bytes yield at most 28 bits, so v cannot overflow.
    // *value is written only on success.
    for (int i = 0; i < 4; i++)
    {
      if (pos >= end)
        return EMidiError::EventPastTrack;
      const uint8_t b = bytes[pos++];
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80))
      {
        *value = v;
        return EMidiError::Ok;
      }
    }
    return EMidiError::LongNumber;
  }
};

} // namespace

const char* Midi_ErrorText(EMidiError error)
{
  switch (error)
  {
  case EMidiError::Ok: return "accepted";
  case EMidiError::BadHeader: return "not a MIDI file header";
  case EMidiError::NoTracks: return "no tracks";
  case EMidiError::BadDivision: return "unsupported division";
  case EMidiError::BadChunk: return "track chunk expected";
  case EMidiError::ChunkPastEnd: return "track chunk runs past the file";
  case EMidiError::LongNumber: return "variable-length number longer than four bytes";
  case EMidiError::EventPastTrack: return "event runs past its track";
  case EMidiError::NoStatus: return "event without a status byte";
  }
  return "unknown";
}

bool CZorvaneMidiContext::Parse()
{
  const uint8_t* b = m_bytes.get();
  // The size test comes before memcmp and the length read, so a short buffer is refused before its
  // bytes are touched.
  if (!b || m_size <= 14 || std::memcmp(b, "MThd", 4) != 0 || BigEndian32(b + 4) != 6)
  {
    m_error = EMidiError::BadHeader;
    return false;
  }
  const uint32_t trackCount = BigEndian16(b + 10);
  m_division = BigEndian16(b + 12);
  if (trackCount == 0)
  {
    m_error = EMidiError::NoTracks;
    return false;
  }
  // ProcessEvents divides by m_division, so zero must not get past this point.
  if (m_division == 0 || (m_division & 0x8000))
  {
    m_error = EMidiError::BadDivision;
    return false;
  }
  // The position is 64-bit because a chunk length can be close to 2^32; in 32 bits the
  // end-of-chunk sum could wrap and pass the check.
  uint64_t p = 14;
  for (uint32_t t = 0; t < trackCount; t++)
  {
    if (p + 8 > m_size || std::memcmp(b + p, "MTrk", 4) != 0)
    {
      m_error = EMidiError::BadChunk;
      return false;
    }
    const uint64_t length = BigEndian32(b + p + 4);
    if (p + 8 + length > m_size)
    {
      m_error = EMidiError::ChunkPastEnd;
      return false;
    }
    // The track is appended before it is parsed, so a refusal can leave a half-filled entry, which
    // the constructor clears.
    SMidiTrack& track = m_tracks.emplace_back();
    track.dataOffset = uint32_t(p + 8);
    track.dataLength = uint32_t(length);
    if (!ParseTrack(track))
      return false;
    p += 8 + length;
  }
  return true;
}

bool CZorvaneMidiContext::ParseTrack(SMidiTrack& track)
{
  SReader r{m_bytes.get(), track.dataOffset, track.dataOffset + track.dataLength};
  // Zero means no status byte seen yet, so a track whose first event starts with a data byte ends
  // in NoStatus.
  uint32_t running = 0;
  while (r.pos < r.end)
  {
    SMidiEvent e{};
    if ((m_error = r.Number(&e.delta)) != EMidiError::Ok)
      return false;
    if (r.pos >= r.end)
    {
      m_error = EMidiError::EventPastTrack;
      return false;
    }
    // A byte below 0x80 is left unread as event data and the previous status applies again: after
    // 90 3C 64, the bytes 00 3E 64 are another 0x90 event with delta 0.
    if (r.bytes[r.pos] & 0x80)
      running = r.bytes[r.pos++];
    e.status = running;
    if (running == 0xFF)
    {
      e.kind = kMidiEventMeta;
      if (r.pos >= r.end)
      {
        m_error = EMidiError::EventPastTrack;
        return false;
      }
      e.metaType = r.bytes[r.pos++];
      if ((m_error = r.Number(&e.length)) != EMidiError::Ok)
        return false;
    }
    else if (running >= 0xF0)
    {
      e.kind = kMidiEventSysEx;
      if ((m_error = r.Number(&e.length)) != EMidiError::Ok)
        return false;
    }
    else if (running >= 0x80)
    {
      e.kind = kMidiEventChannel;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // messages two.
      e.length = (running >= 0xC0 && running <= 0xDF) ? 1 : 2;
    }
    else
    {
      m_error = EMidiError::NoStatus;
      return false;
    }
    if (uint64_t(r.pos) + e.length > r.end)
    {
      m_error = EMidiError::EventPastTrack;
      return false;
    }
    // The offset counts from the start of the file, not of the track, because CarryOut and
    // ChannelMessage add it to m_bytes directly.
    e.offset = r.pos;
    r.pos += e.length;
    track.events.push_back(e);
  }
  return true;
}

CZorvaneMidiContext::CZorvaneMidiContext(std::shared_ptr<const uint8_t[]> bytes, uint32_t size)
    : m_bytes(std::move(bytes)), m_size(size)
{
  for (SMidiVoice& v : m_voices)
    v = {0xFFFF, -1, -1, -1};
  // 0xFF marks a note that holds no voice; real voice numbers are 0 to 8.
  std::memset(m_noteMap, 0xFF, sizeof m_noteMap);
  if (!Parse())
  {
    m_tracks.clear();
    return;
  }
  // Reset returns at once while m_valid is clear, and its register writes go through m_synth, so
  // both must be set before the call.
  m_valid = 1;
  m_synth = std::make_shared<CZorYM3812>();
  Reset();
}
