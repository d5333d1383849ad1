"""Runs every Python recipe the documentation gives for reading the program's outputs, on a real trace.

A recipe is a ```python block in README.md or docs/*.md that mentions read_csv. Each one runs in a folder
holding run.csv, a trace of the demonstration, and must leave a data frame in `trace` whose columns are
complete: an entity's position, speed, state and colour are never missing, nor a member's goal. The trace's
metadata file is checked too: it describes every column and names the seed and the files with their digests.
"""
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import tempfile

program, source_dir = sys.argv[1], pathlib.Path(sys.argv[2])

docs = [source_dir / "README.md", *sorted((source_dir / "docs").glob("*.md"))]
recipes = []
for doc in docs:
    for block in re.findall(r"```python\n(.*?)```", doc.read_text(encoding="utf-8"), re.S):
        if "read_csv" in block:
            recipes.append((doc.name, block))
if not recipes:
    sys.exit("no trace-reading recipe found in the documentation")

with tempfile.TemporaryDirectory() as work:
    trace_file = pathlib.Path(work) / "run.csv"
    subprocess.run([program, "--headless", "--seed", "5", "--ticks", "90", "--trace", str(trace_file)],
                   cwd=source_dir / "data", check=True, stdout=subprocess.DEVNULL)
    rows = trace_file.read_text().splitlines()
    header = rows[0].split(",")
    metadata = json.loads((pathlib.Path(work) / "run.csv-metadata.json").read_text(encoding="utf-8"))
    if metadata["url"] != "run.csv" or [c["name"] for c in metadata["tableSchema"]["columns"]] != header:
        sys.exit(f"the metadata does not describe the trace: {metadata['url']}, {metadata['tableSchema']}")
    run = metadata["notes"][0]
    if run["seed"] != 5 or run["tickSeconds"] != 0.033:
        sys.exit(f"the metadata's run is {run}")
    for name in ["demo.wpn", "SquadLeader.stm", "SquadMember.stm"]:
        digest = hashlib.sha256((source_dir / "data" / name).read_bytes()).hexdigest()
        if {"name": name, "sha256": digest} not in [{k: f[k] for k in ("name", "sha256")} for f in run["files"]]:
            sys.exit(f"the metadata's files {run['files']} do not name {name} with its digest")
    # Plain readers, with no options at all, see the header and every row.
    import pandas
    plain = pandas.read_csv(trace_file)
    if list(plain.columns) != header or len(plain) != len(rows) - 1:
        sys.exit(f"pandas.read_csv without options: {list(plain.columns)}, {len(plain)} rows")
    import shutil
    if shutil.which("Rscript"):
        r = subprocess.run(["Rscript", "-e", 't <- read.csv("run.csv"); cat(ncol(t), nrow(t), names(t), sep="\\n")'],
                           cwd=work, capture_output=True, text=True)
        got = r.stdout.split()
        if r.returncode != 0 or got[:2] != [str(len(header)), str(len(rows) - 1)] or got[2:] != header:
            sys.exit(f"R's read.csv without options: status {r.returncode}, {got[:2]}, {got[2:]}, {r.stderr}")
    else:
        print("Rscript is not installed: R's read.csv not tried")
    for name, recipe in recipes:
        scope = {}
        subprocess_cwd = pathlib.Path.cwd()
        try:
            import os
            os.chdir(work)
            exec(compile(recipe, name, "exec"), scope)
        finally:
            os.chdir(subprocess_cwd)
        trace = scope.get("trace")
        if trace is None:
            sys.exit(f"{name}: the recipe leaves no `trace`")
        if list(trace.columns) != header:
            sys.exit(f"{name}: columns {list(trace.columns)}, the file has {header}")
        if len(trace) != len(rows) - 1:
            sys.exit(f"{name}: {len(trace)} rows read, the file has {len(rows) - 1}")
        members = trace[trace["kind"] == "Squad Member"]
        for column in ["tick", "time", "entity", "kind", "x", "y", "z", "speed", "state", "colour",
                       "path_length", "goal_x", "goal_y"]:
            missing = int((members if column.startswith("goal_") else trace)[column].isna().sum())
            if missing:
                sys.exit(f"{name}: {missing} values of column {column} read as missing")
        if not trace["colour"].str.fullmatch(r"#[0-9a-f]{6}").all():
            sys.exit(f"{name}: the colour column is not read as #rrggbb")
        if trace["x"].dtype.kind != "f" and trace["x"].dtype.kind != "i":
            sys.exit(f"{name}: x is read as {trace['x'].dtype}, not as numbers")
        print(f"{name}: recipe read {len(trace)} rows")
