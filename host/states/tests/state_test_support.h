// Fixture of the save-state tests: the content tests' fake machine with a mounted cartridge, the
// configuration's slot keys, the fake machine's state padding, and the slot files read back.
#pragma once

#include "host/content/tests/content_test_support.h"

#include "host/states/state_image.h"

#include <cstdint>
#include <string>
#include <vector>

class CStateTest : public CContentTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Mounts a fresh cartridge `name` and runs `frames` frames.
  void MountAndRun(const std::string& name, int frames);
  /// Sets the fake machine's "FAKE_StatePad" (0: its plain 28-byte state).
  void SetStatePad(int32_t bytes) const;
  /// Bytes of a file in the user data folder ("" name parts allowed); empty when missing.
  std::vector<uint8_t> ReadData(const std::u16string& path) const;
  void WriteData(const std::u16string& path, const std::vector<uint8_t>& bytes) const;
  /// The header of `bytes` as stored (no checks).
  static SSaveStateHeader HeaderOf(const std::vector<uint8_t>& bytes);
  static void PutHeader(std::vector<uint8_t>& bytes, const SSaveStateHeader& header);
};
