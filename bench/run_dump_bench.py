#!/usr/bin/env python3
"""Times `vaqdic dump` into a file against `cat` of the dictionary the
database was built from into another file, on a few sets of processors.

For each set of processors (`taskset -c`), each round runs every side once,
in an order that turns by one each round so that a change in the machine's
load falls on every side alike:

- `cat VAQ_DICTIONARY.TXT > FILE`;
- `vaqdic dump --encoding windows-1252 VAQDIC.DIC > FILE`;
- `vaqdic dump --encoding utf-8 VAQDIC.DIC > FILE`;
- and the dumps again with each --baseline binary, to hold a change against
  the binary before it.

Each output file is removed before its run, outside the time: a file
truncated in place by `>` would start the file system's writeback of the
old one at its close (ext4's replace-by-truncate rule), which is noise of
the previous run.  Each run starts with the inputs in the page cache.
Before the timed rounds, every dump's output is compared with the first
binary's, byte for byte.  Medians of --runs rounds, wall time and the
processor time (user + system) of the process.

usage: bench/run_dump_bench.py [--dir DIR | --size BYTES --seed N]
                               [--runs N] [--cpus 0,1 --cpus 0-7]
                               [--build DIR] [--baseline VAQDIC]...
                               [--encodings windows-1252,utf-8]
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(args, out_path):
    """(wall seconds, cpu seconds, exit status) of args with standard output
    to a new file out_path."""
    if os.path.exists(out_path):
        os.remove(out_path)
    start = time.perf_counter()
    fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    pid = os.posix_spawn(args[0], args, dict(os.environ, LC_ALL="C"),
                         file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1),
                                       (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)])
    os.close(fd)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", help="a folder with VAQ_DICTIONARY.TXT and VAQDIC.DIC built from it")
    parser.add_argument("--size", type=int, default=200_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cpus", action="append", help="a taskset -c list (default: 0,1 and 0-7)")
    parser.add_argument("--build", default=os.path.join(ROOT, "out", "default"))
    parser.add_argument("--baseline", action="append", default=[],
                        help="another vaqdic binary, timed beside the built one (may be given again)")
    parser.add_argument("--encodings", default="windows-1252,utf-8", help="the dumps' encodings, by commas")
    args = parser.parse_args()
    cpu_sets = args.cpus or ["0,1", "0-7"]
    vaqdic = os.path.join(args.build, "vaqdic")

    with tempfile.TemporaryDirectory(prefix="vaqdump-") as scratch:
        work = args.dir
        if not work:
            work = os.path.join(scratch, "data")
            os.mkdir(work)
            subprocess.run([os.path.join(args.build, "gen_wordlists"), "--seed", str(args.seed), "--size",
                            str(args.size), work], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([os.path.join(args.build, "vaqbuild")], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL)
        dictionary = os.path.join(work, "VAQ_DICTIONARY.TXT")
        db = os.path.join(work, "VAQDIC.DIC")
        binaries = [("", vaqdic)] + [(os.path.basename(b) + " ", os.path.abspath(b)) for b in args.baseline]
        encodings = args.encodings.split(",")
        sides = [("cat", ["/bin/cat", dictionary], {0})]
        for label, binary in binaries:
            for encoding in encodings:
                sides.append((f"{label}dump {encoding}", [binary, "dump", "--encoding", encoding, db], {0, 1}))
        outs = {name: os.path.join(scratch, f"out{i}") for i, (name, _, _) in enumerate(sides)}

        # The same bytes from every binary; every input into the page cache.
        for name, command, expect in sides:
            _, _, status = run_once(command, outs[name])
            if status not in expect:
                sys.exit(f"{name}: exit status {status}")
        for label, _ in binaries[1:]:
            for encoding in encodings:
                if not filecmp.cmp(outs[f"dump {encoding}"], outs[f"{label}dump {encoding}"], shallow=False):
                    sys.exit(f"{label}dump {encoding}: other bytes than the built binary's")

        print(f"dictionary: {os.path.getsize(dictionary)} bytes; database: {os.path.getsize(db)} bytes")
        print(f"load average at start: {open('/proc/loadavg').read().strip()} ({os.cpu_count()} processors)")
        for cpus in cpu_sets:
            wall = {name: [] for name, _, _ in sides}
            cpu = {name: [] for name, _, _ in sides}
            for round_ in range(args.runs):
                turn = round_ % len(sides)
                for name, command, expect in sides[turn:] + sides[:turn]:
                    w, c, status = run_once(["/usr/bin/taskset", "-c", cpus] + command, outs[name])
                    if status not in expect:
                        sys.exit(f"{name}: exit status {status}")
                    wall[name].append(w)
                    cpu[name].append(c)
            base = statistics.median(wall["cat"])
            print(f"taskset -c {cpus}, {args.runs} interleaved rounds, medians:")
            for name, _, _ in sides:
                ms = statistics.median(wall[name]) * 1e3
                print(f"  {name:36} {ms:7.1f} ms  {ms / base / 1e3:5.2f}x cat  "
                      f"(min {min(wall[name]) * 1e3:6.1f} ms, cpu {statistics.median(cpu[name]) * 1e3:6.1f} ms)")
        print(f"load average at end: {open('/proc/loadavg').read().strip()}")
        for path in outs.values():
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    main()
