// The scramble keys shared by the host and the machine plug-in, and the one routine that applies
// them. Scrambling is an XOR, so the same call scrambles and unscrambles. It keeps casual eyes off
// a few stored payloads; it is not encryption and protects nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kScrambleTableSize = 32;

/// First word table of the scrambled inflate (host entry 24).
inline constexpr uint64_t kScrambleTableA[kScrambleTableSize] = {
    0xD595381C420F4124ULL, 0xFDF5F85A140F7F70ULL, 0xD7B5049308AA3AFCULL, 0xB8216270AF9612DEULL, 0xA92DA36A8E8CEA12ULL,
    0xF9C2A046C9D96C4AULL, 0x0CC1FF3BCC8D6E65ULL, 0x36EFF2A6C00B9B26ULL, 0x187D4AFCA96D0283ULL, 0xC2B08EECE47BFC34ULL,
    0x15861C2EE4E6D0A3ULL, 0x09B879F175EDD3EEULL, 0x56C4B5D871402555ULL, 0x56738EDE497712BAULL, 0x51DF234EDDF2B4EBULL,
    0x477BF80512B61D92ULL, 0xFBFFA53DBA818F45ULL, 0x5DDE7236160E07A1ULL, 0xC511BE0E4C6A58BDULL, 0xB71E65BAA8E8CC98ULL,
    0x0383295FE23CBB9FULL, 0xCC2FEC6DC2DF99E7ULL, 0xD5C4D85A5BDDA31DULL, 0xC679E7D3DA621E75ULL, 0xDA0B9B5461495110ULL,
    0x70A23E7644A5D035ULL, 0x03AB2E21258C52EFULL, 0x451655D1F33301F9ULL, 0x99506DD98CC4EA91ULL, 0x60F8F4550C5B63A9ULL,
    0x447644F685D3A0BEULL, 0x0A6F9EA050E9923DULL,
};

/// Second word table of the scrambled inflate.
inline constexpr uint64_t kScrambleTableB[kScrambleTableSize] = {
    0x164EEF14A294EB7AULL, 0x2EE7A4BBFD441DC0ULL, 0xB8D38CB95317B8FDULL, 0x43BD790C88BEC8CEULL, 0x14E008D975D12B68ULL,
    0x1BA493EADD809DBBULL, 0xA2D0BE3EEF6A0E92ULL, 0xECB9967DC918EBA9ULL, 0x1044C84E86D6D739ULL, 0x7A5ADF72A3C9ABB5ULL,
    0x11A8212F47F31228ULL, 0x855BB9154DBAA702ULL, 0xAA08E6E74B4092CCULL, 0x1CA6BC7E608D0949ULL, 0xC4FAA09FC3DDE484ULL,
    0xEEAD488DCB8D42D5ULL, 0x8BAAE7FCE52BB554ULL, 0xC30896FE9860B747ULL, 0x26FD44BEB03EE98FULL, 0xF866EB4AFB63DE62ULL,
    0x0CF6694F153C5729ULL, 0xFC416AC217D42FA1ULL, 0x09C411887270D530ULL, 0x2AB26E97DA4EDC23ULL, 0x84C9B5B288071D90ULL,
    0xE35FE136A8591060ULL, 0xD01CF5F6B50E2196ULL, 0x5F8A85F050666714ULL, 0x4CAE510AC2336288ULL, 0x472F7C20BF81FD74ULL,
    0x47008BEF4F7D188BULL, 0x75BE17CC34D37ACEULL,
};

/// The short repeating key of the scrambled built-in assets.
inline constexpr uint8_t kScrambledAssetKey[16] = {0xDC, 0xC5, 0x89, 0x99, 0x03, 0xA4, 0x04, 0xFF,
                                                   0xC2, 0x04, 0x56, 0x14, 0x31, 0xF6, 0xF2, 0xD7};

/// The word that scrambles 64-bit word `index` of a payload: one word from each table, chosen by
/// the two selectors and the word's position so that equal words at different places differ.
constexpr uint64_t Scramble_WordKey(uint32_t selectorA, uint32_t selectorB, size_t index)
{
  size_t a = (selectorA + index) % kScrambleTableSize;
  size_t b = (selectorB ^ (index * 7u)) % kScrambleTableSize;
  return kScrambleTableA[a] ^ kScrambleTableB[b] ^ (uint64_t(index) * 0x9E3779B97F4A7C15ULL);
}

/// XORs whole 64-bit little-endian words of data (size is a multiple of 8) with their keys.
inline void Scramble_ApplyWords(uint8_t* data, size_t size, uint32_t selectorA, uint32_t selectorB)
{
  for (size_t i = 0; i + 8 <= size; i += 8)
  {
    uint64_t word = 0;
    std::memcpy(&word, data + i, 8);
    word ^= Scramble_WordKey(selectorA, selectorB, i / 8);
    std::memcpy(data + i, &word, 8);
  }
}

/// XORs every byte with the repeating asset key.
inline void Scramble_ApplyAssetKey(uint8_t* data, size_t size)
{
  for (size_t i = 0; i < size; ++i)
    data[i] ^= kScrambledAssetKey[i % sizeof(kScrambledAssetKey)];
}
