#!/usr/bin/env python3
"""Holds every library folder to the table of what it may include.

The table is the one in docs/architecture.md between the markers `<!-- layers -->` and `<!-- /layers -->`:
one row per library folder, the folder in the first column (`sim/`), the libraries it uses in the third
(`network`, `fsm`; `—` for none, `all` for every library). A library may include itself and whatever the
libraries it uses may include, and nothing else of ours. A file belongs to the library of the longest folder
that holds it (plx/qt/ is plx_qt, not plx).

The application's rooms (app/document/, app/views/, ...) have rows of their own and are held to their arrows
exactly as libraries are, though they share one target. Also refuses a top-level folder that builds a library but
is not in the table, and a room of a folder split into rooms that has no row, so a new library or room cannot
slip past. Exits 1 and names file, line and include for every breach; 0 when there is none.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc", ".l", ".y")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
# Folders that are no library: they may include anything.
NOT_LIBRARIES = {"tests", "bench", "fuzz", "tools", "build", "docs", "data", "cmake"}


def read_table(path):
    """Returns {folder: (library, [used libraries] or None for all)} in table order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", text, re.S)
    if not match:
        sys.exit(f"{path}: no table between <!-- layers --> and <!-- /layers -->")
    table = {}
    for line in match.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue  # the header, its rule, or prose
        folder = cells[0].strip("`").rstrip("/")
        library = cells[1].strip("`")
        uses = cells[2]
        if uses == "all":
            used = None
        else:
            used = [u.strip().strip("`") for u in uses.split(",") if u.strip().strip("`") not in ("", "—", "-")]
        table[folder] = (library, used)
    return table


def allowed_libraries(table):
    """Every library's own name plus all it may reach through the arrows."""
    libraries = {library for library, _ in table.values()}
    uses = {library: used for library, used in table.values()}
    for library, used in uses.items():
        for name in used or []:
            if name not in libraries:
                sys.exit(f"the table says {library} uses {name}, which is not a library of the table")
    reach = {}

    def visit(library, path):
        if library in reach:
            return reach[library]
        if library in path:
            sys.exit("the table has a cycle: " + " -> ".join(path + [library]))
        used = uses[library]
        result = set(libraries) if used is None else {library}
        for name in used or []:
            result |= visit(name, path + [library])
        reach[library] = result
        return result

    for library in uses:
        visit(library, [])
    return reach


def library_of(path, folders):
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(root, table_path):
    table = read_table(table_path)
    reach = allowed_libraries(table)
    problems = []

    for entry in sorted(os.listdir(root)):
        cmake = os.path.join(root, entry, "CMakeLists.txt")
        if entry in NOT_LIBRARIES or entry.startswith(".") or not os.path.isfile(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            builds_library = re.search(r"^\s*add_library\s*\(", f.read(), re.M)
        if builds_library and entry not in table:
            problems.append(f"{entry}/: builds a library but is not in the table in {table_path}")

    # A folder split into rooms with rows of their own (app/document/, app/views/, ...) must give every room a
    # row: a new room would otherwise fall back to the folder's own row and escape its arrows.
    for folder in table:
        if not any(other.startswith(folder + "/") for other in table):
            continue
        base = os.path.join(root, folder)
        for entry in sorted(os.listdir(base)):
            room = f"{folder}/{entry}"
            if room in table or not os.path.isdir(os.path.join(base, entry)):
                continue
            if any(name.endswith(SOURCE_SUFFIXES) for _, _, files in os.walk(os.path.join(base, entry))
                   for name in files):
                problems.append(f"{room}/: a room of {folder}/ with no row of its own in the table in {table_path}")

    for folder, (library, _) in table.items():
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(directory, name)
                relative = os.path.relpath(full, root).replace(os.sep, "/")
                if library_of(relative, table) != folder:
                    continue  # a folder of its own in the table (plx/qt/ in plx/), checked as that
                owner = library
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target.startswith("../") or "/../" in target:
                            problems.append(f"{relative}:{number}: includes {target}: include by the path "
                                            "from the source root")
                            continue
                        target_folder = library_of(target, table)
                        if target_folder is None:
                            continue  # a system or third-party header, or a file of the same folder
                        target_library = table[target_folder][0]
                        if target_library not in reach[owner]:
                            may = ", ".join(sorted(reach[owner]))
                            problems.append(f"{relative}:{number}: includes {target}; {owner} may include "
                                            f"only {may}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} breach(es) of the layers in {table_path}")
        return 1
    print(f"layers hold: {len(table)} library folders, the table in {table_path}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--table", help="the file with the table (default: ROOT/docs/architecture.md)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    return check(root, args.table or os.path.join(root, "docs", "architecture.md"))


if __name__ == "__main__":
    sys.exit(main())
