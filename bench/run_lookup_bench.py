#!/usr/bin/env python3
"""Times the reading side on a database built from a generated dictionary
(200 MB by default), beside `look` (bsdextrautils), which binary-searches a
sorted text file, on the sorted list of the same words:

- in-process lookups of random present and absent words on one thread
  (out/default/lookup_bench: one at a time, and many at once);
- batch `vaqdic find` of those words from standard input, in queries/s;
- one `vaqdic find FILE WORD` process against one `look WORD LIST` process,
  for a present and an absent word, interleaved;
- `vaqdic check FILE` against one `vaqbuild` run over its dictionary,
  interleaved, each on the sets of processors of --cpus (taskset; by
  default eight and two of those allowed), with the CPU-seconds (user +
  system) of each.

Every process starts with the files in the page cache (each side is run
once before it is timed).  Medians of --runs runs.  --check-only runs the
last part alone.

usage: bench/run_lookup_bench.py [--size BYTES] [--seed N] [--runs N]
                                 [--queries N] [--build DIR] [--cpus LIST ...]
                                 [--check-only]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
C_LOCALE = dict(os.environ, LC_ALL="C")


def timed(args, expect, stdin=None, cwd=None):
    """Seconds of one run of args; its exit status must be one of expect."""
    start = time.perf_counter()
    proc = subprocess.run(args, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd, env=C_LOCALE)
    seconds = time.perf_counter() - start
    if proc.returncode not in expect:
        sys.exit(f"{args[0]} exited {proc.returncode}, expected {expect}: {args}")
    return seconds


def timed_with_cpu(args, expect, cwd=None):
    """(seconds, CPU-seconds) of one run of args, as timed() checks it."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=cwd, env=C_LOCALE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in expect:
        sys.exit(f"{args[0]} exited {os.waitstatus_to_exitcode(status)}, expected {expect}: {args}")
    return seconds, usage.ru_utime + usage.ru_stime


def median_ms(times):
    return statistics.median(times) * 1e3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--process-runs", type=int, default=101)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--queries", type=int, default=2_000_000, help="present words; as many absent")
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    parser.add_argument("--cpus", action="append", default=None,
                        help="a taskset list for check against vaqbuild; may be given again")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args()
    vaqbuild = os.path.join(args.build, "vaqbuild")
    vaqdic = os.path.join(args.build, "vaqdic")
    gen = os.path.join(args.build, "gen_wordlists")
    bench = os.path.join(args.build, "lookup_bench")
    look = shutil.which("look")
    if not look:
        sys.exit("look is missing (Debian package bsdextrautils)")

    with tempfile.TemporaryDirectory(prefix="vaqlookup-") as work:
        subprocess.run([gen, "--seed", str(args.seed), "--size", str(args.size), work], check=True)
        timed([vaqbuild], {1}, cwd=work)
        db = os.path.join(work, "VAQDIC.DIC")
        dictionary = os.path.join(work, "VAQ_DICTIONARY.TXT")
        # The sorted text list of the same words, for look: the lexicon's
        # own bytes, one word a line, in byte order.
        words = os.path.join(work, "LIST.TXT")
        with open(words, "wb") as out:
            subprocess.run([vaqdic, "dump", "--encoding", "windows-1252", db], stdout=out, check=True)
        with open(words, "rb") as f:
            lines = f.read().split(b"\n")[:-1]
        # A word from the middle of the list, in ASCII so that any tool
        # can pass it on the command line.
        present = next(w for w in lines[len(lines) // 2:] if w.isascii())
        absent = present + b"#"
        del lines
        print(f"dictionary: {os.path.getsize(dictionary)} bytes (seed {args.seed}); "
              f"database: {os.path.getsize(db)} bytes; list for look: {os.path.getsize(words)} bytes")
        print(f"load average at start: {os.getloadavg()[0]:.1f} ({os.cpu_count()} processors)")

        if not args.check_only:
            find_and_look(args, vaqdic, bench, look, work, db, words, present, absent)
        check_against_build(args, vaqdic, vaqbuild, work, db)
        print(f"load average at end: {os.getloadavg()[0]:.1f}")


def find_and_look(args, vaqdic, bench, look, work, db, words, present, absent):
    """Lookups in process, batch find, and one find process against one look."""
    queries = os.path.join(work, "queries")
    subprocess.run([bench, db, str(args.queries), queries], check=True)

    # Batch find: every query a line from standard input.
    count = 2 * args.queries
    batch = []
    find_batch = [vaqdic, "find", "--encoding", "windows-1252", db]
    for i in range(args.runs + 1):
        with open(queries, "rb") as q:
            t = timed(find_batch, {1}, stdin=q)
        if i > 0:
            batch.append(t)
    print(f"batch find, {count} queries (half absent): median {median_ms(batch):.0f} ms, "
          f"{count / statistics.median(batch) / 1e6:.2f} million queries/s")

    # One process, one word: vaqdic find against look.  hyperfine
    # (when present) starts them without a shell and with less noise of
    # its own than a Python loop.
    hyperfine = shutil.which("hyperfine")
    for word, status, what in ((present, 0, "present"), (absent, 1, "absent")):
        find_one = [vaqdic, "find", db, word]
        look_one = [look, word, words]
        timed(find_one, {status})
        timed(look_one, {status})
        if hyperfine:
            # Rounds, the order swapped each time, so that a change in
            # the machine's load falls on both sides alike.
            report = os.path.join(work, "hyperfine.json")
            commands = [" ".join(a if isinstance(a, str) else a.decode() for a in c)
                        for c in (find_one, look_one)]
            medians = {c: [] for c in commands}
            for round_ in range(args.rounds):
                order = commands if round_ % 2 == 0 else commands[::-1]
                subprocess.run([hyperfine, "-N", "-i", "--warmup", "10", "--runs", str(args.process_runs),
                                "--export-json", report, "--style", "none", *order],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=C_LOCALE)
                with open(report) as f:
                    for r in json.load(f)["results"]:
                        medians[r["command"]].append(r["median"] * 1e3)
            ours, theirs = (statistics.median(medians[c]) for c in commands)
            how = f"hyperfine, median of {args.rounds} rounds of {args.process_runs} runs each"
        else:
            ours_t, theirs_t = [], []
            for _ in range(args.process_runs):
                ours_t.append(timed(find_one, {status}))
                theirs_t.append(timed(look_one, {status}))
            ours, theirs = median_ms(ours_t), median_ms(theirs_t)
            how = f"{args.process_runs} runs each, interleaved"
        print(f"one process, {what} word '{word.decode()}': vaqdic find median {ours:.2f} ms, "
              f"look median {theirs:.2f} ms ({how})")



def check_against_build(args, vaqdic, vaqbuild, work, db):
    """check against one vaqbuild run over the same dictionary."""
    rebuild = os.path.join(work, "rebuild")
    os.makedirs(rebuild, exist_ok=True)
    for name in ("VAQ_DICTIONARY.TXT", "VAQ_COMMONWORDS.TXT"):
        if not os.path.exists(os.path.join(rebuild, name)):
            os.link(os.path.join(work, name), os.path.join(rebuild, name))
    allowed = sorted(os.sched_getaffinity(0))
    cpu_sets = args.cpus or [",".join(map(str, allowed[:8])), ",".join(map(str, allowed[:2]))]
    for cpus in cpu_sets:
        prefix = ["taskset", "-c", cpus]
        check, build, check_cpu, build_cpu = [], [], [], []
        for i in range(args.runs + 1):
            c, cc = timed_with_cpu(prefix + [vaqdic, "check", db], {0})
            b, bc = timed_with_cpu(prefix + [vaqbuild], {1}, cwd=rebuild)
            os.remove(os.path.join(rebuild, "VAQDIC.DIC"))
            if i > 0:
                check.append(c)
                build.append(b)
                check_cpu.append(cc)
                build_cpu.append(bc)
        print(f"processors {cpus}: check median {median_ms(check):.0f} ms (min {min(check) * 1e3:.0f}), "
              f"vaqbuild median {median_ms(build):.0f} ms (min {min(build) * 1e3:.0f}), "
              f"ratio {statistics.median(check) / statistics.median(build):.2f}; CPU-seconds check "
              f"{statistics.median(check_cpu):.3f}, vaqbuild {statistics.median(build_cpu):.3f} "
              f"(ratio {statistics.median(check_cpu) / statistics.median(build_cpu):.2f}); "
              f"load {os.getloadavg()[0]:.1f}", flush=True)


if __name__ == "__main__":
    main()
