#!/usr/bin/env python3
"""Type-checks the Python of state-machine files and of the documentation against the stubs of Vantrel.

Every scripted element of a .stm file, and every script in a Markdown file (a ```python block that uses
Vantrel, or the Python of a .stm text in a fenced block), goes to a .py file of its own, which mypy (with
--check-untyped-defs) and pyright then check as an editor would see it. Findings name the line of the file
the script came from:

    docs/scripting.md:57: pyright: error: Cannot access attribute "goal_reachd" for class "SquadEntity"

Exit status 0 when neither checker finds anything, 1 when one does, 2 when a checker cannot be run.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

# The header line of a scripted element: "Python CLASS LENGTH" or "Python TARGET CLASS LENGTH".
_ELEMENT = re.compile(rb"^Python (?:\S+ )?(\S+) (\d+)\r?$")
_FENCE = re.compile(r"^( *)```(\w*)\s*$")

# The pyright settings a scenario folder needs; docs/scripting.md shows the same, and when it is among the
# files checked its block is the one used, so that what the page tells a reader to write is what is tested.
_DEFAULT_PYRIGHT_CONFIG = {"stubPath": "", "reportMissingModuleSource": "none"}


class Script:
    def __init__(self, origin, first_line, class_name, code):
        self.origin = origin  # the file it came from, as given
        self.first_line = first_line  # the line of that file that line 1 of `code` stands for
        self.class_name = class_name
        self.code = code


def stm_scripts(data, origin, line_offset=0):
    """The code of every scripted element in the bytes of a .stm text. Line 1 of each code is the element's
    own line (the code starts with the line break after the length), as in the program's reports."""
    scripts = []
    position = 0
    line = 1
    while position < len(data):
        end = data.find(b"\n", position)
        end = len(data) if end < 0 else end
        match = _ELEMENT.match(data[position:end])
        if match:
            length = int(match.group(2))
            code = data[end:end + length]
            scripts.append(Script(origin, line_offset + line, match.group(1).decode(), code.decode("utf-8")))
            line += code.count(b"\n")
            position = end + length
            if position < len(data) and data[position - 1:position] != b"\n":
                # A count that ends inside a line: the rest of that line belongs to no code.
                rest = data.find(b"\n", position)
                position = len(data) if rest < 0 else rest + 1
                line += 1
            continue
        line += 1
        position = end + 1
    return scripts


def markdown_scripts(text, origin):
    """The scripts of a Markdown page and the page's pyright settings block, when it has one."""
    scripts = []
    config = None
    lines = text.split("\n")
    index = 0
    while index < len(lines):
        fence = _FENCE.match(lines[index])
        if not fence:
            index += 1
            continue
        start = index + 1
        index = start
        while index < len(lines) and not lines[index].lstrip().startswith("```"):
            index += 1
        # A block inside a list item is indented as the item is.
        indent = len(fence.group(1))
        body = "\n".join(line[indent:] if line[:indent].isspace() else line for line in lines[start:index]) + "\n"
        language = fence.group(2)
        if language == "python" and ("Vantrel" in body or "def execute" in body or "def should_transition" in body):
            scripts.append(Script(origin, start, "", "\n" + body))
        elif language == "json" and '"stubPath"' in body:
            config = json.loads(body)
        elif language == "" and re.search(r"^Python \S", body, re.M):
            scripts += stm_scripts(body.encode("utf-8"), origin, start - 1)
        index += 1
    return scripts, config


def collect(paths):
    scripts = []
    config = None
    for path in paths:
        if path.endswith(".md"):
            with open(path, encoding="utf-8") as f:
                found, page_config = markdown_scripts(f.read(), path)
            scripts += found
            config = page_config or config
        else:
            with open(path, "rb") as f:
                scripts += stm_scripts(f.read(), path)
    return scripts, config


def _write(scripts, folder):
    """Writes each script as a module of its own; returns file name -> script."""
    files = {}
    for number, script in enumerate(scripts):
        stem = re.sub(r"\W", "_", os.path.splitext(os.path.basename(script.origin))[0])
        name = "s%03d_%s_%s.py" % (number, stem, script.class_name or "block")
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(script.code)
        files[name] = script
    return files


def _where(files, path, line):
    script = files.get(os.path.basename(path))
    if script is None:
        return "%s:%s" % (path, line)
    return "%s:%d" % (script.origin, script.first_line + int(line) - 1)


def run_mypy(files, folder, stubs):
    environment = dict(os.environ, MYPYPATH=stubs)
    command = [sys.executable, "-m", "mypy", "--check-untyped-defs", "--no-error-summary", "--show-error-codes",
               "--cache-dir", os.path.join(folder, ".mypy_cache"), "--no-color-output"] + sorted(files)
    result = subprocess.run(command, cwd=folder, env=environment, capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise RuntimeError("mypy could not run (%d): %s%s" % (result.returncode, result.stdout, result.stderr))
    findings = []
    for text in result.stdout.splitlines():
        match = re.match(r"^(.+?):(\d+): (error|warning): (.*)$", text)
        if match:
            findings.append("%s: mypy: %s: %s" % (_where(files, match.group(1), match.group(2)), match.group(3),
                                                  match.group(4)))
        elif text.strip() and ": note:" not in text:
            findings.append("mypy: " + text)
    return findings


def run_pyright(files, folder, stubs, pyright, config):
    settings = dict(config or _DEFAULT_PYRIGHT_CONFIG)
    settings["stubPath"] = stubs
    with open(os.path.join(folder, "pyrightconfig.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)
    result = subprocess.run([pyright, "--outputjson", "--project", folder] + sorted(files), cwd=folder,
                            capture_output=True, text=True)
    try:
        report = json.loads(result.stdout)
    except ValueError:
        raise RuntimeError("pyright could not run (%d): %s%s" % (result.returncode, result.stdout, result.stderr))
    findings = []
    for diagnostic in report.get("generalDiagnostics", []):
        if diagnostic.get("severity") not in ("error", "warning"):
            continue
        line = diagnostic.get("range", {}).get("start", {}).get("line", 0) + 1
        message = diagnostic.get("message", "").split("\n")[0]
        rule = diagnostic.get("rule")
        findings.append("%s: pyright: %s: %s%s" % (_where(files, diagnostic.get("file", ""), line),
                                                   diagnostic["severity"], message,
                                                   " (%s)" % rule if rule else ""))
    return findings


def check(scripts, stubs, pyright, config=None):
    """Both checkers' findings on `scripts`, one line each, in the order the checkers give them."""
    stubs = os.path.abspath(stubs)  # the checkers run in a folder of their own
    if os.sep in pyright:
        pyright = os.path.abspath(pyright)
    if not os.access(pyright, os.X_OK):
        raise RuntimeError("no pyright at %s; tools/setup.sh installs it" % pyright)
    with tempfile.TemporaryDirectory(prefix="trellwick-types-") as folder:
        files = _write(scripts, folder)
        return run_mypy(files, folder, stubs) + run_pyright(files, folder, stubs, pyright, config)


def default_pyright():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(here, "node_modules", ".bin", "pyright")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stubs", required=True, help="the folder that holds Vantrel.pyi")
    parser.add_argument("--pyright", default=default_pyright(), help="the pyright program (tools/setup.sh "
                        "installs it in tools/node_modules)")
    parser.add_argument("files", nargs="+", help=".stm and .md files")
    arguments = parser.parse_args()
    scripts, config = collect(arguments.files)
    try:
        findings = check(scripts, arguments.stubs, arguments.pyright, config)
    except RuntimeError as error:
        print("check_script_types: %s" % error, file=sys.stderr)
        return 2
    for finding in findings:
        print(finding)
    print("%d scripts from %d files: %d findings" % (len(scripts), len(arguments.files), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
