#!/usr/bin/env python3
"""Sets the script VM's speed on whole programs beside qemu-i386's, measured in the same run.

Usage: vm_vs_qemu.py <zorv_bench_script_vm> <program dir> [qemu-i386]

The VM side comes from the benchmark's BM_Program rows (its own instruction count and time). The
qemu side runs a Linux build that repeats the program 200 times (one run is mostly start-up for
qemu); its net time subtracts the start-up of an empty program, and its rate uses the VM's
instruction count times 200 (both run the same instructions). Prints M
instructions per second for both, their ratio, and ns per instruction in the VM; qsort, whose
compares are indirect calls, and the x87 kernels (nbody, mandel; qemu-i386's x87 is soft-float
too) are reported apart. The x87 kernels run long enough that one run is timed, from the plain
build, less the same start-up.
"""
import json
import subprocess
import sys
import time

KERNELS = ["lcg64", "crc32", "isort"]
REPEAT = 200
APART = ["qsort"]
X87 = ["nbody", "mandel"]


def best_time(cmd, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    bench, program_dir = sys.argv[1], sys.argv[2]
    qemu = sys.argv[3] if len(sys.argv) > 3 else "qemu-i386"
    out = subprocess.run([bench, "--benchmark_filter=BM_Program", "--benchmark_format=json"], check=True,
                         capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            print("%s: %s" % (b["name"], b.get("error_message", "error")))
            continue
        name = b["name"].split("/")[-1]
        seconds = b["real_time"] / 1000.0  # reported in milliseconds
        rows[name] = (b["instructions"], seconds)
    empty = best_time([qemu, "%s/vmprog_empty.elf" % program_dir], 7)
    print("qemu-i386 start-up (empty program): %.1f ms" % (empty * 1000))
    print("%-8s %14s %12s %12s %8s %10s" % ("kernel", "instructions", "VM M/s", "qemu M/s", "ratio", "VM ns/ins"))
    for group in (KERNELS, APART, X87):
        for name in group:
            if name not in rows:
                continue
            steps, vm_seconds = rows[name]
            repeat = 1 if group is X87 else REPEAT
            elf = "vmprog_%s.elf" % name if repeat == 1 else "vmprog_%s_x%d.elf" % (name, repeat)
            net = max(best_time([qemu, "%s/%s" % (program_dir, elf)], 3) - empty, 1e-6)
            vm_rate, qemu_rate = steps / vm_seconds / 1e6, steps * repeat / net / 1e6
            print("%-8s %14d %12.1f %12.1f %7.1f%% %10.2f" % (name, steps, vm_rate, qemu_rate,
                                                           100.0 * vm_rate / qemu_rate, vm_seconds * 1e9 / steps))
        if group is KERNELS:
            print("-- indirect calls:")
        elif group is APART:
            print("-- x87:")
    return 0


if __name__ == "__main__":
    sys.exit(main())
