// Small helpers for script-host tests: a VM with a stack and a code block, and a byte emitter for
// the few i386 forms the tests need.
#pragma once

#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"

#include <cstdint>
#include <mutex>
#include <vector>

/// Bytes of i386 code placed at a known VM address.
struct SVMTestCode
{
  uint32_t at;
  explicit SVMTestCode(uint32_t address) : at(address) {}
  std::vector<uint8_t> bytes;

  uint32_t Here() const { return at + static_cast<uint32_t>(bytes.size()); }
  SVMTestCode& Raw(std::initializer_list<uint8_t> b)
  {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  SVMTestCode& U32(uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  SVMTestCode& PushImm(uint32_t v) { return Raw({0x68}).U32(v); }
  /// CALL rel32 to an absolute VM address.
  SVMTestCode& CallNear(uint32_t target) { return Raw({0xE8}).U32(target - (Here() + 4)); }
  /// Host call with the block {n, p, a, b}; the caller removes the block afterwards.
  SVMTestCode& HostCall(uint32_t n, uint32_t p, uint32_t a, uint32_t b)
  {
    PushImm(b).PushImm(a).PushImm(p).PushImm(n);
    return CallNear(kVMHostAddress).Raw({0x83, 0xC4, 0x10});
  }
  /// mov [address], eax
  SVMTestCode& StoreEax(uint32_t address) { return Raw({0xA3}).U32(address); }
  SVMTestCode& MovEaxImm(uint32_t v) { return Raw({0xB8}).U32(v); }
  SVMTestCode& Ret() { return Raw({0xC3}); }
};

/// A VM with memory, a stack like the first module load makes, and room for code and data.
class CVMTestMachine
{
public:
  CVMTestMachine()
  {
    std::lock_guard run(vm.runLock);
    vm.stackBlock = VM_AllocBlock(&vm, kVMStackSize);
    vm.scratchBlock = VM_AllocBlock(&vm, kVMScratchSize);
    vm.cpu.regs[kVMReg_ESP] = vm.stackBlock + 0xFFFFC;
    code = VM_AllocBlock(&vm, 0x10000);
    data = VM_AllocBlock(&vm, 0x10000);
  }
  /// Writes code into VM memory; returns its address.
  uint32_t Place(const SVMTestCode& c)
  {
    VMView_Write(&vm.cpu, c.at, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    return c.at;
  }
  /// Runs one host call {n, p, a, b} through a script function; EAX is 0x5A5A5A5A before it.
  uint32_t RunHostCall(uint32_t n, uint32_t p, uint32_t a, uint32_t b)
  {
    SVMTestCode c(code);
    c.MovEaxImm(0x5A5A5A5A).HostCall(n, p, a, b).Ret();
    return VM_CallFunction(&vm, Place(c), nullptr, 0, nullptr);
  }
  uint32_t Word(uint32_t address) { return VMView_Get<uint32_t>(&vm.cpu, address).value_or(0xDEADDEAD); }

  CZorvaneVM vm;
  uint32_t code = 0;
  uint32_t data = 0;
};
