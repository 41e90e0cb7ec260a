// Movie input streams from outside: every record decoded until the stream ends.
#include "host/states/movie.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SMovieDecoder decoder;
  decoder.stream = data;
  decoder.size = size;
  while (Movie_DecodeRecord(decoder))
  {
  }
  return 0;
}
