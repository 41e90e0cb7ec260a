// The lexer's process-wide position values. Cc_NewState's tidy step clears them.
#include "host/script_compiler/input/cc_input.h"

SCcInputFile* gCcInput = nullptr;
int32_t gCcTokenFlags = 0;
