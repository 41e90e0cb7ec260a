// A counting operator new for benchmarks that report allocations: linking the support library
// replaces the process's operator new and delete.
#pragma once

#include <cstdint>

/// Allocations made through operator new since the program started.
uint64_t Bench_AllocationCount();
