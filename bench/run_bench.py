#!/usr/bin/env python3
"""Times vaqbuild against the machine's floor for the same input: a new file
of the dictionary's size and two reads of the dictionary, that is
`cp DICT NEWFILE` + 2 x `wc -l DICT`.

For each dictionary size (10 MB, 200 MB and 1 GB by default), with the
input in the page cache (hot) and dropped from it before every run (cold,
posix_fadvise DONTNEED), on all the processors the benchmark may use and on
two of them (taskset), it runs tool and floor in pairs, interleaved (tool,
floor, tool, floor, ...), and prints the medians and their ratio.  Each side
starts without its output file, so both pay the same page-cache costs.
Every run of the tool must end with its success line: a dictionary that
stops being valid at some size would otherwise be timed as a failed run,
which leaves a full-size file too.  Also prints the peak resident memory and
the peak heap (valgrind massif) of the two smaller sizes.

With --terminal, also times the largest size with standard output on a
terminal (a pseudo-terminal, under `script -q`) against standard output
redirected to a file: on a terminal every progress line is written at once.

usage: bench/run_bench.py [--sizes 10e6,200e6,1e9] [--runs N] [--cpus LIST]
                          [--build DIR] [--work DIR] [--no-heap] [--terminal]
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


def run_tool(prefix, tool, directory, cold):
    """One build; returns (seconds, peak resident KiB).  Exits on a failed build."""
    db = os.path.join(directory, "VAQDIC.DIC")
    out = os.path.join(directory, "bench-stdout")
    if os.path.exists(db):
        os.remove(db)
    if cold:
        for name in ("VAQ_DICTIONARY.TXT", "VAQ_COMMONWORDS.TXT"):
            drop_from_cache(os.path.join(directory, name))
    with open(out, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(prefix + [tool], cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    with open(out, "rb") as f:
        f.seek(max(0, os.path.getsize(out) - 200))
        tail = f.read()
    if os.waitstatus_to_exitcode(status) != 1 or SUCCESS not in tail:
        sys.exit(f"vaqbuild failed in {directory}: {tail[-120:]!r}")
    os.remove(db)
    os.remove(out)
    return seconds, usage.ru_maxrss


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
    subprocess.run(prefix + ["cp", dictionary, newfile], check=True)
    for _ in range(2):
        subprocess.run(prefix + ["wc", "-l", dictionary], check=True, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    os.remove(newfile)
    return seconds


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="10e6,200e6,1e9")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpus", default=None,
                        help="processors for the 'this machine' runs (taskset list); default all allowed")
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    parser.add_argument("--work", default=None, help="keep the generated dictionaries here")
    parser.add_argument("--no-heap", action="store_true")
    parser.add_argument("--terminal", action="store_true",
                        help="also time the largest size with standard output on a terminal")
    args = parser.parse_args()
    tool = os.path.join(args.build, "vaqbuild")
    gen = os.path.join(args.build, "gen_wordlists")
    allowed = sorted(os.sched_getaffinity(0))
    machine = args.cpus or ",".join(map(str, allowed))
    two = ",".join(map(str, allowed[:2]))
    settings = [(f"{len(allowed) if not args.cpus else args.cpus} cpus", ["taskset", "-c", machine]),
                ("2 cpus", ["taskset", "-c", two])]

    work = args.work or tempfile.mkdtemp(prefix="vaqbench-")
    try:
        print(f"load average before: {os.getloadavg()[0]:.1f}; {args.runs} pairs each, interleaved")
        print(f"{'size':>12} {'lines':>10} {'cpus':>9} {'cache':>5} {'vaqbuild':>9} {'floor':>9} "
              f"{'ratio':>6} {'pair-ratio':>10} {'peak RSS':>9}")
        heaps = []
        for size in (float(s) for s in args.sizes.split(",")):
            directory = os.path.join(work, f"d{int(size)}")
            dictionary = generate(gen, directory, size, args.seed)
            nbytes = os.path.getsize(dictionary)
            with open(dictionary, "rb") as f:
                lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
            for label, prefix in settings:
                for cold in (False, True):
                    run_tool(prefix, tool, directory, False)  # warm up, and check the list builds
                    tools, floors, rss = [], [], 0
                    for _ in range(args.runs):
                        seconds, peak = run_tool(prefix, tool, directory, cold)
                        tools.append(seconds)
                        rss = max(rss, peak)
                        floors.append(run_floor(prefix, dictionary, directory, cold))
                    t, fl = statistics.median(tools), statistics.median(floors)
                    pair = statistics.median(a / b for a, b in zip(tools, floors))
                    print(f"{nbytes:>12} {lines:>10} {label:>9} {'cold' if cold else 'hot':>5} "
                          f"{t:>8.3f}s {fl:>8.3f}s {t / fl:>6.2f} {pair:>10.2f} {rss / 1024:>7.1f}Mi",
                          flush=True)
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
