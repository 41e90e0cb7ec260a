// Where each field of a machine state lies, found by walking the stream with its own counts, so
// tests can damage one field or remove the fields a version lacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct SStateFields
{
  size_t blockA, blockB, hostData, scheduler, cpu, pages, dsp, stereo, tail, ata, ataTiming, identify, sound,
      transient, disk, instances, end;
};

inline uint32_t StreamU32(const std::vector<uint8_t>& s, size_t at)
{
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

inline void PutU32(std::vector<uint8_t>& s, size_t at, uint32_t v)
{
  std::memcpy(s.data() + at, &v, 4);
}

/// The field offsets of a whole version 4 stream.
inline SStateFields WalkState(const std::vector<uint8_t>& s)
{
  SStateFields f{};
  f.blockA = 4 + 0x80000 + 0x800000;
  f.blockB = f.blockA + 160;
  f.hostData = f.blockB + 32;
  size_t at = f.hostData + 4;
  for (uint32_t i = 0, n = StreamU32(s, f.hostData); i < n; ++i)
    at += 12 + StreamU32(s, at + 8);
  f.scheduler = at;
  f.cpu = at + 16 + 24 * size_t{StreamU32(s, at + 8)} + 8 * size_t{StreamU32(s, at + 12)};
  f.pages = f.cpu + 3696;
  const uint32_t lowest = StreamU32(s, f.cpu + 0x558), highest = StreamU32(s, f.cpu + 0x55C);
  f.dsp = f.pages + 0x4000 + (highest >= lowest ? 8 * (size_t{highest} - lowest + 1) : 0);
  f.stereo = f.dsp + 13792;
  f.tail = f.stereo + 4 + 2 * size_t{StreamU32(s, f.stereo)};
  f.ata = f.tail + 4 + 4 * size_t{StreamU32(s, f.tail)};
  f.ataTiming = f.ata + 584;
  f.identify = f.ataTiming + 32;
  f.sound = f.identify + 512;
  f.transient = f.sound + 120;
  f.disk = f.transient + 1;
  uint32_t words = StreamU32(s, f.disk + 8), first = StreamU32(s, f.disk + 12), last = StreamU32(s, f.disk + 16);
  at = f.disk + 24;
  if (words != 0)
  {
    for (uint32_t w = first; w <= last; ++w)
    {
      uint64_t bits;
      std::memcpy(&bits, s.data() + at, 8);
      at += 8;
      f.end += 512 * static_cast<size_t>(__builtin_popcountll(bits)); // sectors, added below
    }
  }
  f.instances = at + f.end;
  f.end = f.instances + 4 + 13956 * size_t{StreamU32(s, f.instances)};
  return f;
}

/// `s` with the bytes [from, to) removed.
inline std::vector<uint8_t> Without(std::vector<uint8_t> s, size_t from, size_t to)
{
  s.erase(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
  return s;
}
