#!/usr/bin/env python3
"""Runs C programs through the script compiler's object path and through gcc -m32, both linked
statically with the C library and run under qemu-i386; a program passes when both builds exit
0 with the same output.

Two corpora:
  torture  gcc.c-torture/execute from Debian's gcc-12-source tarball (extracted once into the
           work folder). A checked-in list names the files expected to fail, each with a reason;
           a listed file that passes, or an unlisted one that fails, fails the run.
  csmith   programs that csmith generates from seeds; each prints its checksum. --seeds A:B
           runs a fixed range (CI), --soak runs random seeds until stopped; a failing program is
           kept in the work folder (creduce can reduce it, see --reduce).

Exit status 0 on success, 1 on a mismatch, 77 when the toolchain or the corpus is missing.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tarfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
TARBALL = '/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz'
TORTURE_DIR = 'gcc/testsuite/gcc.c-torture/execute/'
ABI = ['-m32', '-march=i486', '-O0', '-w', '-malign-double', '-mlong-double-64', '-fshort-wchar',
       '-freg-struct-return', '-fcf-protection=none', '-fno-pic', '-no-pie', '-fno-stack-protector']
INCLUDES = [os.path.join(ROOT, 'scripts', 'cc_torture_include'), '/usr/lib/gcc/x86_64-linux-gnu/12/include',
            '/usr/include/x86_64-linux-gnu', '/usr/include']
PREDEFINES = os.path.join(ROOT, 'scripts', 'cc_torture_include', 'gcc_predefines.h')
LIST = os.path.join(ROOT, 'host', 'script_compiler', 'tests', 'torture_expected_failures.txt')
TIMEOUT = 20
TIMED_OUT = -1000


def run(command, cwd, timeout=TIMEOUT):
    try:
        p = subprocess.run(command, cwd=cwd, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')
    except subprocess.TimeoutExpired:
        return TIMED_OUT, '', 'timed out'
    except OSError as error:
        return 126, '', str(error)


def exit_reason(status):
    if status == TIMED_OUT:
        return 'times out'
    if status == -6:
        return 'wrong result (abort)'
    return 'exits %d' % status if status > 0 else 'crashes (signal %d)' % -status


def extract(work):
    """The top-level execute/*.c files of the tarball, once."""
    target = os.path.join(work, 'execute')
    if os.path.isdir(target) and os.listdir(target):
        return target
    if not os.path.exists(TARBALL):
        return None
    os.makedirs(target, exist_ok=True)
    with tarfile.open(TARBALL) as tar:
        for member in tar:
            name = member.name
            at = name.find(TORTURE_DIR)
            if at < 0 or not member.isfile():
                continue
            rest = name[at + len(TORTURE_DIR):]
            if '/' in rest or not rest.endswith('.c'):
                continue
            with tar.extractfile(member) as src, open(os.path.join(target, rest), 'wb') as dst:
                dst.write(src.read())
    return target


def object_as_elf(path):
    with open(path, 'r+b') as f:
        data = bytearray(f.read())
        if data[:4] != b'ZORE':
            return False
        data[0:4] = b'\x7fELF'
        data[6] = 1
        data[20] = 1
        f.seek(0)
        f.write(data)
    return True


def first_error(text):
    undefined = re.search(r"undefined reference to `([^']+)'", text)
    if undefined:
        return 'undefined reference to ' + undefined.group(1)
    for line in text.splitlines():
        if 'error' in line:
            return re.sub(r'^.*?error: ', '', line).strip()[:100]
    return text.strip().splitlines()[0][:100] if text.strip() else 'no message'


def classify(source_text, message):
    """A short reason for an expected failure."""
    if 'vector_size' in source_text:
        return 'vectors'
    if '_Complex' in source_text or '__complex__' in source_text:
        return '_Complex'
    if re.search(r'\b(asm|__asm__)\b', source_text):
        return 'asm'
    if '__builtin_' in message:
        return 'unsupported builtin: ' + message
    return message


def check_one(source, zorvcc, runtime_obj, folder, extra_includes=()):
    """None when both builds agree, else the reason."""
    name = os.path.splitext(os.path.basename(source))[0]
    work = os.path.join(folder, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    includes = list(extra_includes)
    status, _, err = run(['gcc'] + ABI + ['-static', '-o', 'theirs', source] + ['-I' + i for i in includes] + ['-lm'], work)
    if status != 0:
        return 'gcc: ' + first_error(err)
    theirs = run(['qemu-i386', './theirs'], work)
    if theirs[0] != 0:
        return 'gcc: its build ' + exit_reason(theirs[0])
    args = [zorvcc, '-c', '-w', '-include', PREDEFINES] + ['-I' + i for i in includes + INCLUDES] + [source, '-o', 'ours.o']
    status, out, err = run(args, work)
    if status != 0:
        return first_error(err + out)
    if not object_as_elf(os.path.join(work, 'ours.o')):
        return 'no object written'
    status, _, err = run(['gcc', '-m32', '-static', '-no-pie', '-z', 'noexecstack', '-o', 'ours', 'ours.o', runtime_obj, '-lm'], work)
    if status != 0:
        return 'link: ' + first_error(err)
    ours = run(['qemu-i386', './ours'], work)
    if ours[0] != 0:
        return exit_reason(ours[0])
    if ours[1] != theirs[1]:
        return 'output differs'
    shutil.rmtree(work, ignore_errors=True)
    return None


def build_runtime(zorvcc, work):
    """The run-time routines our code calls, compiled by us (libgcc lacks our alloca)."""
    obj = os.path.join(work, 'cc_runtime.o')
    source = os.path.join(ROOT, 'host', 'script_compiler', 'runtime', 'cc_runtime.c')
    status, out, err = run([zorvcc, '-c', source, '-o', obj], work)
    if status != 0 or not object_as_elf(obj):
        sys.exit('cannot build the run-time routines: ' + err + out)
    return obj


def read_list():
    expected = {}
    if os.path.exists(LIST):
        with open(LIST, encoding='utf-8') as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith('#'):
                    name, _, reason = line.partition(' ')
                    expected[name] = reason.strip()
    return expected


def write_list(results, sources):
    with open(LIST, 'w', encoding='utf-8') as f:
        f.write('# gcc.c-torture/execute files the script compiler does not build or run as gcc -m32 does,\n'
                '# each with its reason (scripts/cc_torture.py torture --full --update-list writes it).\n')
        for name in sorted(results):
            if results[name] is not None:
                with open(sources[name], encoding='latin-1') as s:
                    text = s.read()
                f.write('%s %s\n' % (name, classify(text, results[name])))


def torture(args, zorvcc, work):
    corpus = extract(work)
    if not corpus:
        print('no gcc-12-source tarball at ' + TARBALL)
        return 77
    files = sorted(f for f in os.listdir(corpus) if f.endswith('.c'))
    if args.sample:
        files = files[::args.sample]
    if args.files:
        files = [f for f in files if f in args.files]
    runtime = build_runtime(zorvcc, work)
    sources = {f: os.path.join(corpus, f) for f in files}
    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(check_one, sources[f], zorvcc, runtime, os.path.join(work, 'runs')): f for f in files}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    if args.update_list:
        write_list(results, sources)
        print('%d of %d files listed' % (sum(r is not None for r in results.values()), len(results)))
        return 0
    expected = read_list()
    bad = 0
    for name in files:
        reason = results[name]
        if reason is not None and name not in expected:
            print('FAIL %s: %s' % (name, reason))
            bad += 1
        elif reason is None and name in expected:
            print('FAIL %s passes but is listed (%s)' % (name, expected[name]))
            bad += 1
    passed = sum(r is None for r in results.values())
    print('%d files: %d pass, %d listed, %d mismatches' % (len(files), passed, len(files) - passed, bad))
    return 1 if bad else 0


def csmith(args, zorvcc, work):
    if not shutil.which('csmith') or not os.path.isdir('/usr/include/csmith'):
        print('csmith or libcsmith-dev is missing')
        return 77
    runtime = build_runtime(zorvcc, work)
    folder = os.path.join(work, 'csmith')
    os.makedirs(folder, exist_ok=True)
    # Features the compiler does not take, or whose results differ by design, are left out.
    options = ['--no-packed-struct', '--no-bitfields', '--no-volatiles', '--no-argc', '--max-funcs', '8']

    def one(seed):
        source = os.path.join(folder, 'seed%d.c' % seed)
        # Each generator run gets a folder of its own: csmith writes platform.info into its working
        # folder, and two runs sharing one can trip over each other. A generator failure is not the
        # compiler's, so it is tried once more before it counts.
        scratch = os.path.join(folder, 'gen%d' % seed)
        os.makedirs(scratch, exist_ok=True)
        for _ in range(2):
            status, out, err = run(['csmith', '--seed', str(seed)] + options, scratch)
            if status == 0:
                break
        shutil.rmtree(scratch, ignore_errors=True)
        if status != 0:
            return seed, 'csmith: %s %s' % (exit_reason(status), err.strip()[:100])
        with open(source, 'w', encoding='latin-1') as f:
            f.write(out)
        reason = check_one(source, zorvcc, runtime, os.path.join(folder, 'runs'), ['/usr/include/csmith'])
        if reason is None:
            os.remove(source)
        return seed, reason

    if args.soak:
        seeds = iter(lambda: random.randrange(1, 2**31), None)
    else:
        first, _, last = args.seeds.partition(':')
        seeds = iter(range(int(first), int(last or first) + 1))
    bad = 0
    count = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending = set()
        for seed in seeds:
            pending.add(pool.submit(one, seed))
            if len(pending) < args.jobs * 2:
                continue
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                count += 1
                seed, reason = future.result()
                if reason and not reason.startswith('gcc'):
                    print('FAIL seed %d: %s (kept as %s/seed%d.c)' % (seed, reason, folder, seed))
                    bad += 1
        for future in concurrent.futures.as_completed(pending):
            count += 1
            seed, reason = future.result()
            if reason and not reason.startswith('gcc'):
                print('FAIL seed %d: %s (kept as %s/seed%d.c)' % (seed, reason, folder, seed))
                bad += 1
    print('%d programs, %d mismatches' % (count, bad))
    return 1 if bad else 0


def reduce(args, zorvcc):
    """Writes a creduce interestingness test for one kept program and runs creduce on a copy."""
    source = os.path.abspath(args.reduce)
    folder = os.path.dirname(source)
    test = os.path.join(folder, 'interesting.sh')
    with open(test, 'w') as f:
        f.write('#!/bin/sh\nexec python3 %s single --zorvcc %s "$(pwd)/%s"\n'
                % (os.path.abspath(__file__), zorvcc, os.path.basename(source)))
    os.chmod(test, 0o755)
    return subprocess.call(['creduce', test, os.path.basename(source)], cwd=folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('corpus', choices=['torture', 'csmith', 'single'])
    parser.add_argument('program', nargs='?', help='single: the program to check (status 0 when it still fails)')
    parser.add_argument('--zorvcc', required=True)
    parser.add_argument('--work', default=os.path.join(ROOT, 'build', 'cc_torture'))
    parser.add_argument('--jobs', type=int, default=6)
    parser.add_argument('--sample', type=int, default=0, help='torture: every Nth file only')
    parser.add_argument('--full', action='store_true', help='torture: every file')
    parser.add_argument('--files', nargs='*', help='torture: only these files')
    parser.add_argument('--update-list', action='store_true', help='torture: rewrite the list of failing files')
    parser.add_argument('--seeds', default='1:20', help='csmith: a seed range A:B')
    parser.add_argument('--soak', action='store_true', help='csmith: random seeds until stopped')
    parser.add_argument('--reduce', help='csmith: creduce a kept program')
    parser.add_argument('--extract-only', action='store_true', help='torture: only extract the corpus')
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    if args.extract_only:
        return 0 if extract(work) else 77
    for tool in ('gcc', 'qemu-i386'):
        if not shutil.which(tool):
            print(tool + ' is missing')
            return 77
    # A copy, so that a rebuild during a long run does not pull the compiler away under it.
    zorvcc = os.path.join(work, 'zorvcc')
    shutil.copy2(os.path.abspath(args.zorvcc), zorvcc)
    if args.reduce:
        return reduce(args, zorvcc)
    if args.corpus == 'single':
        runtime = build_runtime(zorvcc, work)
        reason = check_one(os.path.abspath(args.program), zorvcc, runtime, os.path.join(work, 'single'),
                           ['/usr/include/csmith'])
        return 0 if reason and not reason.startswith('gcc') else 1
    if args.corpus == 'torture':
        return torture(args, zorvcc, work)
    return csmith(args, zorvcc, work)


if __name__ == '__main__':
    sys.exit(main())
