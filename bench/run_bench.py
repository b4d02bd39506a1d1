#!/usr/bin/env python3
"""Times vaqbuild against the machine's floor for the same input: a new file
of the dictionary's size and two reads of the dictionary, that is
`cp DICT NEWFILE` + 2 x `wc -l DICT`.

For each dictionary size (10 MB, 200 MB and 1 GB by default), with the
input in the page cache (hot) and dropped from it before every run (cold,
posix_fadvise DONTNEED), on each set of processors given (taskset; eight
and two of those the benchmark may use by default), it runs tool and floor
in pairs, interleaved (tool, floor, tool, floor, ...), after one untimed
round of both as the timed rounds run them, and prints the
medians and their ratio, the CPU-seconds (user + system) of each side and
how far each side's runs spread (slowest over fastest).  With --busy, one
other process spins on the same processors throughout, as a busy machine
would have.  Each side
starts without its output file, so both pay the same page-cache costs.
Every run of the tool must end with its success line: a dictionary that
stops being valid at some size would otherwise be timed as a failed run,
which leaves a full-size file too.  Also prints the peak resident memory and
the peak heap (valgrind massif) of the two smaller sizes.

With --before PATH, a second vaqbuild (an earlier build, say) is timed in
the same rounds, the three in turn and in another order each round, and
gets a line of its own against the same floor: builds compared in one run
share the machine's moods, which on a virtual machine move more between
runs than a change moves the build.

With --terminal, also times the largest size with standard output on a
terminal (a pseudo-terminal, under `script -q`) against standard output
redirected to a file: on a terminal every progress line is written at once.

usage: bench/run_bench.py [--sizes 10e6,200e6,1e9] [--runs N] [--cpus LIST ...]
                          [--busy] [--build DIR] [--tool PATH] [--before PATH]
                          [--work DIR] [--no-heap] [--terminal]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUCCESS = b"Successful completion! Created file is VAQDIC.DIC\n"


def generate(gen, directory, size, seed):
    dictionary = os.path.join(directory, "VAQ_DICTIONARY.TXT")
    if os.path.exists(dictionary) and os.path.getsize(dictionary) >= size:
        return dictionary
    os.makedirs(directory, exist_ok=True)
    subprocess.run([gen, "--seed", str(seed), "--size", str(int(size)), directory], check=True)
    os.sync()  # clean pages only can be dropped from the page cache
    return dictionary


def drop_from_cache(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def timed(command, **kwargs):
    """Runs command; returns (seconds, CPU-seconds, peak resident KiB, exit status)."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, **kwargs)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def run_tool(prefix, tool, directory, cold):
    """One build; returns (seconds, CPU-seconds, peak resident KiB).  Exits on a failed build."""
    db = os.path.join(directory, "VAQDIC.DIC")
    out = os.path.join(directory, "bench-stdout")
    if os.path.exists(db):
        os.remove(db)
    if cold:
        for name in ("VAQ_DICTIONARY.TXT", "VAQ_COMMONWORDS.TXT"):
            drop_from_cache(os.path.join(directory, name))
    with open(out, "wb") as stdout:
        seconds, cpu, rss, status = timed(prefix + [tool], cwd=directory, stdin=subprocess.DEVNULL,
                                          stdout=stdout, stderr=subprocess.DEVNULL)
    with open(out, "rb") as f:
        f.seek(max(0, os.path.getsize(out) - 200))
        tail = f.read()
    if status != 1 or SUCCESS not in tail:
        sys.exit(f"vaqbuild failed in {directory}: {tail[-120:]!r}")
    os.remove(db)
    os.remove(out)
    return seconds, cpu, rss


def run_on_terminal(tool, directory):
    """One build with standard output on a pseudo-terminal; returns seconds."""
    db = os.path.join(directory, "VAQDIC.DIC")
    out = os.path.join(directory, "bench-terminal")
    if os.path.exists(db):
        os.remove(db)
    with open(out, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(["script", "-q", "-e", "-c", tool, "/dev/null"], cwd=directory,
                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
    with open(out, "rb") as f:
        f.seek(max(0, os.path.getsize(out) - 200))
        tail = f.read()
    if SUCCESS.rstrip(b"\n") not in tail:
        sys.exit(f"vaqbuild failed on a terminal in {directory}: {tail[-120:]!r}")
    os.remove(db)
    os.remove(out)
    return seconds


def run_floor(prefix, dictionary, directory, cold):
    newfile = os.path.join(directory, "NEWFILE")
    if os.path.exists(newfile):
        os.remove(newfile)
    if cold:
        drop_from_cache(dictionary)
    start = time.perf_counter()
    cpu = 0.0
    for command in ([prefix + ["cp", dictionary, newfile]] + [prefix + ["wc", "-l", dictionary]] * 2):
        _, used, _, status = timed(command, stdout=subprocess.DEVNULL)
        if status != 0:
            sys.exit(f"{command} failed")
        cpu += used
    seconds = time.perf_counter() - start
    os.remove(newfile)
    return seconds, cpu


def peak_heap(tool, directory):
    """Peak heap in bytes (useful and administrative) by valgrind massif."""
    if not shutil.which("valgrind"):
        return None
    out = os.path.join(directory, "massif.out")
    subprocess.run(["valgrind", "--tool=massif", "--massif-out-file=" + out, tool], cwd=directory,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(os.path.join(directory, "VAQDIC.DIC"))
    peak = 0
    with open(out) as f:
        heap = 0
        for line in f:
            m = re.match(r"mem_heap_B=(\d+)", line)
            if m:
                heap = int(m.group(1))
            m = re.match(r"mem_heap_extra_B=(\d+)", line)
            if m:
                peak = max(peak, heap + int(m.group(1)))
    os.remove(out)
    return peak


def expand_cpus(cpus):
    """The processors of a taskset list such as 0-7 or 0,1."""
    found = set()
    for item in cpus.split(","):
        low, _, high = item.partition("-")
        found.update(range(int(low), int(high or low) + 1))
    return found


def start_busy(cpus):
    """One process that spins on the given processors until it is killed."""
    return subprocess.Popen(["taskset", "-c", cpus, sys.executable, "-c", "while True: pass"])


def spread(values):
    return max(values) / min(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="10e6,200e6,1e9")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpus", action="append", default=None,
                        help="a taskset list of processors to run on; may be given again; "
                             "default eight and two of those allowed")
    parser.add_argument("--busy", action="store_true",
                        help="keep one other process spinning on the same processors")
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    parser.add_argument("--tool", default=None, help="the vaqbuild to time; default the build's")
    parser.add_argument("--before", default=None,
                        help="another vaqbuild to time in the same rounds, on a line of its own")
    parser.add_argument("--work", default=None, help="keep the generated dictionaries here")
    parser.add_argument("--no-heap", action="store_true")
    parser.add_argument("--terminal", action="store_true",
                        help="also time the largest size with standard output on a terminal")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool or os.path.join(args.build, "vaqbuild"))
    before = os.path.abspath(args.before) if args.before else None
    gen = os.path.join(args.build, "gen_wordlists")
    allowed = sorted(os.sched_getaffinity(0))
    cpu_sets = args.cpus or [",".join(map(str, allowed[:8])), ",".join(map(str, allowed[:2]))]
    settings = []
    for cpus in cpu_sets:
        count = len(expand_cpus(cpus))
        settings.append((f"{count} cpus", ["taskset", "-c", cpus], cpus))

    work = args.work or tempfile.mkdtemp(prefix="vaqbench-")
    try:
        print(f"load average before: {os.getloadavg()[0]:.1f}; {args.runs} "
              f"{'rounds of three' if before else 'pairs'} each, interleaved")
        print(f"{'size':>12} {'lines':>10} {'cpus':>8} {'cache':>5} {'vaqbuild':>9} {'floor':>9} "
              f"{'ratio':>6} {'pair-ratio':>10} {'cpu-s':>6} {'floor':>6} {'max/min':>7} {'floor':>6} "
              f"{'peak RSS':>9} {'load':>5}")
        heaps = []
        for size in (float(s) for s in args.sizes.split(",")):
            directory = os.path.join(work, f"d{int(size)}")
            dictionary = generate(gen, directory, size, args.seed)
            nbytes = os.path.getsize(dictionary)
            with open(dictionary, "rb") as f:
                lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
            for label, prefix, cpus in settings:
                busy = start_busy(cpus) if args.busy else None
                try:
                    for cold in (False, True):
                        sides = ["tool", "floor"] + (["before"] if before else [])
                        # One round untimed, every side as the timed rounds
                        # run it (which also checks that the list builds):
                        # the first run after the size, the processors or
                        # the cache changed is slow on a machine that hands
                        # freed memory back to its host, and the side that
                        # happened to run first would bear it.
                        for side in sides:
                            if side == "floor":
                                run_floor(prefix, dictionary, directory, cold)
                            else:
                                run_tool(prefix, tool if side == "tool" else before, directory, cold)
                        times = {side: [] for side in sides}
                        cpus_used = {side: [] for side in sides}
                        rss = {side: 0 for side in sides}
                        for round_ in range(args.runs):
                            # Each side first, second and last in turn.
                            shift = round_ % len(sides)
                            for side in sides[shift:] + sides[:shift]:
                                if side == "floor":
                                    seconds, cpu = run_floor(prefix, dictionary, directory, cold)
                                else:
                                    seconds, cpu, peak = run_tool(prefix, tool if side == "tool" else before,
                                                                  directory, cold)
                                    rss[side] = max(rss[side], peak)
                                times[side].append(seconds)
                                cpus_used[side].append(cpu)
                        floors = times["floor"]
                        fl = statistics.median(floors)
                        for side in ["tool"] + (["before"] if before else []):
                            tools = times[side]
                            t = statistics.median(tools)
                            pair = statistics.median(a / b for a, b in zip(tools, floors))
                            head = (f"{nbytes:>12} {lines:>10} {label:>8} {'cold' if cold else 'hot':>5}"
                                    if side == "tool" else f"{'before:':>38}")
                            print(f"{head} "
                                  f"{t:>8.3f}s {fl:>8.3f}s {t / fl:>6.2f} {pair:>10.2f} "
                                  f"{statistics.median(cpus_used[side]):>6.3f} "
                                  f"{statistics.median(cpus_used['floor']):>6.3f} "
                                  f"{spread(tools):>7.2f} {spread(floors):>6.2f} "
                                  f"{rss[side] / 1024:>7.1f}Mi "
                                  f"{os.getloadavg()[0]:>5.1f}",
                                  flush=True)
                finally:
                    if busy:
                        busy.kill()
                        busy.wait()
            if not args.no_heap and size <= 200e6:
                heaps.append((nbytes, peak_heap(tool, directory)))
            if args.terminal and size == max(float(s) for s in args.sizes.split(",")):
                terminal, redirected = [], []
                for _ in range(max(3, args.runs // 2)):
                    terminal.append(run_on_terminal(tool, directory))
                    redirected.append(run_tool([], tool, directory, False)[0])
                t, r = statistics.median(terminal), statistics.median(redirected)
                print(f"{nbytes} bytes, standard output on a terminal (script -q): {t:.3f} s, "
                      f"redirected to a file: {r:.3f} s, ratio {t / r:.1f}", flush=True)
        print(f"load average after: {os.getloadavg()[0]:.1f}")
        if heaps and heaps[0][1] is not None:
            print("peak heap (massif): " +
                  ", ".join(f"{s / 1e6:.0f} MB dictionary {h / 1024:.1f} KiB" for s, h in heaps))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
