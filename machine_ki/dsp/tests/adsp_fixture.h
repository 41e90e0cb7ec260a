// The fixture every DSP test file shares: a test owner and one-instruction runs.
#pragma once

#include "machine_ki/dsp/tests/test_owner.h"

#include <gtest/gtest.h>

class ADSPFixture : public ::testing::Test
{
protected:
  /// Runs `word` placed at `at` as the run loop would; returns the PC afterwards.
  uint32_t Run(uint32_t word, uint32_t at = 0x0100)
  {
    m_owner.Load(at, {word});
    State().pc = at;
    m_owner.Step();
    return State().pc;
  }
  CTestOwner m_owner;
  CADSPCore& Core() { return m_owner.Core(); }
  SADSPState& State() { return m_owner.State(); }
};
