#!/usr/bin/env python3
"""Times `word in db` in the Python module vaqdic (libvaqdic/python, over
the shared library) on a database built from a generated dictionary (200 MB
by default): random present words and absent ones (a present word with '#'
appended), alternating, as str and as bytes, one call at a time.  The words
are lookup_bench's (out/default/lookup_bench, which also prints the same
lookups in C for comparison).  Every timed run finds the file mapped and in
the page cache (one untimed run first); the figure is the median of --runs
runs, in microseconds a call, the loop included.

Run it with the Python the module is meant for, e.g. Debian's:

usage: /usr/bin/python3 bench/run_python_bench.py [--size BYTES] [--seed N] [--runs N]
                                                  [--queries N] [--build DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def per_call(words, db, runs):
    """Microseconds a `word in db`, median of runs, and how many were found."""
    found = sum(1 for w in words if w in db)  # untimed: the cache is hot after it
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for w in words:
            w in db
        times.append(time.perf_counter() - start)
    return statistics.median(times) / len(words) * 1e6, found


def loop_only(words, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for w in words:
            pass
        times.append(time.perf_counter() - start)
    return statistics.median(times) / len(words) * 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--queries", type=int, default=500_000, help="present words; as many absent")
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("VAQDIC_LIBRARY", os.path.join(build, "lib", "libvaqdic.so.1"))
    sys.path.insert(0, os.path.join(ROOT, "libvaqdic", "python"))
    import vaqdic

    with tempfile.TemporaryDirectory(prefix="vaqpython-") as work:
        subprocess.run([os.path.join(build, "gen_wordlists"), "--seed", str(args.seed), "--size", str(args.size),
                        work], check=True)
        r = subprocess.run([os.path.join(build, "vaqbuild")], cwd=work, stdin=subprocess.DEVNULL,
                           capture_output=True)
        if b"Successful completion! Created file is VAQDIC.DIC\n" not in r.stdout:
            sys.exit("vaqbuild failed:\n" + r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        path = os.path.join(work, "VAQDIC.DIC")
        queries = os.path.join(work, "queries")
        c = subprocess.run([os.path.join(build, "lookup_bench"), path, str(args.queries), queries],
                           check=True, capture_output=True, text=True).stdout
        with open(queries, "rb") as f:
            raw = f.read().split(b"\n")[:-1]  # present and absent, alternating
        text = [w.decode("cp1252") for w in raw]
        print(f"dictionary: {os.path.getsize(os.path.join(work, 'VAQ_DICTIONARY.TXT'))} bytes (seed {args.seed}); "
              f"database: {os.path.getsize(path)} bytes; {len(text)} queries, half absent, "
              f"{sum(not w.isascii() for w in text)} of them not ASCII")
        print(f"Python {sys.version.split()[0]} ({sys.executable}), libvaqdic {vaqdic.__version__} "
              f"({os.environ['VAQDIC_LIBRARY']})")
        print(f"load average at start: {os.getloadavg()[0]:.1f} ({os.cpu_count()} processors)")
        with vaqdic.open(path) as db:
            for what, words in (("str", text), ("bytes", raw)):
                us, found = per_call(words, db, args.runs)
                print(f"`word in db`, {what:5}: {us:.3f} us a call, median of {args.runs} runs "
                      f"({found} of {len(words)} found)")
            print(f"the loop alone: {loop_only(text, args.runs):.3f} us a word")
        print("in C, the same words (lookup_bench):")
        for line in c.splitlines():
            if "one at a time" in line:
                print("  " + line)
        print(f"load average at end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
