// Helpers of the module image tests: reading fields of a written image, turning its magics back
// into PE's for binutils, a scratch folder, and the qemu-i386 test loader.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/script_compiler/tests/cc_abi_test_util.h"
#include "host/script_compiler/tests/cc_test_env.h"

inline std::string CcTest_ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void CcTest_WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

inline uint32_t CcTest_Get32(const std::string& bytes, size_t offset)
{
  uint32_t value = 0;
  if (offset + 4 <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

inline uint16_t CcTest_Get16(const std::string& bytes, size_t offset)
{
  uint16_t value = 0;
  if (offset + 2 <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, 2);
  return value;
}

inline void CcTest_Put32(std::string& bytes, size_t offset, uint32_t value)
{
  std::memcpy(bytes.data() + offset, &value, 4);
}

inline void CcTest_Put16(std::string& bytes, size_t offset, uint16_t value)
{
  std::memcpy(bytes.data() + offset, &value, 2);
}

/// One section header of an image, found by its (8-byte) name.
struct SCcTestSection
{
  bool found = false;
  uint32_t virtualSize = 0;
  uint32_t rva = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t characteristics = 0;
};

inline SCcTestSection CcTest_FindSection(const std::string& image, const std::string& name)
{
  const uint32_t count = CcTest_Get16(image, 0x86);
  for (uint32_t i = 0; i < count; ++i)
  {
    const size_t at = 376 + 40 * size_t(i);
    if (at + 40 > image.size())
      break;
    const std::string stored(image.data() + at, strnlen(image.data() + at, 8));
    if (stored == name)
      return {true, CcTest_Get32(image, at + 8), CcTest_Get32(image, at + 12), CcTest_Get32(image, at + 16),
              CcTest_Get32(image, at + 20), CcTest_Get32(image, at + 36)};
  }
  return {};
}

/// The image with "MZ", "PE\0\0", machine 0x14C and optional magic 0x10B in place of ours.
inline std::string CcTest_ModuleAsPe(std::string image)
{
  if (image.size() < 0x9A)
    return image;
  CcTest_Put16(image, 0, 0x5A4D);
  CcTest_Put32(image, 0x80, 0x00004550);
  CcTest_Put16(image, 0x84, 0x014C);
  CcTest_Put16(image, 0x98, 0x010B);
  return image;
}

/// The checksum as a loader computes it over the whole file: 16-bit words with end-around carry,
/// the checksum field counted as 0, plus the file size.
inline uint32_t CcTest_WholeFileChecksum(const std::string& image)
{
  uint32_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2)
  {
    uint32_t word = uint8_t(image[i]);
    if (i + 1 < image.size())
      word |= uint32_t(uint8_t(image[i + 1])) << 8;
    if (i == 0xD8 || i == 0xDA)
      word = 0;
    sum += word;
    sum = (sum + (sum >> 16)) & 0xFFFF;
  }
  return sum + uint32_t(image.size());
}

/// A fresh folder under the temporary directory, removed by the destructor.
struct SCcScratch
{
  std::filesystem::path path;
  explicit SCcScratch(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("zorv_cc_" + name + "_" + std::to_string(::getpid())))
  {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~SCcScratch() { std::filesystem::remove_all(path); }
};

/// The test loader (gcc -m32 -static), built once per run into the scratch folder given; empty
/// with the reason in *why when the toolchain is missing.
inline std::string CcTest_BuildLoader(const std::filesystem::path& folder, std::string* why)
{
  const std::string loader = (folder / "test_loader").string();
  int status = -1;
  const std::string output =
      CcTest_RunTool("gcc -m32 -static -O1 -o '" + loader + "' '" ZORV_CC_MODULE_DIR "/test_loader.c'", &status);
  if (status != 0)
  {
    *why = output;
    return {};
  }
  return loader;
}
