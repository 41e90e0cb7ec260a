// The main loop: frame steps and window messages until the program quits. Main thread.
#pragma once

/// The main loop: frame steps and messages until the program quits. Returns the exit code.
int Host_MainLoop();
