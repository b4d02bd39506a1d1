#!/usr/bin/env bash
# Makes a database from each of Debian's English, French and German word
# lists (packages wamerican, wfrench, wngerman) as a user would: `vaqdic
# prepare` turns the UTF-8 list into the dictionary, vaqbuild builds it and
# `vaqdic check` checks it.  Prints how long prepare and the build take.
# usage: bench/debian_wordlists.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/out/default}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
for list in american-english french ngerman; do
  [ -f "/usr/share/dict/$list" ] || { echo "$list: not installed (apt-get install wamerican wfrench wngerman)"; continue; }
  mkdir "$work/$list"
  cd "$work/$list"
  start=$(now)
  "$build/vaqdic" prepare -o VAQ_DICTIONARY.TXT "/usr/share/dict/$list" 2>prepare.txt
  prepared=$(now)
  printf 'the\nof\nand\n' | "$build/vaqdic" prepare --common --quiet -o VAQ_COMMONWORDS.TXT
  built=$(now)
  "$build/vaqbuild" </dev/null >out.txt 2>err.txt || true
  end=$(now)
  grep -q "Successful completion" out.txt || { echo "$list: build failed"; cat err.txt; exit 1; }
  "$build/vaqdic" check VAQDIC.DIC >/dev/null || { echo "$list: the database is not sound"; exit 1; }
  printf '%-17s %9d bytes -> %7d words (%s) -> %9d bytes; prepare %.3f s, vaqbuild %.3f s\n' "$list" \
    "$(stat -c %s "/usr/share/dict/$list")" "$(wc -l < VAQ_DICTIONARY.TXT)" \
    "$(tail -n 1 prepare.txt | sed 's/^vaqdic prepare: //; s/ words read, .*, \([0-9]*\) duplicates, \([0-9]*\) dropped.*/ read, \1 duplicates, \2 dropped/')" \
    "$(stat -c %s VAQDIC.DIC)" "$(awk "BEGIN { print $prepared - $start }")" "$(awk "BEGIN { print $end - $built }")"
done
