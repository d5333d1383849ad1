"""Runs every block of docs/analysis.md, in order, on the export its first block makes.

The sh blocks run in bash with the built program first on the PATH as `trellwick`; the python block runs in this
interpreter (the one the program embeds, which has pandas and matplotlib) and the r block in Rscript. The time
in each state the three of them give must be the same table, and it must add up to the whole run for every
entity; the plot must be a PNG.

Exit status 77 (skipped) only when Rscript or the sqlite3 shell is not installed.
"""
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

program, source_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for tool in ("Rscript", "sqlite3"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed")
        sys.exit(77)

text = (source_dir / "docs" / "analysis.md").read_text(encoding="utf-8")
blocks = re.findall(r"```(sh|python|r)\n(.*?)```", text, re.S)
kinds = [kind for kind, _ in blocks]
if kinds != ["sh", "sh", "python", "r"]:
    sys.exit(f"docs/analysis.md has blocks {kinds}; this test expects the export, the shell, Python and R")


def fail(message):
    sys.exit(f"docs/analysis.md: {message}")


with tempfile.TemporaryDirectory() as work:
    work = pathlib.Path(work)
    bin_dir = work / "bin"
    bin_dir.mkdir()
    (bin_dir / "trellwick").symlink_to(program)
    env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}", QT_QPA_PLATFORM="offscreen")
    results = {}
    for index, (kind, code) in enumerate(blocks):
        if kind == "sh":
            run = subprocess.run(["bash", "-euo", "pipefail", "-c", code], cwd=work, env=env, capture_output=True,
                                 text=True)
            if run.returncode != 0:
                fail(f"block {index + 1} failed ({run.returncode}): {run.stderr}")
            results[index] = run.stdout
        elif kind == "python":
            scope = {}
            here = pathlib.Path.cwd()
            os.chdir(work)
            try:
                exec(compile(code, "analysis.md", "exec"), scope)
            finally:
                os.chdir(here)
            results["python"] = scope["time_in_state"]
        else:
            # The document's code as it stands, then the test's look at the table it made.
            check = code + '\nwrite.csv(time_in_state, "from-r.csv", row.names = FALSE)\n'
            run = subprocess.run(["Rscript", "-e", check], cwd=work, env=env, capture_output=True, text=True)
            if run.returncode != 0:
                fail(f"the R block failed ({run.returncode}): {run.stderr}")
            if "Squad Leader" not in run.stdout:
                fail(f"the R block printed no table: {run.stdout}")

    database = work / "run.sqlite"
    with sqlite3.connect(database) as db:
        ticks = int(db.execute("SELECT value FROM metadata WHERE key = 'ticks'").fetchone()[0])
        expected = db.execute(
            "SELECT e.name, coalesce(s.state, '(none)'), sum(s.duration_s) FROM state_spans s "
            "JOIN entities e USING (entity) GROUP BY s.entity, s.state ORDER BY s.entity, s.state").fetchall()
        names = [row[0] for row in db.execute("SELECT name FROM entities ORDER BY entity")]
    db.close()
    if ticks != 3000 or len(names) != 4:
        fail(f"the export holds {ticks} ticks of {names}")
    for name in names:
        total = sum(seconds for entity, _, seconds in expected if entity == name)
        if abs(total - ticks * 0.033) > 1e-6:
            fail(f"{name}'s time in its states adds up to {total} s, not the run's {ticks * 0.033} s")
    if len(expected) <= len(names):
        fail(f"nobody changed state: {expected}")

    shell = results[1]
    for name, state, seconds in expected:
        if not re.search(rf"{re.escape(name)}\s+{re.escape(state)}\s+{round(seconds, 3):g}", shell):
            fail(f"the shell's table has no row {name}, {state}, {round(seconds, 3)}:\n{shell}")

    frame = results["python"]
    from_python = [tuple(row) for row in frame[["entity", "state", "seconds"]].itertuples(index=False)]
    import csv
    with open(work / "from-r.csv", newline="", encoding="utf-8") as rows:
        from_r = [(row["entity"], row["state"], float(row["seconds"])) for row in csv.DictReader(rows)]
    for source, table in (("pandas", from_python), ("R", from_r)):
        if len(table) != len(expected) or any(
                a[0] != b[0] or a[1] != b[1] or abs(a[2] - b[2]) > 1e-9 for a, b in zip(table, expected)):
            fail(f"{source}'s table {table} is not the database's {expected}")

    png = (work / "time-in-state.png").read_bytes()
    if not png.startswith(b"\x89PNG\r\n\x1a\n") or len(png) < 1000:
        fail("the plot is no PNG picture")
    print(f"analysis.md: {len(expected)} rows of time in state, the same from the shell, pandas and R")
