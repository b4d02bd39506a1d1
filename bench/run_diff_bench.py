#!/usr/bin/env python3
"""Times `vaqdic diff` of two releases of a database against what it
replaces: two `vaqdic dump --encoding windows-1252` runs and `LC_ALL=C comm
-3` of their outputs, the three timed together.

The old release is built from a generated dictionary (200 MB by default);
the new one from its words with 1 % of them changed: every 200th word
removed and as many new words added among the others.  Both diffs write to
a file; their outputs are compared line for line, so that the two sides are
known to do the same work.  Every run starts with the files in the page
cache; medians of --runs interleaved runs.

usage: bench/run_diff_bench.py [--size BYTES] [--seed N] [--runs N] [--build DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
C_LOCALE = dict(os.environ, LC_ALL="C")


def run(args, cwd=None, stdout=subprocess.DEVNULL, expect=(0,)):
    proc = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          env=C_LOCALE)
    if proc.returncode not in expect:
        sys.exit(f"{args[0]} exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")


def build(vaqbuild, directory, dictionary):
    os.makedirs(directory)
    with open(os.path.join(directory, "VAQ_DICTIONARY.TXT"), "wb") as f:
        f.write(dictionary)
    with open(os.path.join(directory, "VAQ_COMMONWORDS.TXT"), "wb") as f:
        f.write(b"the\nof\nand\n")
    run([vaqbuild], cwd=directory, expect=(0, 1))
    return os.path.join(directory, "VAQDIC.DIC")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    args = parser.parse_args()
    vaqbuild = os.path.join(args.build, "vaqbuild")
    vaqdic = os.path.join(args.build, "vaqdic")
    work = tempfile.mkdtemp(prefix="vaq-diff-bench-")
    try:
        gen = os.path.join(work, "gen")
        os.makedirs(gen)
        run([os.path.join(args.build, "gen_wordlists"), "--seed", str(args.seed), "--size", str(args.size), gen])
        with open(os.path.join(gen, "VAQ_DICTIONARY.TXT"), "rb") as f:
            old_db = build(vaqbuild, os.path.join(work, "old"), f.read())
        shutil.rmtree(gen)
        dump = os.path.join(work, "dump.txt")
        with open(dump, "wb") as out:
            run([vaqdic, "dump", "-e", "windows-1252", old_db], stdout=out)
        with open(dump, "rb") as f:
            words = f.read().split(b"\n")[:-1]
        os.remove(dump)
        # 1 % changed: every 200th word goes, and a new word follows every
        # 200th of the others ('~' sorts after every letter and digit, and
        # the list is sorted again in case it meets the next word).
        new_words = set(words[i] for i in range(len(words)) if i % 200 != 0)
        new_words.update(words[i][:30] + b"~" for i in range(100, len(words), 200))
        new_list = b"".join(w + b"\n" for w in sorted(new_words))
        del words, new_words
        new_db = build(vaqbuild, os.path.join(work, "new"), new_list)
        del new_list

        diff_out = os.path.join(work, "diff.txt")
        a, b, comm_out = (os.path.join(work, n) for n in ("a.txt", "b.txt", "comm.txt"))

        def time_diff():
            start = time.perf_counter()
            with open(diff_out, "wb") as out:
                run([vaqdic, "diff", "-e", "windows-1252", old_db, new_db], stdout=out, expect=(1,))
            return time.perf_counter() - start

        def time_dumps_and_comm():
            start = time.perf_counter()
            with open(a, "wb") as out:
                run([vaqdic, "dump", "-e", "windows-1252", old_db], stdout=out)
            with open(b, "wb") as out:
                run([vaqdic, "dump", "-e", "windows-1252", new_db], stdout=out)
            with open(comm_out, "wb") as out:
                run(["comm", "-3", a, b], stdout=out)
            return time.perf_counter() - start

        time_diff()
        time_dumps_and_comm()
        diff_times, comm_times = [], []
        for _ in range(args.runs):
            diff_times.append(time_diff())
            comm_times.append(time_dumps_and_comm())

        with open(diff_out, "rb") as f:
            diff_lines = f.read().split(b"\n")[:-1]
        with open(comm_out, "rb") as f:
            comm_lines = [(b"+" + l[1:]) if l.startswith(b"\t") else (b"-" + l) for l in f.read().split(b"\n")[:-1]]
        if diff_lines != comm_lines:
            sys.exit("vaqdic diff and comm -3 of the dumps differ")

        size = os.path.getsize(old_db), os.path.getsize(new_db)
        d, c = statistics.median(diff_times), statistics.median(comm_times)
        print(f"databases: {size[0]} and {size[1]} bytes, {len(diff_lines)} lines of difference")
        print(f"vaqdic diff -e windows-1252 OLD NEW > file:        {d * 1e3:8.1f} ms")
        print(f"2 x vaqdic dump -e windows-1252 + LC_ALL=C comm -3: {c * 1e3:8.1f} ms")
        print(f"ratio: {c / d:.1f}x faster (median of {args.runs} interleaved runs)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
