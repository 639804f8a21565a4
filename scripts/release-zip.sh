#!/usr/bin/env bash
# Packs the operator's kit: OUT_DIR/tarvik-<version>-win64.zip with the exe, the guide in Russian
# (an HTML page for the browser and a text file for Notepad), and the example config.ini (in the
# ANSI code page 1251), ID list and command file (in UTF-8); every text with CRLF line ends.
# geckodriver.exe is not in it: it must match the operator's Firefox, and the guide says where to
# get it.
# Usage: scripts/release-zip.sh EXE OUT_DIR
# Reproducible: the same sources and exe give the same bytes. Every member carries the time
# SOURCE_DATE_EPOCH, or else the last commit's, or else that of the newest input; the order, the
# modes and the time zone are fixed here, whatever the checkout or the umask.
set -euo pipefail
exe="$1"
out_dir="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$exe" ] || { echo "release-zip: no exe at $exe" >&2; exit 1; }

version="$(sed -n 's/^project(tarvik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "release-zip: no project(VERSION) in CMakeLists.txt" >&2; exit 1; }

inputs=("$root/docs/operator.ru.md" "$root/docs/recorder-panel.png" "$root/examples/release/config.ini"
        "$root/examples/ids.txt" "$root/examples/commands.txt")
epoch="${SOURCE_DATE_EPOCH:-}"
if [ -z "$epoch" ]; then
  epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
fi
if [ -z "$epoch" ]; then
  epoch="$(stat -c %Y "${inputs[@]}" "$exe" | sort -n | tail -1)"
fi

stage="$(mktemp -d -t tarvik-release.XXXXXX)"
trap 'rm -rf "$stage"' EXIT

crlf() { sed -e 's/\r$//' -e 's/$/\r/'; }
# The guide's notes to its editors stand on lines of their own, as HTML comments.
without_notes() { sed -E '/^[[:space:]]*<!--.*-->[[:space:]]*$/d'; }

cp "$exe" "$stage/tarvik.exe"
# iconv refuses a character that cp1251 lacks rather than writing it wrong.
crlf < "$root/examples/release/config.ini" | iconv -f UTF-8 -t CP1251 > "$stage/config.ini"
crlf < "$root/examples/ids.txt" > "$stage/ids.txt"
crlf < "$root/examples/commands.txt" > "$stage/commands.txt"
/usr/bin/python3 "$root/scripts/guide-html.py" "$root/docs/operator.ru.md" "$stage/guide.ru.html"
# The byte-order mark makes Notepad and a browser alike read the text file as UTF-8.
{ printf '\xEF\xBB\xBF'; without_notes < "$root/docs/operator.ru.md" | crlf; } > "$stage/guide.ru.txt"

# In name order, the order strip-nondeterminism would put them in anyway.
members=(commands.txt config.ini guide.ru.html guide.ru.txt ids.txt tarvik.exe)
chmod 0644 "$stage"/*
chmod 0755 "$stage/tarvik.exe"
touch -d "@$epoch" "$stage"/*

name="tarvik-$version-win64.zip"
mkdir -p "$out_dir"
# -X: no Unix owner or extra time fields; -D: no folder entries. Zip stores local time.
(cd "$stage" && TZ=UTC zip -X -D -q -9 "$stage/$name" "${members[@]}")
strip-nondeterminism -t zip -T "$epoch" "$stage/$name"
mv "$stage/$name" "$out_dir/$name"
echo "$out_dir/$name"
