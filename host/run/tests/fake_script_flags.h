// A script VM record that answers only the module flags the loaded modules declared, for the
// tests of what warns about them. It is installed for the object's lifetime.
#pragma once

#include "host/run/run_script_vm.h"

#include <cstdint>
#include <optional>

class CFakeScriptFlags
{
public:
  explicit CFakeScriptFlags(uint64_t flags) : m_flags(flags)
  {
    m_record.vm = &m_flags;
    m_record.declaredFlags = [](void* v) { return *static_cast<uint64_t*>(v); };
    Run_SetScriptVm(&m_record);
  }
  ~CFakeScriptFlags() { Run_SetScriptVm(nullptr); }
  CFakeScriptFlags(const CFakeScriptFlags&) = delete;
  CFakeScriptFlags& operator=(const CFakeScriptFlags&) = delete;

private:
  uint64_t m_flags;
  SRunScriptVm m_record;
};

/// Runs `action` with a script VM that declared `flags`, or with no script VM when `withVm` is false.
template<typename Fn> void WithScriptFlags(bool withVm, uint64_t flags, Fn&& action)
{
  std::optional<CFakeScriptFlags> vm;
  if (withVm)
    vm.emplace(flags);
  action();
}
