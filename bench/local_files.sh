#!/usr/bin/env bash
# local_read_file and local_write_file of a 64 MiB file through quorlex-ipc: time against
# cp of the same file, and peak memory against the file size. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
ipc=build/quorlex-ipc
[ -x "$ipc" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size_mib=${SIZE_MIB:-64}
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/source"
bytes=$(stat -c %s "$work/source")

measure() {  # prints "seconds peak_kib" of the command
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

read -r cp_s cp_kib < <(measure cp "$work/source" "$work/copy")

printf '{"id":1,"cmd":"local_read_file","args":{"path":"%s"}}\n' "$work/source" >"$work/read.jsonl"
read -r rd_s rd_kib < <(measure sh -c "'$ipc' <'$work/read.jsonl'")

python3 - "$work/source" "$work/written" >"$work/write.jsonl" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
sys.stdout.write('{"id":1,"cmd":"local_write_file","args":{"path":"%s","content":[' % sys.argv[2])
sys.stdout.write(','.join(map(str, data)))
sys.stdout.write(']}}\n')
PY
read -r wr_s wr_kib < <(measure sh -c "'$ipc' <'$work/write.jsonl'")
cmp -s "$work/source" "$work/written" || { echo "written file differs" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.01; printf "%.1f", a / b }'; }
mib=$((bytes / 1048576))
echo "file: ${mib} MiB; cp: ${cp_s}s"
echo "local_read_file:  ${rd_s}s = $(ratio "$rd_s" "$cp_s") x cp, peak $((rd_kib / 1024)) MiB = $(ratio "$rd_kib" $((bytes / 1024))) x file size"
echo "local_write_file: ${wr_s}s = $(ratio "$wr_s" "$cp_s") x cp, peak $((wr_kib / 1024)) MiB = $(ratio "$wr_kib" $((bytes / 1024))) x file size"
