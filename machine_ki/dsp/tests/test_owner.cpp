/*
 * Hosts the DSP core for tests by giving it a zeroed state, handler tables and hooks that count or
 * record each call. The hooks are plain function pointers, so they find their object through the
 * context pointer. Log messages have no such pointer and go through one global, which names the
 * owner constructed last, so just one owner should exist at a time.
 */
#include "machine_ki/dsp/tests/test_owner.h"

#include "base/log.h"

#include <cstring>

namespace
{
CTestOwner* s_logOwner = nullptr;

bool LogOn()
{
  return true;
}

void LogWrite(int32_t level, const char* text)
{
  if (s_logOwner)
    s_logOwner->log.push_back(std::to_string(level) + ":" + text);
}

const SLogSink kSink = {LogOn, LogOn, LogWrite};

CTestOwner& Self(void* context)
{
  return *static_cast<CTestOwner*>(context);
}
} // namespace

CTestOwner::CTestOwner()
    : m_state(std::make_unique<SADSPState>()), m_readHandlers(kADSPHandlerEntries),
      m_writeHandlers(kADSPHandlerEntries), m_readValues(kADSPHandlerEntries)
{
  owner.context = this;
  owner.readHandlers = m_readHandlers.data();
  owner.writeHandlers = m_writeHandlers.data();
  owner.checkInterrupts = [](void* c) { ++Self(c).interruptChecks; };
  owner.recomputeSampleTimer = [](void* c) { ++Self(c).sampleTimerRecomputes; };
  owner.escape = [](void* c, CADSPCore&, uint32_t word) { Self(c).escapes.push_back(word); };
  m_core.Attach(m_state.get(), &owner);
  s_logOwner = this;
  Log_SetSink(&kSink);
  Reset();
}

CTestOwner::~CTestOwner()
{
  Log_SetSink(nullptr);
  s_logOwner = nullptr;
}

void CTestOwner::Reset()
{
  std::memset(m_state.get(), 0, sizeof(SADSPState));
  m_state->sstat = kSstatReset;
  m_state->loopEnd = kADSPNoLoop;
  // A zero mask isn't the linear one: length 0 needs 0x3FFF, so the masks are worked out after the
  // clear.
  for (SADSPDag& dag : m_state->dag)
    dag.mask = ADSP_CircularMask(dag.l);
  m_state->clockMHz = 10.0;
}

void CTestOwner::MapHandler(uint32_t address, uint16_t readValue)
{
  m_readValues[address] = readValue;
  m_readHandlers[address] = [](void* c, uint32_t a) -> uint16_t
  {
    Self(c).accesses.push_back({false, a, 0});
    return Self(c).m_readValues[a];
  };
  m_writeHandlers[address] = [](void* c, uint32_t a, uint16_t v) { Self(c).accesses.push_back({true, a, v}); };
}

void CTestOwner::Step()
{
  const uint32_t word = m_core.ReadProgramMemory(m_state->pc);
  // PC moves on before dispatch, so a jump made by the instruction isn't overwritten, and it wraps
  // at the end of the address space.
  m_state->pc = (m_state->pc + 1) & kADSPAddressMask;
  m_core.DispatchInstruction(word);
  ++m_state->cycles;
}

void CTestOwner::Load(uint32_t address, std::initializer_list<uint32_t> words)
{
  for (uint32_t word : words)
    m_core.WriteProgramMemory(address++, word);
}
