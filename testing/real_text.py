"""What the spell oracle (tests/spell_oracle.py) and the spell benchmark
(bench/run_spell_bench.py) share: a database made from one of Debian's word
lists, a hunspell dictionary of the same words, and real text of a
language."""
import glob
import os
import re
import subprocess


def build_database(vaqdic, vaqbuild, wordlist, directory):
    """prepare and vaqbuild in directory; the database's path."""
    subprocess.run([vaqdic, 'prepare', '-q', '-o', os.path.join(directory, 'VAQ_DICTIONARY.TXT'), wordlist],
                   check=True)
    open(os.path.join(directory, 'VAQ_COMMONWORDS.TXT'), 'w').close()
    subprocess.run([vaqbuild], cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return os.path.join(directory, 'VAQDIC.DIC')


def hunspell_dictionary(vaqdic, db, directory):
    """x.dic and x.aff in directory: the database's own words, in UTF-8 and
    lower case, and an .aff that only sets UTF-8; the dictionary's path for
    hunspell -d, and the number of words."""
    words = [w for w in subprocess.run([vaqdic, 'dump', '-e', 'utf-8', db], capture_output=True,
                                       check=True).stdout.decode('utf-8').split('\n') if w]
    with open(os.path.join(directory, 'x.dic'), 'w', encoding='utf-8') as f:
        f.write(f'{len(words)}\n' + '\n'.join(words) + '\n')
    with open(os.path.join(directory, 'x.aff'), 'w', encoding='utf-8') as f:
        f.write('SET UTF-8\n')
    return os.path.join(directory, 'x'), len(words)


def real_text(lang, limit=None):
    """Real text of the language, about limit characters of it (all there
    is when None): the copyright files under /usr/share/doc for 'en',
    Debian's manual pages rendered by mandoc for 'fr' and 'de'."""
    parts = []
    size = 0
    paths = sorted(glob.glob('/usr/share/doc/*/copyright') if lang == 'en' else
                   glob.glob(f'/usr/share/man/{lang}/man1/*.1.gz'))
    for path in paths:
        if lang == 'en':
            try:
                with open(path, encoding='utf-8') as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
        else:
            page = subprocess.run(['mandoc', '-Tutf8', path], capture_output=True).stdout.decode('utf-8', 'replace')
            text = re.sub('.\b', '', page)  # overstrike
        parts.append(text)
        size += len(text)
        if limit is not None and size > limit:
            break
    return ''.join(parts)
