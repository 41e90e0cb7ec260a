#!/usr/bin/env python3
"""Checks that script-host code reaches VM memory only through host/script_host/vm_view.h.

A host pointer formed from the VM memory base ("memBase + a", "memBase[a]", "memory.base + a")
outside vm_view.h skips the range check that every view makes, so it is reported. Tests, fuzz
targets and benchmarks are exempt: they set up and inspect memory on purpose. Exits 1 and lists the offences.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
FOLDER = os.path.join(ROOT, 'host', 'script_host')
ALLOWED = {'vm_view.h'}
SKIP_DIRS = {'tests', 'bench', 'fuzz'}
PATTERN = re.compile(r'(memBase|memory\.base|memory->base)\s*(\+|\[)|\+\s*(\w+(\.|->))*(memBase|memory\.base)\b')


def offences():
    for folder, dirs, files in os.walk(FOLDER):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
        for name in sorted(files):
            if name in ALLOWED or not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as f:
                for number, line in enumerate(f, 1):
                    code = line.split('//', 1)[0]
                    if PATTERN.search(code):
                        yield '%s:%d: %s' % (os.path.relpath(path, ROOT), number, line.strip())


def main():
    found = list(offences())
    for line in found:
        print(line)
    if found:
        print('VM memory reached without vm_view.h: %d place(s)' % len(found))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
