/*
 * Prepares a running KI machine in a fixed order: load, reset, audio callback, frames; a failed
 * load destroys the machine before any of that.
 */
#include "bench/support/ki_booted_demo.h"

#include "machine_ki/board/ki_mips_cpu.h"

std::unique_ptr<CKIMachine> Bench_BootKIDemo(const char* imagePath, CKISettings* settings, const SKIMachineHooks& hooks)
{
  auto m = std::make_unique<CKIMachine>(std::make_unique<CKIMipsCpu>(), settings, hooks);
  if (!m->LoadContentPath(imagePath))
    return nullptr;
  m->Reset();
  m->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) {};
  for (int f = 0; f < 45; ++f)
    m->RunFrame();
  return m;
}
