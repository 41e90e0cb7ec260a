// zlib wrappers. Both directions work on whole buffers; the input is fed in pieces that fit
// zlib's 32-bit counters and the output goes straight into the caller's buffer.
#include "host/media/zlib_codec.h"

#include "tools/zorv_scramble/scramble_keys.h"

#include <algorithm>
#include <climits>
#include <vector>
#include <zlib.h>

namespace
{
// Compresses and expands whole buffers through zlib's streaming interface, and computes CRC-32.
// The Host_ functions check pointers, turn the fast and raw flags into a level and window bits,
// and reduce every failure to -1; Zlib_Deflate and Zlib_Inflate own the z_stream and run the loop.
// Before each zlib call the loop tops up input, then output. An avail_out that is still 0 after
// that means the caller's capacity is used up.
constexpr size_t kMaxPiece = size_t(1) << 30;

// Hands zlib the next piece once the previous one is fully consumed; replacing it earlier would
// lose unread bytes. Both `in` and `left` advance at hand-over, so left == 0 means everything has
// been given to zlib, not that it has been read. An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
void FeedInput(z_stream& z, const uint8_t*& in, size_t& left)
{
  if (z.avail_in == 0 && left != 0)
  {
    size_t piece = std::min(left, kMaxPiece);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(piece);
    in += piece;
    left -= piece;
  }
}

// Grants more room only after the last grant is used up. next_out is not touched because zlib has
// already advanced it, so it must point at `out` before the first call.
void FeedOutput(z_stream& z, uint8_t* out, size_t capacity)
{
  if (z.avail_out == 0)
  {
    size_t used = size_t(z.next_out - out);
    z.avail_out = uInt(std::min(capacity - used, kMaxPiece));
  }
}

// After the caller's buffer is full, one more inflate call into a scratch byte tells an exact
// fit (the stream ends with nothing more) from output that is still pending.
int CheckNothingPending(z_stream& z)
{
  // One byte of room is needed because zlib may still have to read the end of the stream. If the
  // byte gets written, the output was too large; if neither that nor the end happens, the input is
  // incomplete.
  uint8_t scratch = 0;
  z.next_out = &scratch;
  z.avail_out = 1;
  int status = inflate(&z, Z_NO_FLUSH);
  if (status == Z_STREAM_END && z.avail_out == 1)
    return Z_OK;
  if (z.avail_out == 0)
    return Z_BUF_ERROR;
  return status == Z_OK || status == Z_BUF_ERROR || status == Z_NEED_DICT ? Z_DATA_ERROR : status;
}

int RunInflate(z_stream& z, const uint8_t* in, size_t srcLen, uint8_t* out, size_t capacity)
{
  z.next_out = out;
  // Zero makes the first FeedOutput call grant the initial room.
  z.avail_out = 0;
  for (;;)
  {
    // Input comes first because the check for a full buffer makes its own inflate call and feeds
    // nothing itself.
    FeedInput(z, in, srcLen);
    FeedOutput(z, out, capacity);
    if (z.avail_out == 0)
      return CheckNothingPending(z);
    int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END)
      return Z_OK;
    // No preset dictionary is ever supplied, so a stream that asks for one cannot be decoded.
    if (status == Z_NEED_DICT)
      return Z_DATA_ERROR;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && srcLen == 0 && z.avail_out != 0)
      return Z_DATA_ERROR; // the input ended before the stream did
    if (status != Z_OK && status != Z_BUF_ERROR)
      return status;
  }
}
} // namespace

int64_t Zlib_Deflate(void* dst, const void* src, size_t len, int level, int windowBits, size_t capacity)
{
  // Empty input produces no stream at all, and Host_Inflate would refuse the resulting 0 bytes.
  if (len == 0)
    return 0;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return -1;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  z.next_out = out;
  int status = Z_OK;
  while (status == Z_OK || status == Z_BUF_ERROR)
  {
    FeedInput(z, in, len);
    FeedOutput(z, out, capacity);
    if (z.avail_out == 0)
      break; // the capacity is used up and the stream has not ended
    // Z_FINISH may be given only once the last piece has been handed over; the loop then repeats
    // it until zlib reports the end of the stream.
    status = deflate(&z, len == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  int64_t produced = int64_t(z.next_out - out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? produced : -1;
}

int Zlib_Inflate(void* dst, const void* src, size_t srcLen, size_t dstCapacity, int windowBits, size_t& written)
{
  written = 0;
  z_stream z{};
  int status = inflateInit2(&z, windowBits);
  // Setup failures other than lack of memory are reported as Z_STREAM_ERROR.
  if (status != Z_OK)
    return status == Z_MEM_ERROR ? Z_MEM_ERROR : Z_STREAM_ERROR;
  uint8_t* out = static_cast<uint8_t*>(dst);
  status = RunInflate(z, static_cast<const uint8_t*>(src), srcLen, out, dstCapacity);
  written = std::min(size_t(z.next_out - out), dstCapacity);
  inflateEnd(&z);
  return status;
}

int32_t Host_Deflate(void* dst, const void* src, uint32_t capacity, uint32_t len, bool fast, bool raw)
{
  // A null pointer is accepted only together with a length of 0.
  if ((len != 0 && !src) || (capacity != 0 && !dst))
    return -1;
  int64_t size = Zlib_Deflate(dst, src, len, fast ? 1 : 9, raw ? kZlibRawWindowBits : kZlibWindowBits, capacity);
  // A result above INT32_MAX would turn negative in the return type, so it counts as a failure.
  return size > INT32_MAX ? -1 : int32_t(size);
}

int32_t Host_Inflate(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw)
{
  if ((srcLen != 0 && !src) || (dstCapacity != 0 && !dst))
    return -1;
  size_t written = 0;
  int status = Zlib_Inflate(dst, src, srcLen, dstCapacity, raw ? kZlibRawWindowBits : kZlibWindowBits, written);
  return status == 0 && written <= INT32_MAX ? int32_t(written) : -1;
}

int32_t Host_InflateScrambled(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw,
                              uint32_t selectorA, uint32_t selectorB)
{
  if (srcLen != 0 && !src)
    return -1;
  // The scrambling works on whole 8-byte words, so the copy is rounded up and padded with zeros:
  // 13 bytes become 16. Working on a copy also leaves the caller's source unchanged.
  std::vector<uint8_t> copy((size_t(srcLen) + 7) / 8 * 8, 0);
  std::copy_n(static_cast<const uint8_t*>(src), srcLen, copy.data());
  Scramble_ApplyWords(copy.data(), copy.size(), selectorA, selectorB);
  // Passes the original length, so the padding is not read as part of the stream.
  return Host_Inflate(dst, copy.data(), dstCapacity, srcLen, raw);
}

// Continues from `crc`, so a buffer can be summed in parts; start with 0. Null data returns 0 and
// discards the running value.
uint32_t Host_Crc32(uint32_t crc, const void* data, uint32_t len)
{
  if (!data)
    return 0;
  return uint32_t(crc32(crc, static_cast<const Bytef*>(data), len));
}
