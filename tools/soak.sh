#!/usr/bin/env bash
# Runs the demonstration headless for a long time and says whether it stays healthy.
#
#   tools/soak.sh [TICKS] [SEED]        (default 1000000 ticks, about nine simulated hours; seed 1)
#
# While the program runs, a watcher samples its resident memory, its peak and the tick it has reached (from the
# end of its trace file) ten times a second, without slowing it down; afterwards the whole trace is read for each
# member's arrivals (entries into the state "Arrived") and for any NaN or infinity. The report gives peak and
# final memory, the growth after warm-up (the first tenth of the run), the arrivals per member in total and in
# the last tenth, and the time per tick at the start and at the end. It fails when memory grew by 1 MB or more
# after warm-up, when a member stopped arriving, or when a number went bad.
# Environment: TRELLWICK_BUILD_DIR (default build/), built first if the program is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ticks=${1:-1000000}
seed=${2:-1}
build=${TRELLWICK_BUILD_DIR:-$root/build}
program=$build/app/trellwick
if [ ! -x "$program" ]; then
  "$root/tools/build.sh" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$program" "$ticks" "$seed" "$work" <<'PYTHON'
import os, subprocess, sys, time

program, ticks, seed, work = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
trace_path = os.path.join(work, 'trace.csv')
err_path = os.path.join(work, 'err')

def memory_kb(pid):
    """Resident and peak resident size of the program, in kB."""
    try:
        with open('/proc/%d/status' % pid) as status:
            fields = dict(line.split(':', 1) for line in status if ':' in line)
        return int(fields['VmRSS'].split()[0]), int(fields['VmHWM'].split()[0])
    except (OSError, KeyError, ValueError):
        return None

def last_tick():
    """The tick of the last complete line of the trace so far."""
    try:
        with open(trace_path, 'rb') as trace:
            trace.seek(0, os.SEEK_END)
            trace.seek(max(0, trace.tell() - 4096))
            lines = trace.read().split(b'\n')[:-1]
        for line in reversed(lines):
            head = line.split(b',', 1)[0]
            if head.isdigit():
                return int(head)
    except OSError:
        pass
    return 0

started = time.monotonic()
with open(err_path, 'wb') as err:
    process = subprocess.Popen([program, '--headless', '--ticks', str(ticks), '--seed', seed,
                                '--trace', trace_path], stdout=subprocess.DEVNULL, stderr=err)
samples = []  # (seconds, tick, rss kB, peak kB)
while process.poll() is None:
    mem = memory_kb(process.pid)
    tick = last_tick()
    if mem and tick:
        samples.append((time.monotonic() - started, tick, mem[0], mem[1]))
    time.sleep(0.1)
wall = time.monotonic() - started
ok = True
if process.returncode != 0:
    sys.stdout.write(open(err_path).read())
    print('soak: the program ended with status %d' % process.returncode)
    ok = False

# The whole trace: arrivals per member, bad numbers. No state name, kind, colour or waypoint id contains "nan"
# or "inf", so a text search finds every bad number.
arrivals, late_arrivals, states, bad = {}, {}, {}, []
ran = 0
with open(trace_path) as trace:
    header = None
    for line in trace:
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split(',')
        if header is None:
            header = {name: i for i, name in enumerate(fields)}
            tick_at, entity_at, kind_at, state_at = (header['tick'], header['entity'], header['kind'],
                                                     header['state'])
            continue
        tick = int(fields[tick_at])
        ran = tick
        lower = line.lower()
        if 'nan' in lower or 'inf' in lower:
            bad.append('tick %d: %s' % (tick, line.strip()))
        if fields[kind_at] == 'Squad Member':
            entity = int(fields[entity_at])
            state = fields[state_at]
            if state == 'Arrived' and states.get(entity) != 'Arrived':
                arrivals[entity] = arrivals.get(entity, 0) + 1
                if tick > ticks - ticks // 10:
                    late_arrivals[entity] = late_arrivals.get(entity, 0) + 1
            arrivals.setdefault(entity, 0)
            states[entity] = state

print('soak: %d of %d ticks in %.1f s' % (ran, ticks, wall))
ok = ok and ran == ticks
if samples:
    warm = [s for s in samples if s[1] >= ticks // 10] or samples
    warm_rss, final_rss = warm[0][2], samples[-1][2]
    peak = max(s[3] for s in samples)
    growth = final_rss - warm_rss
    print('soak: memory peak %.1f MB, after warm-up (tick %d) %.1f MB, final (tick %d) %.1f MB, growth %+d kB'
          % (peak / 1024, warm[0][1], warm_rss / 1024, samples[-1][1], final_rss / 1024, growth))
    ok = ok and growth < 1024

    def per_tick(first, second):
        return (second[0] - first[0]) / max(1, second[1] - first[1]) * 1e6
    early = [s for s in samples if s[1] <= ticks // 10]
    late = [s for s in samples if s[1] >= ticks - ticks // 10]
    if len(early) >= 2 and len(late) >= 2:
        print('soak: time per tick %.2f us at the start (ticks %d-%d), %.2f us at the end (ticks %d-%d)'
              % (per_tick(early[0], early[-1]), early[0][1], early[-1][1],
                 per_tick(late[0], late[-1]), late[0][1], late[-1][1]))
    else:
        print('soak: too short a run to time the ticks at start and end')
for member in sorted(arrivals):
    print('soak: member %d arrived %d times, %d in the last tenth'
          % (member, arrivals[member], late_arrivals.get(member, 0)))
    ok = ok and late_arrivals.get(member, 0) > 0
if not arrivals:
    print('soak: no member in the trace')
    ok = False
if bad:
    print('soak: %d bad numbers, first: %s' % (len(bad), bad[0]))
    ok = False
else:
    print('soak: no NaN or infinity in any position, speed or goal')
print('soak: passed' if ok else 'soak: FAILED')
sys.exit(0 if ok else 1)
PYTHON
