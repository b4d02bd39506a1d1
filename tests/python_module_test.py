"""The Python module vaqdic against the command-line tool, the oracle.

Databases are built with vaqbuild in a fresh temporary directory: one from
Debian's French word list (with words of the 0x80 row of Windows-1252 added
and a few common words), one of plain ASCII with no common words, and one
with words that hold bytes Windows-1252 leaves undefined.  The module's
answers are compared with vaqdic find, dump, info and check on the same
files.

Run with /usr/bin/python3 -m unittest python_module_test; the environment
gives VAQDIC and VAQBUILD (the tools), VAQDIC_LIBRARY (the shared library)
and PYTHONPATH (the module's directory).
"""
import errno
import gc
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import tempfile
import threading
import unicodedata
import unittest

import vaqdic

VAQDIC = os.environ.get("VAQDIC", "vaqdic")
VAQBUILD = os.environ.get("VAQBUILD", "vaqbuild")
FRENCH = "/usr/share/dict/french"
NGERMAN = "/usr/share/dict/ngerman"

# Words of the 0x80 row of Windows-1252 (Œ œ Š š Ž ž Ÿ € and the
# punctuation), which neither Debian list holds.
ROW80_WORDS = ["œuvre", "cœur", "Œdipe", "šašlik", "Žalost", "Ÿvonne", "€uro", "„zitat“", "—tiret", "…points",
               "™marque", "ƒonction", "‰mille", "•puce", "‹guillemet›", "‘quote’", "†croix‡", "ˆcirc˜tilde"]
# The common words, in Windows-1252 as vaqbuild reads them: file order,
# upper case and a repeat.
COMMON = ["le", "Été", "de", "œuvre", "le", "LA"]

work = None
french_db = ascii_db = odd_db = None


def run(args, input=b"", cwd=None):
    """One run of a tool, standard input given (at its end by default)."""
    return subprocess.run(args, input=input, capture_output=True, cwd=cwd)


def lines(data):
    return data.decode("utf-8").split("\n")[:-1]


def build(directory, dictionary, common):
    """vaqbuild in a directory of its own over the two lists (bytes); the
    database's path."""
    os.makedirs(directory)
    with open(os.path.join(directory, "VAQ_DICTIONARY.TXT"), "wb") as f:
        f.write(dictionary)
    with open(os.path.join(directory, "VAQ_COMMONWORDS.TXT"), "wb") as f:
        f.write(common)
    r = run([VAQBUILD], cwd=directory)
    assert r.returncode == 1 and b"Successful completion! Created file is VAQDIC.DIC\n" in r.stdout, r
    return os.path.join(directory, "VAQDIC.DIC")


def setUpModule():
    global work, french_db, ascii_db, odd_db
    work = tempfile.mkdtemp(prefix="vaqpython-")
    d = os.path.join(work, "french")
    os.makedirs(d)
    extra = os.path.join(work, "row80.txt")
    with open(extra, "w", encoding="utf-8") as f:
        f.write("\n".join(ROW80_WORDS) + "\n")
    prepared = os.path.join(work, "french.txt")
    r = run([VAQDIC, "prepare", "-q", "-o", prepared, FRENCH, extra])
    assert r.returncode == 0 and r.stderr == b"", r
    with open(prepared, "rb") as f:
        dictionary = f.read()
    os.rmdir(d)
    french_db = build(d, dictionary, "".join(w + "\r\n" for w in COMMON).encode("cp1252"))
    with open("/usr/share/dict/american-english", encoding="utf-8") as f:
        plain = sorted({w.strip().lower() for w in f if w.strip().isascii() and w.strip().isalpha()})[:3000]
    ascii_db = build(os.path.join(work, "ascii"), "".join(w + "\n" for w in plain).encode("ascii"), b"")
    # 0x81 and 0x8D have no character: such a word can be stored, but not
    # shown as text.
    odd = sorted([b"caf\x81", b"cafe", b"zoo", b"\x9cuvre", b"\x8dx"])
    odd_db = build(os.path.join(work, "odd"), b"\r\n".join(odd) + b"\r\n", b"le\r\n\x8dz\r\nla\r\n")


def tearDownModule():
    shutil.rmtree(work)


def read_words(path, step, start=0):
    with open(path, encoding="utf-8") as f:
        return [w.strip() for w in f][start::step]


def queries():
    """A large mixed list: French words in four cases, with their accents
    decomposed now and then, German words (most of them missing), words
    with a letter added, the words of the 0x80 row, and text that
    Windows-1252 cannot hold."""
    out = []
    for i, w in enumerate(read_words(FRENCH, 5)):
        out.append((w, w.upper(), w.capitalize(), w.swapcase())[i % 4])
        if i % 7 == 0:
            out.append(w + "q")
        if i % 11 == 0 and not w.isascii():
            out.append(unicodedata.normalize("NFD", w))
    out += read_words(NGERMAN, 5, 2)
    out += ROW80_WORDS + [w.upper() for w in ROW80_WORDS]
    out += ["Łódź", "naïve\u030b", "e\u0301\u0301", "日本", "caf\u00e9\u0301", "x" * 40, "é" * 31, "é" * 32]
    return [q for q in out if q and not any(c.isspace() for c in q)]


def cli_missing(db, words, encoding):
    r = run([VAQDIC, "find", "--missing", "-e", encoding, db], input=b"".join(w + b"\n" for w in words))
    return r


class Lookups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = vaqdic.open(french_db)
        cls.queries = queries()

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def test_text_queries_as_find_answers(self):
        r = cli_missing(french_db, [q.encode("utf-8") for q in self.queries], "utf-8")
        self.assertEqual(r.returncode, 1)
        for line in lines(r.stderr):
            self.assertRegex(line, r"^vaqdic find: line \d+: holds a character that Windows-1252 cannot hold; "
                                   r"not found$")
        missing = [q for q in self.queries if q not in self.db]
        self.assertEqual(missing, lines(r.stdout))
        # Both kinds of answer, accented words among the found ones.
        found = set(self.queries) - set(missing)
        self.assertGreater(len(found), 30000)
        self.assertGreater(len(missing), 30000)
        self.assertTrue(any(not q.isascii() and q == q.upper() for q in found))
        self.assertTrue(any(unicodedata.normalize("NFC", q) != q for q in found))
        for w in ROW80_WORDS:
            self.assertIn(w, self.db)
        self.assertIn("ŒUVRE", self.db)
        self.assertIn("ŠAŠLIK", self.db)

    def test_decomposed_accents_as_composed(self):
        # Python's own composition, not the library's: a letter and one
        # mark after it are the composed letter, grave (U+0300) to cedilla
        # (U+0327).
        decomposed = [q for q in self.queries if unicodedata.normalize("NFC", q) != q]
        marks = {c for q in decomposed for c in q if unicodedata.combining(c)}
        self.assertTrue({"\u0300", "\u0301", "\u0302", "\u0308", "\u0327"} <= marks, marks)
        for q in decomposed:
            self.assertEqual(q in self.db, unicodedata.normalize("NFC", q) in self.db, ascii(q))
        self.assertIn("fac\u0327ade", self.db)

    def test_byte_queries_as_find_answers(self):
        queries = []
        for q in self.queries:
            try:
                queries.append(q.encode("cp1252"))
            except UnicodeEncodeError:
                pass
        r = cli_missing(french_db, queries, "windows-1252")
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        missing = [q for i, q in enumerate(queries) if (q if i % 2 else bytearray(q)) not in self.db]
        self.assertEqual(missing, r.stdout.split(b"\n")[:-1])
        self.assertGreater(len(queries) - len(missing), 30000)

    def test_text_without_bytes_is_missing(self):
        for q in ["\udc80", "caf\udce9", "\x81", "\x9c" "uvre", "", "cafe\u0301\u0301"]:
            with self.subTest(q=ascii(q)):
                self.assertNotIn(q, self.db)
        # The same words as they ought to be written are there.
        self.assertIn("cafe\u0301", self.db)
        self.assertIn("\u0153uvre", self.db)

    def test_many_threads_answer_as_one(self):
        want = [q in self.db for q in self.queries]
        got = {}

        def worker(k):
            got[k] = [q in self.db for q in self.queries]

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([got[k] for k in range(4)], [want] * 4)

    def test_wrong_types(self):
        for value in [1, None, 1.5, ["a"], memoryview(b"a"), pathlib.Path("a")]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    value in self.db
                with self.assertRaises(TypeError):
                    self.db.words(value)
                with self.assertRaises(TypeError):
                    self.db.find_common(value)
        for value in [1, None, 1.5]:
            with self.subTest(path=value):
                with self.assertRaises(TypeError):
                    vaqdic.open(value)
        with self.assertRaises(ValueError):
            vaqdic.open(french_db + "\0x")


class Walks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = vaqdic.open(french_db)
        r = run([VAQDIC, "dump", "-e", "utf-8", french_db])
        assert (r.returncode, r.stderr) == (0, b""), r
        cls.dump = lines(r.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def test_iteration_is_the_dump(self):
        self.assertEqual(list(self.db), self.dump)
        self.assertEqual(list(self.db.words()), self.dump)

    def test_common_words_are_the_dump(self):
        r = run([VAQDIC, "dump", "--common", "-e", "utf-8", french_db])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(self.db.common_words, lines(r.stdout))
        self.assertEqual(len(self.db.common_words), len(COMMON))
        for w, found in [("LE", True), ("été", True), ("Œuvre", True), (b"\xc9T\xc9", True), ("les", False),
                         ("\udc80", False), ("maison", False)]:
            with self.subTest(w=w):
                self.assertIs(self.db.find_common(w), found)

    def test_prefixes(self):
        # (prefix, the stored words it stands for, whether any word has it)
        table = [("", "", True), ("m", "m", True), ("Ca", "ca", True), ("É", "é", True), ("été", "été", True),
                 ("e\u0301te\u0301", "été", True), ("abaisse", "abaisse", True), ("Œ", "œ", True),
                 (b"\xc9T", "ét", True), (b"ca", "ca", True), ("zzyzzq", "zzyzzq", False),
                 ("Ł", None, False), ("\udc80", None, False), ("a" * 40, None, False)]
        for prefix, stored, any_word in table:
            with self.subTest(prefix=prefix):
                want = [w for w in self.dump if stored is not None and w.startswith(stored)]
                self.assertEqual(list(self.db.words(prefix)), want)
                self.assertEqual(bool(want), any_word)
                raw = list(self.db.words(prefix, raw=True))
                self.assertEqual(raw, [w.encode("cp1252") for w in want])

    def test_undefined_bytes_need_raw(self):
        with vaqdic.open(odd_db) as db:
            with self.assertRaises(vaqdic.Error) as caught:
                list(db)
            self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)
            self.assertIn("caf\\x81", str(caught.exception))
            self.assertIn("raw=True", str(caught.exception))
            r = run([VAQDIC, "dump", "-e", "windows-1252", odd_db])
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(list(db.words(raw=True)), r.stdout.split(b"\n")[:-1])
            # The words before the one that has no text, and those of a
            # prefix that leaves it out, come as text.
            self.assertEqual(list(db.words("z")), ["zoo"])
            self.assertIn(b"CAF\x81", db)
            r = run([VAQDIC, "dump", "--common", "-e", "windows-1252", odd_db])
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(list(db.words(common=True, raw=True)), r.stdout.split(b"\n")[:-1])
            with self.assertRaises(vaqdic.Error) as caught:
                db.common_words
            self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)


def cli_info(db):
    r = run([VAQDIC, "info", "--json", db])
    assert (r.returncode, r.stderr) == (0, b""), r
    j = json.loads(r.stdout)
    return {"file_size": j["size"], "version": j["version"], "words": j["words"],
            "common_words": j["common_words"], "index_keys": j["nidxwds"], "longest_word": j["word_length"]["max"],
            "longest_common_word": j["common_word_length"]["max"], "extended": j["extended_ansi"]}


class Info(unittest.TestCase):
    def test_info_as_the_tool_shows_it(self):
        for path in (french_db, ascii_db, odd_db):
            with self.subTest(path=os.path.basename(os.path.dirname(path))), vaqdic.open(path) as db:
                self.assertEqual(db.info, cli_info(path))
        with vaqdic.open(ascii_db) as db:
            self.assertEqual((db.info["extended"], db.info["common_words"]), (False, 0))
        with vaqdic.open(french_db) as db:
            self.assertIs(db.info["extended"], True)

    def test_version(self):
        r = run([VAQDIC, "--version"])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, f"vaqdic {vaqdic.__version__}\n".encode(), b""))


def damaged_copy(name, source, change):
    """A copy of source in the work directory with change(bytearray,
    lexofst) applied; its path."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    change(data, cli_lexofst(source))
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def cli_lexofst(path):
    r = run([VAQDIC, "info", "--json", path])
    return json.loads(r.stdout)["lexofst"]


def entry(data, lexofst, word):
    """The offset of a word's entry (its length byte, then its bytes)."""
    at = data.find(bytes([len(word)]) + word, lexofst)
    assert at > lexofst, word
    return at


class Errors(unittest.TestCase):
    def test_missing_file(self):
        path = os.path.join(work, "no such.DIC")
        for copy in (False, True):
            with self.subTest(copy=copy), self.assertRaises(vaqdic.Error) as caught:
                vaqdic.open(path, copy=copy)
            e = caught.exception
            self.assertEqual((e.code, e.os_error), (vaqdic.ERR_OS, errno.ENOENT))
            self.assertIn(path, e.message)

    def test_not_a_database(self):
        garbage = os.path.join(work, "garbage.DIC")
        with open(garbage, "wb") as f:
            f.write(random.Random(7).getrandbits(8 * 5000).to_bytes(5000, "little"))
        empty = os.path.join(work, "empty.DIC")
        open(empty, "wb").close()
        for path in (garbage, empty):
            r = run([VAQDIC, "check", path])
            self.assertEqual(r.returncode, 1)
            self.assertRegex(lines(r.stdout)[-1], ": unsound: ")
            for copy in (False, True):
                for check in (False, True):
                    with self.subTest(path=path, copy=copy, check=check), self.assertRaises(vaqdic.Error) as caught:
                        vaqdic.open(path, copy=copy, check=check)
                    self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)
                    self.assertTrue(caught.exception.message)
        os.remove(garbage)
        os.remove(empty)

    def test_one_damaged_byte(self):
        def upper(data, lexofst):
            at = entry(data, lexofst, b"maison")
            data[at + 3] = ord("S")

        path = damaged_copy("upper.DIC", french_db, upper)
        r = run([VAQDIC, "check", "-n", "0", "-e", "utf-8", path])
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        reported = lines(r.stdout)
        self.assertRegex(reported[-1], r": unsound: \d+ problems?$")
        want = sorted(tuple(re.fullmatch(r"offset (\d+): (.*)", line).groups()) for line in reported[:-1])
        want = [(int(offset), message) for offset, message in want]
        self.assertTrue(want)
        for copy in (False, True):
            with self.subTest(copy=copy):
                with self.assertRaises(vaqdic.Error) as caught:
                    vaqdic.open(path, copy=copy, check=True)
                self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)
                self.assertIn(caught.exception.offset, [offset for offset, _ in want])
                with vaqdic.open(path, copy=copy) as db:
                    problems = db.check()
                    self.assertEqual(sorted(problems), want)
                    self.assertEqual(problems[0]._fields, ("offset", "message"))
        with vaqdic.open(french_db, check=True) as db:
            self.assertEqual(db.check(), [])
        os.remove(path)

    def test_damaged_walk(self):
        def bad_length(data, lexofst):
            data[entry(data, lexofst, b"maison")] = 0x3F

        path = damaged_copy("length.DIC", french_db, bad_length)
        r = run([VAQDIC, "dump", "-e", "utf-8", path])
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr)
        with vaqdic.open(path) as db:
            walked = []
            with self.assertRaises(vaqdic.Error) as caught:
                for w in db:
                    walked.append(w)
            self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)
            self.assertEqual(walked, lines(r.stdout))
            self.assertTrue(walked)
            # Words of a prefix before the damage still come.
            self.assertEqual(list(db.words("abaisse")), [w for w in walked if w.startswith("abaisse")])
            self.assertEqual(run([VAQDIC, "info", "--json", path]).returncode, 1)
            with self.assertRaises(vaqdic.Error) as caught:
                db.info
            self.assertEqual(caught.exception.code, vaqdic.ERR_FORMAT)
        os.remove(path)

    def test_error_texts(self):
        for code in (vaqdic.ERR_OS, vaqdic.ERR_FORMAT, vaqdic.ERR_ARGUMENT, vaqdic.ERR_MEMORY):
            e = vaqdic.Error(code)
            self.assertEqual((e.code, e.os_error, e.offset), (code, 0, 0))
            self.assertTrue(str(e))
        self.assertEqual(len({str(vaqdic.Error(c)) for c in range(-4, 0)}), 4)


class Handles(unittest.TestCase):
    def test_paths_of_every_kind(self):
        d = os.path.join(work, "paths é€")
        os.makedirs(d)
        named = os.path.join(d, "dé.DIC")
        shutil.copyfile(ascii_db, named)
        with vaqdic.open(ascii_db) as db:
            want = list(db)
        for path in (named, pathlib.Path(named), os.fsencode(named)):
            with self.subTest(path=path), vaqdic.open(path) as db:
                self.assertEqual(list(db), want)
        shutil.rmtree(d)

    def test_copy_outlives_the_file(self):
        path = os.path.join(work, "copied.DIC")
        shutil.copyfile(french_db, path)
        with vaqdic.open(french_db) as mapped, vaqdic.open(path, copy=True) as copied:
            with open(path, "wb"):
                pass  # cut to nothing while open
            qs = queries()[::3]
            self.assertEqual([q in copied for q in qs], [q in mapped for q in qs])
            self.assertEqual(list(copied.words("ch")), list(mapped.words("ch")))
            self.assertEqual(copied.common_words, mapped.common_words)
            self.assertEqual(copied.check(), [])
            self.assertEqual(copied.info, dict(mapped.info, file_size=os.path.getsize(french_db)))
        os.remove(path)

    def test_use_after_close(self):
        db = vaqdic.open(french_db)
        walk = db.words("ab")
        self.assertEqual(next(walk), "abaca")
        untouched = iter(db)
        with db as same:
            self.assertIs(same, db)
        self.assertTrue(db.closed)
        db.close()  # again: nothing
        actions = [lambda: "a" in db, lambda: b"a" in db, lambda: iter(db), lambda: db.words("a"),
                   lambda: db.common_words, lambda: db.find_common("le"), lambda: db.info, lambda: db.check(),
                   lambda: next(walk), lambda: next(untouched), lambda: db.__enter__()]
        for i, action in enumerate(actions):
            with self.subTest(action=i), self.assertRaises(ValueError):
                action()

    def test_walk_keeps_its_database(self):
        walk = vaqdic.open(french_db).words("maison")
        gc.collect()  # the Database is referenced only by the walk now
        self.assertEqual(next(walk), "maison")
        self.assertTrue(all(w.startswith("maison") for w in walk))


if __name__ == "__main__":
    unittest.main()
