"""The C library as its users meet it: installed with `cmake --install` into
a fresh prefix, a C99 program built outside the source tree from that tree
alone with pkg-config, shared and static, and held against vaqdic on a
database of Debian's French word list: lookups (vaqdic find --missing), the
walks of both sections (vaqdic dump --encoding windows-1252, byte for
byte), walks from prefixes (the dump filtered), and the info (vaqdic info
--json).  Then the README's C and Python examples, compiled and run as they
are written.

usage: library_installed_test.py BUILD_DIR VAQDIC VAQBUILD CLIENT_SOURCE README
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

build_dir, vaqdic, vaqbuild, client_source, readme = sys.argv[1:6]
failures = []


def run(args, cwd=None, env=None, stdin=subprocess.DEVNULL, check=True):
    r = subprocess.run(args, cwd=cwd, env=env, stdin=stdin, capture_output=True)
    if check and r.returncode != 0:
        sys.exit(f"{' '.join(args)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')}")
    return r


def expect(ok, what):
    if not ok:
        failures.append(what)


work = tempfile.mkdtemp(prefix="vaq-library-")
try:
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", build_dir, "--prefix", prefix])
    pcs = glob.glob(os.path.join(prefix, "**", "pkgconfig", "vaqdic.pc"), recursive=True)
    if len(pcs) != 1:
        sys.exit(f"the installed tree holds {len(pcs)} vaqdic.pc files")
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pcs[0]), PKG_CONFIG_LIBDIR=os.path.dirname(pcs[0]))

    def pkg(*args):
        return run(["pkg-config", *args, "vaqdic"], env=env).stdout.decode().split()

    libdir = pkg("--variable=libdir")[0]
    expect(os.path.realpath(libdir) == os.path.realpath(os.path.dirname(os.path.dirname(pcs[0]))),
           f"the .pc file's libdir {libdir} is not where it lies")
    client_dir = os.path.join(work, "client")
    os.mkdir(client_dir)
    shutil.copy(client_source, client_dir)
    source = os.path.join(client_dir, os.path.basename(client_source))
    strict = ["cc", "-std=c99", "-pedantic", "-Werror", "-Wall", "-Wextra"]
    shared = os.path.join(client_dir, "client-shared")
    static = os.path.join(client_dir, "client-static")
    run([*strict, source, "-o", shared, *pkg("--cflags", "--libs")], cwd=client_dir)
    run([*strict, "-static", source, "-o", static, *pkg("--static", "--cflags", "--libs")], cwd=client_dir)
    run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
    # A program that names things as the reader names them inside links the
    # static library all the same: its only global names are the vaq_* calls.
    clash = os.path.join(client_dir, "clash.c")
    with open(clash, "w") as f:
        f.write("#include <vaqdic.h>\nint kFoldTable = 3;\nint g_platLastError = 4;\n"
                "int DbFindWord(void) { return 5; }\n"
                "int main(void) { return vaq_find(0, \"a\", 1) == VAQ_ERR_ARGUMENT ? 0 : 1; }\n")
    run([*strict, "-static", clash, "-o", os.path.join(client_dir, "clash"), *pkg("--static", "--cflags", "--libs")],
        cwd=client_dir)
    run([os.path.join(client_dir, "clash")])

    # The database: Debian's French list as prepare makes it, and a few
    # common words.
    db_dir = os.path.join(work, "db")
    os.mkdir(db_dir)
    run([vaqdic, "prepare", "-q", "-o", os.path.join(db_dir, "VAQ_DICTIONARY.TXT"), "/usr/share/dict/french"])
    with open(os.path.join(db_dir, "VAQ_COMMONWORDS.TXT"), "wb") as f:
        f.write("le\nde\net\nà\nqu'il\nÉtÉ\n".encode("cp1252"))
    # vaqbuild's exit status is 1 after a build as well: the file tells.
    run([vaqbuild], cwd=db_dir, check=False)
    db = os.path.join(db_dir, "VAQDIC.DIC")
    if not os.path.exists(db):
        sys.exit("vaqbuild wrote no VAQDIC.DIC")

    with open("/usr/share/dict/french", encoding="utf-8") as f:
        words = [w.strip() for w in f if w.strip()]
    queries = []
    for i, w in enumerate(words):
        queries.append(w)
        if i % 3 == 0:
            queries += [w.upper(), w[:-1], w + "e", w.replace("e", "é")]
    queries += ["œuvre", "Œuvre", "caf\u0065\u0301", "zzzz", "naïve", "€uro", "ĕ"]
    utf8_input = ("\n".join(queries) + "\n").encode("utf-8")
    r = subprocess.run([vaqdic, "find", "--missing", "--encoding", "utf-8", db], input=utf8_input,
                       capture_output=True)
    expected_missing = r.stdout

    def cp1252(q):
        try:
            return q.encode("cp1252") + b"\n"
        except UnicodeEncodeError:
            return b""

    cp1252_input = b"".join(cp1252(q) for q in queries)
    r1252 = subprocess.run([vaqdic, "find", "--missing", "--encoding", "windows-1252", db], input=cp1252_input,
                           capture_output=True)
    dump = run([vaqdic, "dump", "--encoding", "windows-1252", db]).stdout
    common = run([vaqdic, "dump", "--common", "--encoding", "windows-1252", db]).stdout
    info = json.loads(run([vaqdic, "info", "--json", db]).stdout)
    expect(len(expected_missing) > 0 and len(expected_missing.splitlines()) < len(queries),
           "the queries are all found or all missing: no test")

    def fold(b):
        return bytes(c + 0x20 if (0x41 <= c <= 0x5A or (0xC0 <= c <= 0xDE and c != 0xD7)) else
                     c + 0x10 if c in (0x8A, 0x8C, 0x8E) else 0xFF if c == 0x9F else c for c in b)

    prefixes = [b"", b"a", b"\xe9", b"\xc9t", b"maison", b"maisonn", b"MAISONN", b"anticon", b"zzzzz",
                b"\x9c", b"qu'", b"abcdefghijklmnop"]
    for name, client in (("shared", shared), ("static", static)):
        got = subprocess.run([client, "find", db], input=utf8_input, capture_output=True, env=run_env)
        expect(got.returncode == 0 and got.stdout == expected_missing,
               f"{name}: vaq_find_utf8 differs from vaqdic find --missing ({got.stderr!r})")
        got = subprocess.run([client, "find1252", db], input=cp1252_input, capture_output=True, env=run_env)
        expect(got.returncode == 0 and got.stdout == r1252.stdout,
               f"{name}: vaq_find differs from vaqdic find --missing --encoding windows-1252")
        expect(run([client, "walk", db, "lexicon"], env=run_env).stdout == dump,
               f"{name}: the lexicon walk differs from vaqdic dump")
        expect(run([client, "walk", db, "common"], env=run_env).stdout == common,
               f"{name}: the common-word walk differs from vaqdic dump --common")
        for p in prefixes:
            want = b"".join(line + b"\n" for line in dump.splitlines() if line.startswith(fold(p)))
            got = subprocess.run([client, "walk", db, "lexicon", os.fsdecode(p)], capture_output=True, env=run_env)
            expect(got.returncode == 0 and got.stdout == want,
                   f"{name}: the walk from prefix {p!r} differs from the filtered dump "
                   f"({len(got.stdout.splitlines())} lines against {len(want.splitlines())})")
        fields = dict(line.split(" ") for line in run([client, "info", db], env=run_env).stdout.decode().splitlines())
        for field, value in (("size", info["size"]), ("version", info["version"]), ("words", info["words"]),
                             ("common_words", info["common_words"]), ("nidxwds", info["nidxwds"]),
                             ("longest_word", info["word_length"]["max"]),
                             ("longest_common_word", info["common_word_length"]["max"]),
                             ("extended_ansi", int(info["extended_ansi"]))):
            expect(int(fields[field]) == value, f"{name}: info {field} is {fields[field]}, vaqdic info says {value}")

    # The README's examples, as they are written.
    text = open(readme, encoding="utf-8").read()
    section = text[text.index("## The library"):]
    c_example = re.search(r"```c\n(.*?)```", section, re.S).group(1)
    py_example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    example_dir = os.path.join(work, "example")
    os.mkdir(example_dir)
    shutil.copy(db, example_dir)
    with open(os.path.join(example_dir, "example.c"), "w") as f:
        f.write(c_example)
    run([*strict, "example.c", "-o", "example", *pkg("--cflags", "--libs")], cwd=example_dir)
    r = run([os.path.join(example_dir, "example")], cwd=example_dir, env=run_env)
    expect(r.stdout.startswith(b"Maison: 1\nmaison\n") and "\nmaisonnée\n".encode() in r.stdout and r.stderr == b"",
           f"the README's C example printed {r.stdout[:200]!r} {r.stderr!r}")
    modules = glob.glob(os.path.join(prefix, "**", "vaqdic", "__init__.py"), recursive=True)
    if modules:
        with open(os.path.join(example_dir, "example.py"), "w") as f:
            f.write(py_example)
        py_env = dict(run_env, PYTHONPATH=os.path.dirname(os.path.dirname(modules[0])),
                      VAQDIC_LIBRARY=os.path.join(libdir, "libvaqdic.so.1"))
        r = run(["/usr/bin/python3", "example.py"], cwd=example_dir, env=py_env)
        expect(r.stdout.startswith(b"True True True\n['maisonnette',") and r.stderr == b"",
               f"the README's Python example printed {r.stdout[:200]!r} {r.stderr!r}")
    else:
        failures.append("no Python module in the installed tree")
finally:
    shutil.rmtree(work)

for f in failures:
    print("library_installed_test:", f, file=sys.stderr)
sys.exit(1 if failures else 0)
