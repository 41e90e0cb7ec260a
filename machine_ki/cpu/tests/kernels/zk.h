// Test kernels: freestanding C run by the interpreter and by an outside MIPS emulator.
// Each kernel defines kernel_main and reports its results through zk_report, which the two
// stubs implement differently (a write syscall, or a store to a test-board I/O address).
#pragma once

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned long size_t;

// Benchmarks build longer runs with a larger scale; the tests use 1.
#ifndef ZK_SCALE
#define ZK_SCALE 1
#endif

void zk_report(u32 value);
void* memcpy(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
