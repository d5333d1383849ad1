"""Follows docs/tutorial.md as a newcomer would, on a fresh installation of this build.

The build is installed into a scratch prefix, and every ```sh block of the tutorial runs in order in one shell,
in an empty folder, with `trellwick` the installed program and `python3` the interpreter running this test (the
one with pandas); every ```python block runs where the shell stands at that point. The tutorial's paths under
/usr are read under the scratch prefix. A command that opens the window runs on the offscreen platform until
its first frame is painted and is then stopped as a user would stop it (SIGTERM, which must end it with 143).

Every example the installation holds must check clean (no error, no warning) and be named in the tutorial.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

cmake, build_dir, source_dir = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
tutorial = (source_dir / "docs" / "tutorial.md").read_text(encoding="utf-8")
blocks = re.findall(r"```(sh|python)\n(.*?)```", tutorial, re.S)
if not any(kind == "sh" for kind, _ in blocks):
    sys.exit("the tutorial has no shell block")

# Not a real command of the tutorial: it holds the window open until it has painted, then stops it.
WINDOW_WRAPPER = r"""#!/bin/bash
program="$TUTORIAL_PROGRAM"
for argument in "$@"; do
  case "$argument" in
    --headless|--check|-h|--help|-v|--version) exec "$program" "$@" ;;
  esac
done
frame="$(mktemp -u "$TUTORIAL_SCRATCH/window-XXXXXX").png"
"$program" --snapshot "$frame" "$@" &
window=$!
# Waits for an event, not for a time: the limit only keeps a broken window from hanging the suite.
for _ in $(seq 3000); do
  [ -s "$frame" ] && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$frame" ]; then
  echo "tutorial: the window ($*) painted no frame" >&2
  kill -KILL "$window" 2>/dev/null
  wait "$window"
  exit 1
fi
kill -TERM "$window"
wait "$window"
status=$?
if [ "$status" -ne 143 ]; then
  echo "tutorial: the window ($*) ended with $status on SIGTERM, not 143" >&2
  exit 1
fi
"""

with tempfile.TemporaryDirectory() as scratch_name:
    scratch = pathlib.Path(scratch_name)
    prefix = scratch / "usr"
    subprocess.run([cmake, "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    program = prefix / "bin" / "trellwick"

    examples = sorted(path for path in (prefix / "share" / "trellwick" / "examples").iterdir() if path.is_dir())
    if not examples:
        sys.exit("no example is installed")
    for example in examples:
        check = subprocess.run([str(program), "--check", str(example)], capture_output=True, text=True)
        if check.returncode != 0 or "warning:" in check.stdout + check.stderr:
            sys.exit(f"example {example.name} does not check clean (status {check.returncode}):\n"
                     f"{check.stdout}{check.stderr}")
        if f"`{example.name}`" not in tutorial:
            sys.exit(f"example {example.name} is installed but the tutorial does not list it")

    tools = scratch / "tools"
    tools.mkdir()
    (tools / "trellwick").write_text(WINDOW_WRAPPER)
    (tools / "trellwick").chmod(0o755)
    (tools / "python3").symlink_to(sys.executable)

    script = ["set -euo pipefail"]
    for kind, text in blocks:
        text = text.replace("/usr/", f"{prefix}/")
        if kind == "sh":
            script.append(text)
        else:
            script.append(f"python3 - <<'TUTORIAL_PYTHON'\n{text}TUTORIAL_PYTHON")

    work = scratch / "work"
    work.mkdir()
    runtime = scratch / "runtime"
    runtime.mkdir(mode=0o700)
    environment = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", HOME=str(scratch / "home"),
                       XDG_CONFIG_HOME=str(scratch / "config"), XDG_RUNTIME_DIR=str(runtime),
                       QT_QPA_PLATFORM="offscreen",
                       TUTORIAL_PROGRAM=str(program), TUTORIAL_SCRATCH=str(scratch))
    run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=environment,
                         capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        sys.exit(f"the tutorial's commands failed with status {run.returncode}")
    print(f"tutorial: {len(blocks)} blocks ran, {len(examples)} examples check clean")
