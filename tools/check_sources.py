#!/usr/bin/env python3
"""Names every source file of the tree that no target builds, and every header no library exports.

Sources are listed by hand in each CMakeLists.txt, so a new file that is not added there would silently stay out:
a test file would never run, a library file would be missed only at link time, a header only by the files of other
libraries. This reads the build's compile_commands.json and its staged include roots (<build>/include/<library>/)
and compares them with the files of the given folders. Exits 1 and names each file left out; 0 when none is.
"""
import argparse
import json
import os
import sys

SOURCES = (".cpp", ".cc")
HEADERS = (".h", ".hpp", ".inc")


def files_under(root, folders, suffixes):
    found = set()
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d != "data" and not d.startswith(".")]
            for name in filenames:
                if name.endswith(suffixes):
                    found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the source root")
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--built", nargs="+", required=True, help="folders whose every source is built")
    parser.add_argument("--libraries", nargs="+", required=True, help="folders whose every header is exported")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as f:
        compiled = {os.path.relpath(os.path.realpath(os.path.join(e["directory"], e["file"])), root)
                    for e in json.load(f)}
    exported = set()
    include = os.path.join(args.build, "include")
    for dirpath, _, filenames in os.walk(include):
        for name in filenames:
            exported.add(os.path.relpath(os.path.realpath(os.path.join(dirpath, name)), root))

    missing = [f"{path}: no target builds it" for path in sorted(files_under(root, args.built, SOURCES) - compiled)]
    missing += [f"{path}: no library exports it" for path in
                sorted(files_under(root, args.libraries, HEADERS) - exported)]
    for line in missing:
        print(line)
    if missing:
        print(f"{len(missing)} file(s) left out: list them in their folder's CMakeLists.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
