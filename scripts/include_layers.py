#!/usr/bin/python3
"""Checks that the source tree's includes only look down.

1. No file under Common/ includes a header that lives only in a library that stands on Common/.
2. No loop of source files: within each library folder, a .cpp that includes another file's
   header depends on that file's .cpp; no chain of such dependencies leads back to where it
   started, except the loops listed in include_loops.known (each line one loop, its files
   separated by spaces), which are older than this check and wait to be taken apart.

With a compile_commands.json, it also checks that the compiler's include folders for Common/'s
own targets reach no library above it.

Prints every fault and exits 1 when there is one.
Usage: include_layers.py [source root [compile_commands.json]]
"""
import json
import os
import re
import shlex
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SOURCE_EXT = ('.h', '.hpp', '.c', '.cpp', '.cc', '.inl')
# The libraries that stand on Common/. (decoders/ does not: Common/Media builds its SPS reader in.)
ABOVE = ('Vmsclient/', 'Monidesk/', 'Camlink/', 'Joylink/', 'Mosaicer/', 'plugins/',
         'CommonUtilitiesLib/', 'Clarifix/', 'Picpanel/', 'Devbridge/', 'Pilotcli/')
SKIP = ('tests/', 'bench/', 'fuzz/', 'scripts/', 'cmake/', 'build')
# Library folders whose source files must not depend on each other in a loop.
LIBRARIES = ('Common/', 'Vmsclient/', 'Monidesk/', 'Camlink/', 'Joylink/', 'Mosaicer/', 'plugins/',
             'CommonUtilitiesLib/', 'Clarifix/', 'Picpanel/', 'Devbridge/', 'Pilotcli/', 'decoders/')


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
        rel_dir = '' if rel_dir == '.' else rel_dir + '/'
        dirnames[:] = [d for d in dirnames if not d.startswith('.') and
                       not (rel_dir + d + '/').startswith(SKIP)]
        for name in filenames:
            if name.endswith(SOURCE_EXT):
                yield rel_dir + name


def includes_of(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
        return INCLUDE.findall(f.read())


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = sorted(source_files(root))
        self.by_name = {}
        for path in self.files:
            self.by_name.setdefault(os.path.basename(path), []).append(path)
        self.includes = {p: includes_of(root, p) for p in self.files}

    def candidates(self, including, name):
        """Files of the tree an include may name: beside the includer first, else any file whose
        path ends with the name."""
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, '/')
        if beside in self.includes:
            return [beside]
        return [p for p in self.by_name.get(os.path.basename(name), [])
                if p == name or p.endswith('/' + name)]

    def resolve(self, including, name, prefix):
        """The one file an include names inside the library folder prefix, or None."""
        found = [p for p in self.candidates(including, name) if p.startswith(prefix)]
        if len(found) > 1:
            # Same name in several folders of the library: the includer's own folder or the
            # nearest one wins, as the include paths set them.
            here = os.path.dirname(including)
            found.sort(key=lambda p: (not os.path.dirname(p).startswith(here), len(p)))
        return found[0] if found else None


def upward_includes(tree):
    faults = []
    for path in tree.files:
        if not path.startswith('Common/'):
            continue
        for name in tree.includes[path]:
            found = tree.candidates(path, name)
            if found and all(p.startswith(ABOVE) for p in found):
                faults.append(f'{path}: includes {name} of {", ".join(found)}')
    return faults


def upward_include_folders(root, commands_path):
    """-I folders of the compile commands of files built under the build tree's Common/."""
    with open(commands_path, encoding='utf-8') as f:
        commands = json.load(f)
    build_common = os.path.join(os.path.dirname(os.path.abspath(commands_path)), 'Common') + os.sep
    faults = set()
    for entry in commands:
        if not os.path.abspath(entry['file']).startswith(build_common):
            continue
        args = entry.get('arguments') or shlex.split(entry.get('command', ''))
        folders = []
        for i, arg in enumerate(args):
            if arg in ('-I', '-isystem') and i + 1 < len(args):
                folders.append(args[i + 1])
            elif arg.startswith('-I') and len(arg) > 2:
                folders.append(arg[2:])
            elif arg.startswith('-isystem') and len(arg) > 8:
                folders.append(arg[8:])
        for folder in folders:
            rel = os.path.relpath(os.path.join(entry['directory'], folder), root).replace(os.sep, '/') + '/'
            if rel.startswith(ABOVE):
                faults.add(f'{os.path.relpath(entry["file"], os.path.dirname(build_common[:-1]))}: '
                           f'include folder {rel}')
    return sorted(faults)


def library_of(path):
    for lib in LIBRARIES:
        if path.startswith(lib):
            return lib
    return None


def dependency_graph(tree):
    """Edges between .cpp files of one library: A.cpp -> B.cpp when A.cpp includes B.h."""
    graph = {}
    for path in tree.files:
        if not path.endswith(('.cpp', '.cc', '.c')):
            continue
        lib = library_of(path)
        if not lib:
            continue
        stem = os.path.splitext(path)[0]
        edges = set()
        for name in tree.includes[path]:
            header = tree.resolve(path, name, lib)
            if not header:
                continue
            h_stem = os.path.splitext(header)[0]
            if h_stem == stem:
                continue
            for ext in ('.cpp', '.cc', '.c'):
                if h_stem + ext in tree.includes:
                    edges.add(h_stem + ext)
        graph[path] = edges
    return graph


def cycles(graph):
    """Strongly connected groups of more than one file (Tarjan, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in graph:
                    continue
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    item = stack.pop()
                    on_stack.discard(item)
                    group.append(item)
                    if item == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    tree = Tree(os.path.abspath(root))
    faults = upward_includes(tree)
    if len(sys.argv) > 2:
        faults += upward_include_folders(tree.root, sys.argv[2])
    for fault in faults:
        print(f'upward include: {fault}')
    known = []
    known_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'include_loops.known')
    with open(known_path, encoding='utf-8') as f:
        for line in f:
            if line.strip() and not line.lstrip().startswith('#'):
                known.append(set(line.split()))
    # A listed loop that has lost files since is still the same old loop.
    groups = [g for g in cycles(dependency_graph(tree)) if not any(set(g) <= k for k in known)]
    for group in groups:
        print('include loop: ' + ' <-> '.join(group))
    return 1 if faults or groups else 0


if __name__ == '__main__':
    sys.exit(main())
