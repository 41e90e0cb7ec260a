// Evaluating, scanning, naming and creating bindings against the open context.
#pragma once

#include "input_directinput/input_context.h"

bool InputEval_IsActive(SInputContext& context, const SInputBinding& binding);
bool InputEval_Analog(SInputContext& context, float* out, const SInputBinding& binding);
uint32_t InputEval_Scan(SInputContext& context, SInputBinding* out, uint32_t max, bool skipEscape);
/// Writes at most 4096 units including the terminator.
bool InputEval_Name(SInputContext& context, char16_t* out, const SInputBinding& binding, bool combinedTriggers);
bool InputEval_Standard(SInputContext& context, SInputBinding* out, uint32_t element, uint32_t controller,
                        bool combinedTriggers);
/// |a|^e x sign(a), or a unchanged for e 0 or 1.
float InputEval_ResponseCurve(float a, float exponent);
