#!/usr/bin/env python3
"""Checks that the libraries use each other in layers only.

Usage: check_layers.py ROOT [TABLE]   (TABLE defaults to ROOT/cmake/layers.txt)

Reads the layer table, then every C/C++ source below each library folder and every CMakeLists.txt
there. A quoted or angled include whose path starts with a folder of the tree, and a library that
a quv_add_library or target_link_libraries call names, must belong to the same folder or to a
lower layer (same layer: only where the table allows it). Exempt folders (tests, simulators,
benchmarks) are not read, and no library may use them. A top-level folder with a CMakeLists.txt or
sources of its own that the table does not name is an error too, so a new library gets its layer.
Prints one line per fault and exits 1 when there is any.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl")
EXEMPT = "exempt"

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CALL_RE = re.compile(r"\b(quv_add_library|target_link_libraries)\s*\(")
LIBRARY_RE = re.compile(r"\bquv_\w+")


class Table:
    def __init__(self):
        self.layers = {}  # folder -> layer number, or EXEMPT
        self.allowed = set()  # (user, used) pairs of one layer

    def layer(self, folder):
        return self.layers.get(folder)


def read_table(path):
    table = Table()
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) == 3 and words[0] == "allow":
                table.allowed.add((words[1], words[2]))
            elif len(words) == 2 and (words[1] == EXEMPT or words[1].isdigit()):
                table.layers[words[0]] = EXEMPT if words[1] == EXEMPT else int(words[1])
            else:
                raise ValueError(f"{path}:{number}: expected 'FOLDER LAYER', 'FOLDER exempt' or 'allow A B'")
    for user, used in table.allowed:
        if table.layer(user) is None or table.layer(user) != table.layer(used) or table.layer(user) == EXEMPT:
            raise ValueError(f"{path}: 'allow {user} {used}' names two library folders of one layer")
    return table


def use_fault(table, user, used):
    """Why the folder `user` may not use the folder `used`, or None when it may."""
    if used == user:
        return None
    mine, theirs = table.layer(user), table.layer(used)
    if theirs is None:
        return f"{used} is not in the layer table"
    if theirs == EXEMPT:
        return f"{used} is exempt: no library uses it"
    if theirs > mine:
        return f"{used} (layer {theirs}) is above {user} (layer {mine})"
    if theirs == mine and (user, used) not in table.allowed:
        return f"{used} and {user} share layer {mine}"
    return None


def library_folders(root, table):
    return sorted(f for f, layer in table.layers.items() if layer != EXEMPT and os.path.isdir(os.path.join(root, f)))


def walk_files(root, folder):
    for here, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            yield os.path.join(here, name)


def include_folder(root, source, target):
    """The top-level folder of the tree that an include names, or None."""
    if target.startswith("./") or target.startswith("../"):
        path = os.path.normpath(os.path.join(os.path.dirname(source), target))
        relative = os.path.relpath(path, root)
        if relative.startswith(".."):
            return None
        first = relative.split(os.sep, 1)[0]
    else:
        first = target.split("/", 1)[0]
        if first == target:
            return None  # a file of the includer's own folder
    return first if os.path.isdir(os.path.join(root, first)) else None


def cmake_calls(text):
    """The argument texts of the library-naming calls of a CMakeLists.txt, comments removed."""
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    for match in CALL_RE.finditer(text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield text[match.end():end - 1]


def library_names(root, table):
    """Every library a quv_add_library call defines -> its top-level folder."""
    names = {}
    for folder in sorted(table.layers):
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        for path in walk_files(root, folder):
            if os.path.basename(path) != "CMakeLists.txt":
                continue
            with open(path, encoding="utf-8") as f:
                for m in re.finditer(r"\bquv_add_library\s*\(\s*(\w+)", f.read()):
                    names[m.group(1)] = folder
    return names


def check(root, table):
    """The faults of the tree, one text each."""
    faults = []
    for entry in sorted(os.listdir(root)):
        path = os.path.join(root, entry)
        if entry.startswith(".") or not os.path.isdir(path) or entry in table.layers:
            continue
        files = os.listdir(path)
        if "CMakeLists.txt" in files or any(f.endswith(SOURCE_SUFFIXES) for f in files):
            faults.append(f"{entry}/: not in the layer table")

    libraries = library_names(root, table)
    for folder in library_folders(root, table):
        for path in walk_files(root, folder):
            shown = os.path.relpath(path, root)
            if path.endswith(SOURCE_SUFFIXES):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        used = m and include_folder(root, path, m.group(2))
                        why = used and use_fault(table, folder, used)
                        if why:
                            faults.append(f"{shown}:{number}: includes {m.group(2)}: {why}")
            elif os.path.basename(path) == "CMakeLists.txt":
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for arguments in cmake_calls(text):
                    for name in LIBRARY_RE.findall(arguments):
                        used = libraries.get(name)
                        why = used and use_fault(table, folder, used)
                        if why:
                            faults.append(f"{shown}: links {name}: {why}")
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    try:
        table = read_table(argv[2] if len(argv) == 3 else os.path.join(root, "cmake", "layers.txt"))
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 2
    faults = check(root, table)
    for fault in faults:
        print(fault)
    print(f"layer check: {len(library_folders(root, table))} library folders, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
