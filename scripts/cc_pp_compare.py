#!/usr/bin/env python3
"""Compares the script compiler's preprocessed output (zorvcc -E -P) with gcc -E -P token for
token. gcc runs without its own macros and system headers, with the compiler's predefined
macros given as -D, so both see the same input. Exit 0 when every file matches, 1 on a
difference, 77 when gcc is missing (the test is then skipped).

  cc_pp_compare.py --zorvcc build/tools-bin/zorvcc [-I dir]... file.c...
  cc_pp_compare.py --zorvcc ... --full       the fixed sample plus every header named below
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

PREDEFINES = [
    "__ZORVCC__=927", "__ZORVANE__=1", "__ZORVVM__=1", "__ZORVVM_NATIVELE__=1", "_WIN32=1",
    "__SIZE_TYPE__=unsigned int", "__PTRDIFF_TYPE__=int", "__ILP32__=1",
    "__WCHAR_TYPE__=unsigned short", "__WINT_TYPE__=unsigned short",
]

TOKEN = re.compile(r"""
    [LuU]?R"\((?:.|\n)*?\)"                    # raw string
  | (?:L|u8|u|U)?"(?:\\.|[^"\\\n])*"           # string
  | (?:L|u|U)?'(?:\\.|[^'\\\n])*'              # character
  | \.?[0-9](?:[eEpP][+-]|[0-9A-Za-z_.])*      # preprocessing number
  | [A-Za-z_$\x80-\xff][A-Za-z0-9_$\x80-\xff]*  # name
  | \.\.\.|<<=|>>=|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^!=<>]=|\#\#
  | \S
""", re.X)


def tokens(text):
    out = []
    for line in text.splitlines():
        if line.startswith("# ") and re.match(r"# \d+ ", line):
            continue  # a line marker, if one slipped through
        out.extend(TOKEN.findall(line))
    return out


def run(command):
    result = subprocess.run(command, capture_output=True)
    return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def compare(zorvcc, includes, path):
    flags = [f"-I{d}" for d in includes]
    code, ours, err = run([zorvcc, "-E", "-P"] + flags + [path])
    if code != 0:
        return f"{path}: zorvcc failed:\n{err}"
    gcc = ["gcc", "-E", "-P", "-undef", "-nostdinc", "-std=gnu99", "-m32"] + flags
    gcc += [f"-D{d}" for d in PREDEFINES] + [path]
    code, theirs, err = run(gcc)
    if code != 0:
        return f"{path}: gcc failed:\n{err}"
    a, b = tokens(ours), tokens(theirs)
    if a == b:
        return None
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return (f"{path}: differs at token {i}\n  zorvcc: {' '.join(a[max(0, i - 8):i + 8])}\n"
            f"  gcc:    {' '.join(b[max(0, i - 8):i + 8])}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zorvcc", required=True)
    parser.add_argument("-I", dest="includes", action="append", default=[])
    parser.add_argument("--full", action="store_true", help="add the larger corpus")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if not shutil.which("gcc"):
        print("gcc not found: comparison skipped")
        return 77
    files = list(args.files)
    if args.full:
        here = os.path.join(os.path.dirname(__file__), "..", "host", "script_compiler", "tests", "pp_corpus")
        files += sorted(os.path.join(here, f) for f in os.listdir(here) if f.endswith(".c"))
        if not args.includes:
            args.includes = [os.path.join(here, "stubs"), "/usr/include"]
    failures = [m for m in (compare(args.zorvcc, args.includes, f) for f in files) if m]
    for message in failures:
        print(message)
    print(f"{len(files) - len(failures)} of {len(files)} files match gcc -E")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
