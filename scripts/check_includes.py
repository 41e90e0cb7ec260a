#!/usr/bin/env python3
"""Checks that every library includes only headers of folders it depends on.

Each folder whose CMakeLists.txt defines exactly one library owns that library. For the sources
directly in such a folder (its tests/, fuzz/ and benchmark programs are separate targets), every
#include "folder/..." must name the library's own folder or the folder of a library it links,
directly or through those libraries' own links. Any cycle among the libraries fails too, so a
lower library never includes a higher one's header: where it must call up, the higher library
installs a callback record. Exits 1 and lists the offences on failure.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
# Test, fuzz and benchmark folders hold programs (and their helpers), not layers.
SKIP_DIRS = {'tests', 'fuzz', 'bench'}
SOURCE_EXTS = ('.c', '.cpp', '.h', '.inc')

COMMAND = re.compile(r'\b(add_library|target_link_libraries)\s*\(([^)]*)\)', re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'STATIC', 'SHARED', 'MODULE', 'OBJECT'}


def cmake_commands(text):
    text = re.sub(r'#[^\n]*', '', text)
    for name, args in COMMAND.findall(text):
        yield name, args.split()


def read_libraries():
    """Library name -> folder (relative), and library name -> set of linked names."""
    owners, links = {}, {}
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ('build', '.git')]
        if 'CMakeLists.txt' not in files:
            continue
        rel = os.path.relpath(folder, ROOT)
        if SKIP_DIRS & set(rel.split(os.sep)):
            continue
        with open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8') as f:
            text = f.read()
        for name, args in cmake_commands(text):
            if not args or '$' in args[0]:
                continue
            if name == 'add_library':
                owners[args[0]] = rel
            else:
                links.setdefault(args[0], set()).update(a for a in args[1:] if a not in KEYWORDS)
    return owners, links


def closure(lib, links, known):
    seen, todo = set(), [lib]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep in known and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def folder_of(include, folders):
    """The longest library folder the included path lies in, or None (generated or header-only)."""
    parts = include.split('/')[:-1]
    for n in range(len(parts), 0, -1):
        candidate = '/'.join(parts[:n])
        if candidate in folders:
            return candidate
    return None


def strongly_connected(nodes, links):
    """Tarjan's algorithm; returns the components with more than one library."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in links.get(v, ()):
            if w not in nodes:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.add(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(component)

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def main():
    owners, links = read_libraries()
    by_folder = {}
    for lib, folder in owners.items():
        by_folder.setdefault(folder, []).append(lib)
    checked = {folder: libs[0] for folder, libs in by_folder.items() if len(libs) == 1}
    problems = []
    for folder, lib in sorted(checked.items()):
        allowed = {folder} | {owners[d] for d in closure(lib, links, owners)}
        path = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith(SOURCE_EXTS):
                continue
            with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
                text = f.read()
            for include in INCLUDE.findall(text):
                target = folder_of(include, checked)
                if target and target not in allowed:
                    problems.append(f'{folder}/{name}: includes "{include}" but {lib} does not link '
                                    f'{checked[target]}')
    for component in strongly_connected(set(owners), links):
        problems.append('library cycle: ' + ' -> '.join(sorted(component)))
    for line in problems:
        print(line)
    if problems:
        print(f'check_includes: {len(problems)} problem(s)', file=sys.stderr)
        return 1
    print(f'check_includes: {len(checked)} libraries include only what they link, and no library '
          f'links one that links it back')
    return 0


if __name__ == '__main__':
    sys.exit(main())
