// Instruction class handlers of the DSP core, one per row of the dispatch table (top byte of the
// 24-bit word). Field positions follow the ADSP-2100 family instruction encoding.
#pragma once

#include "machine_ki/dsp/adsp_core.h"

using ADSPHandler = void (*)(CADSPCore& core, uint32_t word);

/// The 256 class handlers indexed by bits 23-16 of the word.
extern const ADSPHandler kADSPDispatch[256];

namespace adsp
{
void Op_Nop(CADSPCore& core, uint32_t word);
void Op_Escape(CADSPCore& core, uint32_t word);
void Op_Unimplemented(CADSPCore& core, uint32_t word);
// Program flow.
void Op_ReturnCond(CADSPCore& core, uint32_t word);
void Op_JumpCallIndirect(CADSPCore& core, uint32_t word);
void Op_ModeControl(CADSPCore& core, uint32_t word);
void Op_DoUntil(CADSPCore& core, uint32_t word);
void Op_JumpImmediate(CADSPCore& core, uint32_t word);
void Op_CallImmediate(CADSPCore& core, uint32_t word);
} // namespace adsp
