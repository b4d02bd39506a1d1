#!/usr/bin/env python3
"""Times vaqbuild against the machine's floor for the same input: a new file
of the dictionary's size and two reads of the dictionary, that is
`cp DICT NEWFILE` + 2 x `wc -l DICT`.  Runs are interleaved (tool, floor,
tool, floor, ...) and each side starts without its output file, so both pay
the same page-cache costs.  Also prints the throughput per pass, the peak
resident memory, and the peak heap (valgrind massif) for a small and the
large dictionary.

usage: bench/run_bench.py [--size BYTES] [--seed N] [--runs N] [--build DIR]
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


def generate(gen, directory, size, seed):
    os.makedirs(directory, exist_ok=True)
    subprocess.run([gen, "--seed", str(seed), "--size", str(size), directory], check=True)
    return os.path.join(directory, "VAQ_DICTIONARY.TXT")


def run_tool(tool, directory):
    """One build; returns (seconds, peak resident KiB)."""
    db = os.path.join(directory, "VAQDIC.DIC")
    if os.path.exists(db):
        os.remove(db)
    start = time.perf_counter()
    proc = subprocess.Popen([tool], cwd=directory, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 1 or os.path.getsize(db) == 0:
        sys.exit("vaqbuild failed")
    os.remove(db)
    return seconds, usage.ru_maxrss


def run_floor(dictionary, directory):
    newfile = os.path.join(directory, "NEWFILE")
    if os.path.exists(newfile):
        os.remove(newfile)
    start = time.perf_counter()
    subprocess.run(["cp", dictionary, newfile], check=True)
    for _ in range(2):
        subprocess.run(["wc", "-l", dictionary], check=True, stdout=subprocess.DEVNULL)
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
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--small-size", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    parser.add_argument("--no-heap", action="store_true")
    args = parser.parse_args()
    tool = os.path.join(args.build, "vaqbuild")
    gen = os.path.join(args.build, "gen_wordlists")

    with tempfile.TemporaryDirectory(prefix="vaqbench-") as work:
        large, small = os.path.join(work, "large"), os.path.join(work, "small")
        dictionary = generate(gen, large, args.size, args.seed)
        generate(gen, small, args.small_size, args.seed)
        size = os.path.getsize(dictionary)
        lines = int(subprocess.run(["wc", "-l", dictionary], check=True, capture_output=True,
                                   text=True).stdout.split()[0])
        run_tool(tool, large)  # warm the page cache for both sides
        tool_times, floor_times, rss = [], [], 0
        for _ in range(args.runs):
            seconds, peak = run_tool(tool, large)
            tool_times.append(seconds)
            rss = max(rss, peak)
            floor_times.append(run_floor(dictionary, large))
        small_times = [run_tool(tool, small)[0] for _ in range(args.runs)]
        t, floor = statistics.median(tool_times), statistics.median(floor_times)

        print(f"dictionary: {size} bytes, {lines} lines (seed {args.seed}); {args.runs} runs each, interleaved")
        print(f"vaqbuild median: {t:.3f} s  (min {min(tool_times):.3f}, max {max(tool_times):.3f})")
        print(f"floor median:    {floor:.3f} s  (min {min(floor_times):.3f}, max {max(floor_times):.3f})")
        print(f"ratio vaqbuild / (cp DICT NEWFILE + 2 x wc -l DICT): {t / floor:.2f}")
        print(f"throughput: {size / 1e6 / (t / 2):.0f} MB/s of dictionary per pass")
        print(f"peak resident memory: {rss / 1024:.1f} MiB")
        print(f"{os.path.getsize(os.path.join(small, 'VAQ_DICTIONARY.TXT'))} byte dictionary: "
              f"vaqbuild median {statistics.median(small_times):.3f} s")
        if not args.no_heap:
            heaps = [(args.small_size, peak_heap(tool, small)), (args.size, peak_heap(tool, large))]
            if heaps[0][1] is not None:
                print("peak heap (massif): " +
                      ", ".join(f"{s / 1e6:.0f} MB dictionary {h / 1024:.1f} KiB" for s, h in heaps))


if __name__ == "__main__":
    main()
