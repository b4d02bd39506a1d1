#!/usr/bin/env bash
# Builds a database from each of Debian's English, French and German word
# lists (packages wamerican, wfrench, wngerman), converted to Windows-1252,
# folded, sorted and made unique, and prints how long each build takes.
# usage: bench/debian_wordlists.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tool=$(cd "${1:-$top/out/default}" && pwd)/vaqbuild
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for list in american-english french ngerman; do
  [ -f "/usr/share/dict/$list" ] || { echo "$list: not installed (apt-get install wamerican wfrench wngerman)"; continue; }
  mkdir "$work/$list"
  # Words with no Windows-1252 form are dropped, as the tool could not hold them.
  iconv -c -f UTF-8 -t WINDOWS-1252 "/usr/share/dict/$list" > "$work/$list/raw"
  python3 "$top/bench/fold_sort.py" "$work/$list/raw" "$work/$list/VAQ_DICTIONARY.TXT"
  printf 'the\nof\nand\n' > "$work/$list/VAQ_COMMONWORDS.TXT"
  start=$(date +%s.%N)
  (cd "$work/$list" && "$tool" </dev/null >out.txt 2>err.txt) || true
  end=$(date +%s.%N)
  grep -q "Successful completion" "$work/$list/out.txt" || { echo "$list: build failed"; cat "$work/$list/err.txt"; exit 1; }
  printf '%-17s %8d words %9d bytes -> %9d bytes in %.3f s\n' "$list" \
    "$(wc -l < "$work/$list/VAQ_DICTIONARY.TXT")" "$(stat -c %s "$work/$list/VAQ_DICTIONARY.TXT")" \
    "$(stat -c %s "$work/$list/VAQDIC.DIC")" "$(awk "BEGIN { print $end - $start }")"
done
