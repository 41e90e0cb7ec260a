// WAV files from scripts: 326 writes the 44-byte RIFF/WAVE header at the file's position, 327
// fills in its two sizes from the file's length once the samples are written. Both write only to
// disk files opened for writing.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "host/files/file_object.h"

#include <cstring>

namespace
{

void PutLe(uint8_t* at, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t WriteWavHeader(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t d[4];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), d, sizeof(d)))
    return 0;
  CZorvaneFile* file = VMHost_FileAtCell(s, d[0]);
  if (file == nullptr || !file->IsWritableDisk())
    return 0;
  const uint32_t rate = d[1], bits = d[2], channels = d[3];
  uint8_t h[44] = {};
  std::memcpy(h, "RIFF", 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, channels, 2);
  PutLe(h + 24, rate, 4);
  PutLe(h + 28, (rate * bits * channels) >> 3, 4);
  PutLe(h + 32, (bits * channels) >> 3, 2);
  PutLe(h + 34, bits, 2);
  std::memcpy(h + 36, "data", 4);
  file->Write(h, sizeof(h));
  return 0;
}

int32_t FinishWavFile(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneFile* file = p != nullptr ? VMHost_FileAtCell(s, VMView_AddressOf(s, p)) : nullptr;
  if (file == nullptr || !file->IsWritableDisk())
    return 0;
  const uint32_t length = static_cast<uint32_t>(file->Tell());
  uint8_t word[4];
  PutLe(word, length - 8, 4);
  if (!file->Seek(4) || file->Write(word, 4) != 4)
    return 0;
  PutLe(word, length - 44, 4);
  if (file->Seek(40))
    file->Write(word, 4);
  return 0;
}

} // namespace

void VMHost_FillWavServices(VMHostServiceFn* table)
{
  table[326] = WriteWavHeader;
  table[327] = FinishWavFile;
}
