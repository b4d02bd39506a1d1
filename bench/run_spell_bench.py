#!/usr/bin/env python3
"""Times `vaqdic spell` on real text against `hunspell -l` with a dictionary
of the same words, and against `vaqdic find --missing` given the text's
tokens one a line, for English, French and German.

Each language: a database made from Debian's word list (prepare, vaqbuild);
a hunspell dictionary of the database's own words (its UTF-8 dump, an .aff
that only sets UTF-8); a text of at least --size bytes made from real text
(the copyright files under /usr/share/doc for English, Debian's manual pages
in French and German rendered by mandoc), repeated to that size; and its
tokens one a line (runs of letters and digits joined by single ' ’ - .).
spell and find are timed --runs times, interleaved, hunspell once (it takes
minutes); medians, and the peak memory (maximum resident set, by GNU time)
of spell on the whole text and on a tenth of it.

usage: bench/run_spell_bench.py [--size BYTES] [--runs N] [--build DIR]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'testing'))
from real_text import build_database, hunspell_dictionary, real_text  # noqa: E402


def timed(args, stdin=None, cwd=None):
    """Wall seconds of one run."""
    with open(stdin, 'rb') if stdin else open(os.devnull, 'rb') as inp, open(os.devnull, 'wb') as out:
        start = time.perf_counter()
        code = subprocess.run(args, stdin=inp, stdout=out, stderr=subprocess.DEVNULL, cwd=cwd).returncode
        seconds = time.perf_counter() - start
    if code not in (0, 1):
        sys.exit(f'{args[0]} failed with status {code}')
    return seconds


def peak_memory(args, work):
    """The peak resident set in MB of one run, as GNU time measures it: a
    child of this process would count the pages it shares with it."""
    report = os.path.join(work, 'time.txt')
    subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report] + args, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1]) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--size', type=int, default=50 << 20)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--build', default=os.path.join(ROOT, 'out', 'default'))
    a = ap.parse_args()
    vaqdic = os.path.abspath(os.path.join(a.build, 'vaqdic'))
    vaqbuild = os.path.abspath(os.path.join(a.build, 'vaqbuild'))
    languages = [('en', 'american-english'), ('fr', 'french'), ('de', 'ngerman')]
    with tempfile.TemporaryDirectory() as work:
        print(f'vaqdic spell, hunspell -l and vaqdic find --missing; text of {a.size >> 20} MB a language, '
              f'{a.runs} runs of spell and find (medians), hunspell once')
        for lang, wordlist in languages:
            d = os.path.join(work, lang)
            os.makedirs(d)
            db = build_database(vaqdic, vaqbuild, '/usr/share/dict/' + wordlist, d)
            dictionary, words = hunspell_dictionary(vaqdic, db, d)
            base = real_text(lang).encode('utf-8')
            text = base * (a.size // len(base) + 1)
            tenth = os.path.join(d, 'tenth.txt')
            textfile = os.path.join(d, 'text.txt')
            with open(textfile, 'wb') as f:
                f.write(text)
            with open(tenth, 'wb') as f:
                f.write(text[:len(text) // 10])
            tokens = re.findall(r"[^\W_]+(?:['’.\-][^\W_]+)*", text.decode('utf-8'))
            tokenfile = os.path.join(d, 'tokens.txt')
            with open(tokenfile, 'w', encoding='utf-8') as f:
                f.write('\n'.join(tokens) + '\n')
            spell = [vaqdic, 'spell', '-e', 'utf-8', db, textfile]
            find = [vaqdic, 'find', '-e', 'utf-8', '--missing', db]
            timed(spell)
            timed(find, stdin=tokenfile)
            spell_t, find_t = [], []
            for _ in range(a.runs):
                spell_t.append(timed(spell))
                find_t.append(timed(find, stdin=tokenfile))
            rss = peak_memory(spell, work)
            rss_tenth = peak_memory([vaqdic, 'spell', '-e', 'utf-8', db, tenth], work)
            hun_t = timed(['hunspell', '-d', dictionary, '-l', textfile])
            s, fi = statistics.median(spell_t), statistics.median(find_t)
            print(f'{lang}: {words} words, {len(text) >> 20} MB of text, {len(tokens)} tokens')
            print(f'  vaqdic spell:              {s:7.2f} s   ({len(text) / s / 1e6:.0f} MB/s), '
                  f'peak memory {rss:.1f} MB (a tenth of the text: {rss_tenth:.1f} MB)')
            print(f'  vaqdic find --missing:     {fi:7.2f} s   on the tokens one a line; spell/find {s / fi:.2f}')
            print(f'  hunspell -l:               {hun_t:7.2f} s   hunspell/spell {hun_t / s:.1f}x')
            sys.stdout.flush()


if __name__ == '__main__':
    main()
