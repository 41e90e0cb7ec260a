// A machine on the scripted CPU with a host that hands out one frame buffer and counts frames.
#pragma once

#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/tests/stub_cpu.h"
#include "tools/zorhard/zorhard_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

struct MachineFixture : ::testing::Test
{
  CStubCpu cpu;
  CKISettings settings;
  std::vector<uint8_t> frame = std::vector<uint8_t>(320 * 240 * 4, 0xEE);
  int32_t frameKind = 1;
  int framesOut = 0;
  double hostMs = 0.0;
  std::u16string userDataDir; // empty: the host has none
  std::unique_ptr<CKIMachine> machine;
  std::vector<std::string> logs;

  static SKIMachineHooks Hooks(MachineFixture* f)
  {
    SKIMachineHooks h;
    h.user = f;
    h.getFrameBuffer = [](void* u, uint32_t, uint32_t, uint32_t, uint32_t, bool) -> void*
    { return static_cast<MachineFixture*>(u)->frame.data(); };
    h.getTimeMS = [](void* u) { return static_cast<MachineFixture*>(u)->hostMs; };
    h.getUserDataDir = [](void* u) -> const char16_t*
    {
      auto* f = static_cast<MachineFixture*>(u);
      return f->userDataDir.empty() ? nullptr : f->userDataDir.c_str();
    };
    h.log = [](void* u, int32_t, const char* text) { static_cast<MachineFixture*>(u)->logs.push_back(text); };
    return h;
  }

  static MachineFixture* Of(CZorvaneMachineBase* m) { return static_cast<MachineFixture*>(m->m_host); }

  void SetUp() override
  {
    machine = std::make_unique<CKIMachine>(&cpu, &settings, Hooks(this));
    machine->m_host = this;
    machine->m_pfnFrameKind = [](CZorvaneMachineBase* m) { return Of(m)->frameKind; };
    machine->m_pfnFrameOut = [](CZorvaneMachineBase* m, const uint8_t*, uint32_t, uint32_t, uint8_t,
                                const SMachineDrawBatchRange*, const SMachineImageInputRange*, bool)
    { ++Of(m)->framesOut; };
  }

  /// Input records with just the button and system words set.
  static std::vector<SMachineInput> Records(std::initializer_list<std::pair<uint32_t, uint32_t>> players)
  {
    std::vector<SMachineInput> out;
    for (auto [buttons, system] : players)
    {
      SMachineInput r{};
      r.buttons = buttons;
      r.systemButtons = system;
      r.scale = 1.0f;
      out.push_back(r);
    }
    return out;
  }

  static SZorhardWriterInput DemoInput(uint64_t contentId)
  {
    SZorhardWriterInput in;
    in.contentId = contentId;
    in.roms[0] = {0x0D, 0xF0, 0xAD, 0xBA}; // the boot ROM's first word
    in.disk.assign(4096, 0);
    in.chunkSize = 1024;
    return in;
  }

  /// Loads the image `in` describes and resets.
  bool LoadInput(const SZorhardWriterInput& in)
  {
    std::vector<uint8_t> image = Zorhard_Write(in);
    CZorhardMemorySource src(image);
    if (!machine->LoadContentFrom(src))
      return false;
    machine->Reset();
    return true;
  }

  /// Loads a demo image of the given content id (variant 0 by default) and resets.
  bool LoadDemo(uint64_t contentId = kKIDemoContentIdVariant0)
  {
    const bool ok = LoadInput(DemoInput(contentId));
    cpu.budgets.clear();
    return ok;
  }

  int32_t* IntSetting(int index) { return static_cast<int32_t*>(settings.Values(index)); }

  /// An I/O access as the processor's I/O path makes it: the handler of the address's 16-byte
  /// slot for the access width (the scripted processor has no load and store path of its own).
  uint64_t PortRead(uint32_t address, uint32_t bytes)
  {
    return machine->GetIOReadTable()[(address - 0x10000000) >> 4][KI_WidthIndex(bytes)](machine.get(), address);
  }
  void PortWrite(uint32_t address, uint64_t value, uint32_t bytes)
  {
    machine->GetIOWriteTable()[(address - 0x10000000) >> 4][KI_WidthIndex(bytes)](machine.get(), address, value);
  }
  /// Memory block bytes at a block offset (RAM, ROM), as stored.
  uint32_t BlockWord(uint32_t offset) const
  {
    uint32_t v;
    std::memcpy(&v, machine->GetMemoryBase() + offset, 4);
    return v;
  }
};
