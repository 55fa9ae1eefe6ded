#!/usr/bin/env bash
# local_zip and local_unzip of a source tree of a few thousand files through quorlex-ipc,
# against Info-ZIP's `zip -r -6 -q` and `unzip -q` on the same tree in the same run.
# Prints time ratios and the archive size ratio. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
ipc=build/quorlex-ipc
[ -x "$ipc" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=${FILES:-4000}

# The tree: the first headers of the system's include folder (text, like source code).
mkdir -p "$work/tree"
(cd /usr/include && find . -type f | sort >"$work/all")
head -n "$files" "$work/all" >"$work/list"
(cd /usr/include && tar -cf - -T "$work/list") | tar -xf - -C "$work/tree"
count=$(find "$work/tree" -type f | wc -l)
bytes=$(du -sb "$work/tree" | cut -f1)

seconds() {  # wall time of the command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

ipc_call() {  # one command through the headless shell; fails on an error answer
  local answer
  answer=$(printf '%s\n' "$1" | "$ipc")
  case "$answer" in *'"ok":null'*) ;; *) echo "quorlex-ipc answered: $answer" >&2; return 1 ;; esac
}

ref_zip=$(seconds sh -c "cd '$work/tree' && zip -r -6 -q '$work/ref.zip' .")
our_zip=$(seconds ipc_call "{\"id\":1,\"cmd\":\"local_zip\",\"args\":{\"src\":\"$work/tree\",\"dest\":\"$work/ours.zip\"}}")
ref_unzip=$(seconds unzip -q "$work/ref.zip" -d "$work/ref-out")
our_unzip=$(seconds ipc_call "{\"id\":1,\"cmd\":\"local_unzip\",\"args\":{\"src\":\"$work/ours.zip\",\"dest\":\"$work/our-out\"}}")
diff -r "$work/tree" "$work/our-out" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }
unzip -tq "$work/ours.zip" >/dev/null || { echo "unzip -t refuses our archive" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.001; printf "%.2f", a / b }'; }
echo "tree: $count files, $((bytes / 1048576)) MiB"
echo "local_zip:   ${our_zip}s = $(ratio "$our_zip" "$ref_zip") x zip -r -6 (${ref_zip}s)," \
  "archive $(stat -c %s "$work/ours.zip") bytes = $(ratio "$(stat -c %s "$work/ours.zip")" "$(stat -c %s "$work/ref.zip")") x"
echo "local_unzip: ${our_unzip}s = $(ratio "$our_unzip" "$ref_unzip") x unzip (${ref_unzip}s)"
