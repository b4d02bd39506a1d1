#!/usr/bin/env python3
"""Times `vaqdic prepare` against `LC_ALL=C sort -u` on the same unsorted
list, side by side in one run: the generated dictionary
(`gen_wordlists`), shuffled line by line with `shuf` (its random bytes
taken from the dictionary itself, so the same size and seed give the same
list). Runs are interleaved (prepare, sort, prepare, sort, ...), each
writes its result to a file beside the input, and both read the input
from the page cache. sort does less: no conversion, no folding, no drops.
Then times prepare on Debian's German list (/usr/share/dict/ngerman, from
wngerman) when it is installed. Prints the medians, the peak resident
memory of each side (as /usr/bin/time -v reports it) and the load average
before and after.

usage: bench/prepare_bench.py [--size BYTES] [--seed N] [--runs N] [--build DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GERMAN = "/usr/share/dict/ngerman"


def timed(command, cwd, env=None):
    """One run; returns (seconds, peak resident KiB). Fails unless it exits 0."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed: {err.decode(errors='replace')}")
    return seconds, usage.ru_maxrss


def summary(times):
    return f"median {statistics.median(times):.3f} s (min {min(times):.3f}, max {max(times):.3f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    args = parser.parse_args()
    vaqdic = os.path.join(args.build, "vaqdic")
    gen = os.path.join(args.build, "gen_wordlists")
    c_locale = dict(os.environ, LC_ALL="C")

    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="vaqprep-") as work:
        subprocess.run([gen, "--seed", str(args.seed), "--size", str(args.size), work], check=True)
        sorted_list = os.path.join(work, "VAQ_DICTIONARY.TXT")
        unsorted = os.path.join(work, "unsorted.txt")
        subprocess.run(["shuf", "--random-source=" + sorted_list, "-o", unsorted, sorted_list], check=True)
        os.remove(sorted_list)
        size = os.path.getsize(unsorted)
        lines = int(subprocess.run(["wc", "-l", unsorted], check=True, capture_output=True,
                                   text=True).stdout.split()[0])

        # The generated words hold bytes above 0x7F in Windows-1252.
        prepare = [vaqdic, "prepare", "--encoding", "windows-1252", "--quiet", "--force", "-o", "prepared.txt",
                   "unsorted.txt"]
        sort = ["sort", "-u", "-o", "sorted.txt", "unsorted.txt"]
        timed(prepare, work)  # warms the page cache for both sides
        timed(sort, work, c_locale)
        prepare_times, sort_times, prepare_rss, sort_rss = [], [], 0, 0
        for _ in range(args.runs):
            seconds, rss = timed(prepare, work)
            prepare_times.append(seconds)
            prepare_rss = max(prepare_rss, rss)
            seconds, rss = timed(sort, work, c_locale)
            sort_times.append(seconds)
            sort_rss = max(sort_rss, rss)
        # What prepare wrote is a list vaqbuild takes as it is.
        lint = subprocess.run([vaqdic, "lint", "prepared.txt"], cwd=work, capture_output=True, text=True)
        words = sum(1 for _ in open(os.path.join(work, "prepared.txt"), "rb"))

        german = None
        if os.path.exists(GERMAN):
            command = [vaqdic, "prepare", "--quiet", "--force", "-o", "german.txt", GERMAN]
            timed(command, work)
            runs = [timed(command, work) for _ in range(max(args.runs, 10))]
            german = ([t for t, _ in runs], max(r for _, r in runs), os.path.getsize(GERMAN))
    load_after = os.getloadavg()

    print(f"unsorted list: {size} bytes, {lines} lines (seed {args.seed}, shuffled); "
          f"{args.runs} runs each, interleaved")
    print(f"vaqdic prepare:   {summary(prepare_times)}, peak resident {prepare_rss / 1024:.1f} MiB, "
          f"{words} words written")
    print(f"LC_ALL=C sort -u: {summary(sort_times)}, peak resident {sort_rss / 1024:.1f} MiB")
    print(f"ratio prepare / sort -u: {statistics.median(prepare_times) / statistics.median(sort_times):.2f}")
    print(f"lint of the result: exit {lint.returncode}: {lint.stdout.strip()}")
    if german:
        times, rss, german_size = german
        print(f"{GERMAN} ({german_size} bytes): vaqdic prepare {summary(times)}, peak resident {rss / 1024:.1f} MiB")
    else:
        print(f"{GERMAN}: not installed (apt-get install wngerman)")
    print(f"load average (1, 5, 15 min): before {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, "
          f"after {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}; {os.cpu_count()} CPUs")


if __name__ == "__main__":
    main()
