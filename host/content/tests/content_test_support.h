// Fixture of the content tests: the fake machine plug-in chosen through the configuration, the
// program's runner in main-thread mode, a main configuration file in a scratch user data folder,
// content files written on demand, and a disc-image opener that stands in for the disc reader.
#pragma once

#include "host/core/tests/startup_test_support.h"

#include "host/config/config.h"

#include <filesystem>
#include <string>
#include <vector>

class CContentTest : public CStartupTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Writes the main configuration file with the fake plug-ins and `body` (more root members).
  void WriteMainConfig(const std::string& body) const;
  /// Writes a file in the scratch games folder; returns its path.
  std::u16string PutFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::u16string PutFile(const std::string& name, const std::string& text) const;
  /// A cartridge of the fake machine (".fcart"); `refused` makes the machine refuse it.
  std::u16string PutCart(const std::string& name, bool refused = false) const;
  /// A machine image of the fake machine (".fake").
  std::u16string PutImage(const std::string& name) const;
  /// Writes <stem>.zorvcfg beside content: {"ZorvaneConfig": {<body>}}.
  void PutContentConfig(const std::string& stem, const std::string& body) const;
  std::string ReadGameFile(const std::string& name) const;

  /// Lines "Fake machine: loaded a cartridge" / "... a path" logged since the last ClearLog.
  static size_t CartLoads();
  static size_t PathLoads();
  /// Runs `frames` frames on the main thread and drops what they queued.
  static void RunFrames(int frames);
  /// The fake machine's frame counter, read through a state save.
  static uint64_t MachineCounter();
  /// Paths the stand-in disc opener was asked to open.
  static std::vector<std::u16string>& OpenedDiscs();

  std::filesystem::path m_games;
  std::filesystem::path m_data;
  const SMachineApi* m_api = nullptr;
  SConfigEnv m_savedEnv;
};
