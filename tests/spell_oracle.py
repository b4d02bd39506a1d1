#!/usr/bin/env python3
"""vaqdic spell against hunspell's list mode (`hunspell -l`) on real text.

For English, French and German it builds a database from Debian's word
list (prepare, vaqbuild), gives hunspell a dictionary of the same words
(the database's dump in UTF-8, lower case, with an .aff that only sets
UTF-8), and runs both on text of that language: the copyright files under
/usr/share/doc, and Debian's French and German manual pages rendered by
mandoc. Both lists of reported words are put into NFC and lower case; every
word reported by one and not the other must fall into a kind of difference
named here, or the test fails and lists it:

- joined: the word stands next to a joiner (' ’ - . or the soft hyphen) in
  the text: spell judges the whole joined token by its rules (elision,
  parts, the abbreviation dot), hunspell splits it;
- url: its chunk is a URL, an address or a path by spell's rule;
- slash: its chunk holds '/' (hunspell skips such chunks, spell only those
  that begin with it);
- drive: its chunk holds ':\\', a Windows path such as C:\\TEMP\\README.TXT
  (hunspell skips it; to spell the backslash separates words);
- digits, underscore: digits or '_' next to it (hunspell's words hold no
  digits; '_' is no separator to it);
- case: it occurs in mixed case (hunspell accepts a lower-case entry only
  in lower case, capitalized or all capitals; the database has no case);
- script: it holds characters beyond Latin, which hunspell does not take
  for letters the way Unicode does.

usage: spell_oracle.py VAQDIC VAQBUILD  (works in a temporary directory it removes)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testing'))
from real_text import build_database, hunspell_dictionary, real_text  # noqa: E402

LIMIT = 1 << 21  # bytes of text per language


def run(args, **kw):
    return subprocess.run(args, check=False, capture_output=True, **kw)


def norm(words):
    return {unicodedata.normalize('NFC', w).lower() for w in words if w}


JOINERS = "-.'’\u00ad"


def word_kinds(text):
    """For each word (NFC, lower case) of the text, the kinds of difference
    its occurrences can explain: one pass over the blank-delimited chunks."""
    found = {}
    plain = set()  # the words with an occurrence that no kind explains
    for chunk in text.split():
        stripped = chunk.lstrip('([{<"\'«“‘*,;:')
        chunk_kinds = set()
        if '://' in stripped or '@' in stripped or stripped.startswith(('/', '~/', 'www.')):
            chunk_kinds.add('url')
        if '/' in chunk:
            chunk_kinds.add('slash')
        if ':\\' in chunk:
            chunk_kinds.add('drive')
        for m in re.finditer(r'[^\W\d_]+', chunk):
            w = unicodedata.normalize('NFC', m.group(0))
            k = found.setdefault(w.lower(), set())
            k |= chunk_kinds
            before = chunk[m.start() - 1] if m.start() > 0 else ''
            after = chunk[m.end()] if m.end() < len(chunk) else ''
            if before in JOINERS or after in JOINERS:
                k.add('joined')
            if before.isdigit() or after.isdigit():
                k.add('digits')
            if before == '_' or after == '_':
                k.add('underscore')
            if not (w.islower() or w.isupper() or w == w.capitalize()):
                k.add('case')
            if m.end() < len(chunk) and unicodedata.category(chunk[m.end()]).startswith('M'):
                k.add('script')
            if not (chunk_kinds or before in JOINERS or after in JOINERS or before.isdigit() or after.isdigit()
                    or before == '_' or after == '_'):
                plain.add(w.lower())
    return found, plain


def kinds(word, found, plain, reported_by_spell):
    k = set(found.get(word, ()))
    # Where both judge the very same word, as a word of its own, they must
    # agree: a word spell alone reports that stands alone somewhere is a
    # fault, whatever its other occurrences are.
    if reported_by_spell and word in plain and 'case' not in k and not any(ord(c) > 0x24F for c in word):
        return []
    if any(ord(c) > 0x24F for c in word):
        k.add('script')
    if reported_by_spell:
        if re.search(r"[-.'’\u00ad]", word):
            k.add('joined')
        if re.search(r'\d', word):
            k.add('digits')
        # A token of spell holds more than a word of hunspell: its kinds are
        # those of its parts.
        for part in re.findall(r'[^\W\d_]+', word):
            k |= found.get(part, set())
    return sorted(k)


def main(work):
    vaqdic, vaqbuild = (os.path.abspath(a) for a in sys.argv[1:3])
    if not shutil.which('hunspell'):
        print('hunspell is not installed')
        return 1
    languages = [('en', '/usr/share/dict/american-english'), ('fr', '/usr/share/dict/french'),
                 ('de', '/usr/share/dict/ngerman')]
    failed = False
    for lang, wordlist in languages:
        d = os.path.join(work, lang)
        os.makedirs(d, exist_ok=True)
        db = build_database(vaqdic, vaqbuild, wordlist, d)
        dictionary, _ = hunspell_dictionary(vaqdic, db, d)
        text = real_text(lang, LIMIT)
        if len(text) < 100000:
            print(lang, 'too little text:', len(text))
            return 1
        textfile = os.path.join(d, 'text.txt')
        with open(textfile, 'w', encoding='utf-8') as f:
            f.write(text)
        h = run(['hunspell', '-d', dictionary, '-l', textfile])
        v = run([vaqdic, 'spell', '-e', 'utf-8', db, textfile])
        if v.returncode not in (0, 1):
            print(lang, 'spell failed', v.returncode, v.stderr.decode())
            return 1
        hs = norm(h.stdout.decode('utf-8', 'replace').split('\n'))
        vs = norm(v.stdout.decode('utf-8').split('\n'))
        found, plain = word_kinds(text)
        unexplained = []
        counts = {}
        for side, diff in (('hunspell only', hs - vs), ('spell only', vs - hs)):
            for word in sorted(diff):
                k = kinds(word, found, plain, side == 'spell only')
                for kind in k:
                    counts[kind] = counts.get(kind, 0) + 1
                if not k:
                    unexplained.append(f'{side}: {word}')
        print(f'{lang}: {len(text)} characters; hunspell {len(hs)}, spell {len(vs)} words; '
              f'{len(hs & vs)} in both; differences by kind: {counts}')
        if unexplained:
            failed = True
            print(f'{lang}: differences of no named kind:')
            for line in unexplained[:50]:
                print('  ' + line)
    return 1 if failed else 0


if __name__ == '__main__':
    with tempfile.TemporaryDirectory() as work:
        sys.exit(main(work))
