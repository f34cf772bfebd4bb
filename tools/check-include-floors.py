#!/usr/bin/env python3
"""Fails when a source includes from a floor above its own.

tools/include-floors.txt names, per top folder, the top folders its sources may include from
besides its own. Each #include "..." resolves as the build finds it: beside the including file
first, then through the folders the CMake files add as include directories, those that the
including file's own top folder adds first. An include that names no file of the tree (system,
test framework and zlib headers) is not checked; one that the other top folders' include
directories answer with several files, some on allowed floors and some not, is undecidable.

usage: check-include-floors.py [REPOSITORY]"""
import posixpath
import re
import subprocess
import sys
from pathlib import Path

FLOORS_FILE = "tools/include-floors.txt"
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inc", ".rc")
INCLUDE = re.compile(r'#[ \t]*include[ \t]*"([^"]+)"')
FUNCTION = re.compile(r"\bfunction\s*\(\s*(\w+)(.*?)\bendfunction\s*\(", re.S | re.I)
DIRECTORIES = re.compile(r"\b(target_)?include_directories\s*\(([^)]*)\)", re.I)
SCOPE_WORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}
# Both name the folder of the CMake file that is being read, in a function that of its caller.
FOLDER_VARIABLES = ("${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}")
ROOT_VARIABLES = ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}")


def tree_files(root):
    """The tree's files, tracked or new, without what .gitignore leaves out (build folders)."""
    listing = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True, text=True)
    return sorted(set(filter(None, listing.stdout.split("\0"))))


def read_floors(path):
    """Per top folder, the top folders its sources may include from, itself among them."""
    floors = {}
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            folder, below = line.split(":", 1)
            floors[folder.strip()] = set(below.split()) | {folder.strip()}
    return floors


def unknown_floors(floors):
    named = set().union(*floors.values()) - floors.keys()
    return [f"{FLOORS_FILE}: {folder} has no line of its own" for folder in sorted(named)]


def top(path):
    return path.split("/", 1)[0]


def expand(token, folder):
    """A repository-relative folder, or None for a folder outside the source tree."""
    original = token
    for variable in FOLDER_VARIABLES:
        token = token.replace(variable, folder or ".")
    for variable in ROOT_VARIABLES:
        token = token.replace(variable, ".")
    if "$" in token:
        return None
    joined = posixpath.normpath(posixpath.join(folder, token) if token == original else token)
    return None if joined.startswith("..") else joined


def directories_of(text, folder):
    for call in DIRECTORIES.finditer(text):
        tokens = call.group(2).split()[1 if call.group(1) else 0:]
        for token in tokens:
            if token not in SCOPE_WORDS and (expanded := expand(token, folder)) is not None:
                yield expanded


def include_directories(root, cmake_files):
    """Per top folder, the include directories its CMake files add, in the order they come."""
    texts = {path: (root / path).read_text() for path in cmake_files}
    functions = {}
    for path, text in texts.items():
        for function in FUNCTION.finditer(text):
            functions[function.group(1)] = function.group(2)
        texts[path] = FUNCTION.sub("", text)
    calls = re.compile(rf"\b({'|'.join(functions) or '(?!)'})\s*\(")
    added = {}
    for path, text in texts.items():
        folder = posixpath.dirname(path)
        found = list(directories_of(text, folder))
        for name in set(calls.findall(text)):
            found += directories_of(functions[name], folder)
        added.setdefault(top(path), []).extend(found)
    return {owner: list(dict.fromkeys(folders)) for owner, folders in added.items()}


def joined(folder, name):
    path = f"{folder}/{name}" if folder not in ("", ".") else name
    return posixpath.normpath(path) if "./" in path else path


def resolve(name, source, files, own, others):
    """The repository files the include may reach: one, or several when undecidable."""
    for folder in [posixpath.dirname(source), *own]:
        if (candidate := joined(folder, name)) in files:
            return [candidate]
    return list(dict.fromkeys(c for c in (joined(f, name) for f in others) if c in files))


def check(root):
    files = tree_files(root)
    floors = read_floors(root / FLOORS_FILE)
    cmake_files = [f for f in files if f.endswith(("CMakeLists.txt", ".cmake"))]
    directories = include_directories(root, cmake_files)
    every_directory = list(dict.fromkeys(d for folders in directories.values() for d in folders))
    known = set(files)
    searched = {floor: (own, [d for d in every_directory if d not in own])
                for floor, own in directories.items()}
    problems = unknown_floors(floors)
    sources = [f for f in files if "/" in f and f.endswith(SOURCE_SUFFIXES)]
    for source in sources:
        floor = top(source)
        if floor not in floors:
            problems.append(f"{source}: the top folder {floor}/ has no line in {FLOORS_FILE}")
            continue
        own, others = searched.get(floor, ([], every_directory))
        text = (root / source).read_text(errors="replace")
        for include in INCLUDE.finditer(text):
            reached = resolve(include.group(1), source, known, own, others)
            kept = [path for path in reached if top(path) in floors[floor]]
            if len(kept) == len(reached):
                continue
            line = text.count("\n", 0, include.start()) + 1
            where = f'{source}:{line}: #include "{include.group(1)}"'
            if kept:
                problems.append(f"{where} is undecidable: {', '.join(reached)}")
            else:
                allowed = ", ".join(sorted(floors[floor] - {floor})) or "none"
                problems.append(f"{where} climbs to {reached[0]} ({floor}/ includes from: {allowed})")
    return len(sources), problems


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    count, problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include floors: {len(problems)} failed in the includes of {count} sources, "
              f"against {FLOORS_FILE}")
        return 1
    print(f"include floors: the includes of {count} sources keep to {FLOORS_FILE}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
