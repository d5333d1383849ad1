#!/usr/bin/env python3
"""Start-up of the headless demonstration: `trellwick --headless --ticks 1`, end to end, many times.

Each program given is run once to warm the caches, then the programs take turns, run after run, so that a change
of the machine's load falls on every one alike; prints the median, the quartiles and the range of each in
milliseconds. Pin it to a core of its own for figures that count:

    taskset -c 12 tools/bench-startup.py build/app/trellwick [OTHER_BUILD/app/trellwick ...] [--runs 40]

Arguments after `--` go to every program in place of `--ticks 1`. Runs in a temporary folder, so that no data file
of the working directory is read. Exits 1 when a run fails.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="+", help="trellwick programs to measure")
    parser.add_argument("--runs", type=int, default=40, help="timed runs of each program (default 40)")
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    extra = extra or ["--ticks", "1"]
    programs = [os.path.abspath(p) for p in args.programs]
    times = {p: [] for p in programs}
    with tempfile.TemporaryDirectory() as folder:
        def run(program):
            start = time.perf_counter()
            done = subprocess.run([program, "--headless", *extra], cwd=folder, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            elapsed = (time.perf_counter() - start) * 1000.0
            if done.returncode != 0:
                sys.stderr.write("%s failed (%d): %s\n" % (program, done.returncode, done.stderr.decode(errors="replace")))
                sys.exit(1)
            return elapsed

        for program in programs:
            run(program)
        for _ in range(args.runs):
            for program in programs:
                times[program].append(run(program))
    for program in programs:
        t = sorted(times[program])
        q = statistics.quantiles(t, n=4)
        print("%s: median %.1f ms, quartiles %.1f-%.1f ms, range %.1f-%.1f ms, %d runs"
              % (program, statistics.median(t), q[0], q[2], t[0], t[-1], len(t)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
