// A fixture for services that need modules: a test VM, loaded minimal modules to own what the
// services make, a bump area for argument blocks and cells, and the log captured.
#pragma once

#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"
#include "testing/vm_image/vm_image_builder.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CVMServiceTest : public ::testing::Test
{
protected:
  static inline std::vector<std::string> s_log;

  void SetUp() override
  {
    VMHost_InstallServiceTable();
    s_log.clear();
    Log_SetSink(&kCaptureSink);
    std::lock_guard run(m.vm.runLock);
    next = VM_AllocBlock(&m.vm, 0x100000);
  }
  void TearDown() override { Log_SetSink(nullptr); }

  /// Loads a module whose dllmain accepts; its base, or 0.
  uint32_t LoadModule()
  {
    const std::vector<uint8_t> image = VMTest_MinimalImage({0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3}).Build();
    SVMModule* mod = nullptr;
    if (!VMModule_Load(&m.vm, &mod, image.data(), uint32_t(image.size()), u"Scripts/test.zorvcvm", false))
      return 0;
    return mod->base;
  }
  /// Runs service n as the gate would: P is the view of address p (0 = null).
  int32_t Call(uint32_t n, uint32_t p, uint32_t a = 0, uint32_t b = 0)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, p != 0 ? VMView_Span(&m.vm.cpu, p, 0) : nullptr, int32_t(a),
                                         int32_t(b));
  }
  /// Places bytes at the next free address (16-byte steps).
  uint32_t Put(const void* bytes, size_t n)
  {
    const uint32_t at = next;
    VMView_Write(&m.vm.cpu, at, bytes, uint32_t(n));
    next = (at + uint32_t(n) + 15) & ~15u;
    return at;
  }
  uint32_t Words(const std::vector<uint32_t>& w) { return Put(w.data(), w.size() * 4); }
  uint32_t Cell(uint64_t v = 0) { return Put(&v, 8); }
  uint64_t Get(uint32_t cell) { return *VMView_GetU64(&m.vm.cpu, cell); }

  CVMTestMachine m;
  uint32_t next = 0;

private:
  static inline const SLogSink kCaptureSink{[] { return true; }, [] { return true; },
                                            [](int32_t, const char* text) { s_log.emplace_back(text); }};
};
