#!/usr/bin/env bash
# local_read_file and local_write_file of a 64 MiB file through quorlex-ipc. Each time is
# given against two references measured in the same run: the floor, `cat` of the same
# JSON text (prepared in a file) into the same sink (a pipe), and `cp` of the file. Peak
# memory is given against the file size. With a second quorlex-ipc as argument (another
# build, e.g. of main), both are measured side by side. Not a test.
#   bench/local_files.sh [BASELINE_IPC]      SIZE_MIB=64 RUNS=3
set -euo pipefail
cd "$(dirname "$0")/.."
ipc=$PWD/build/quorlex-ipc
[ -x "$ipc" ] || { echo "build first: scripts/build" >&2; exit 1; }
baseline=${1:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no such quorlex-ipc: $baseline" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size_mib=${SIZE_MIB:-64}
runs=${RUNS:-3}
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/source"
bytes=$(stat -c %s "$work/source")

# The request of each command and the read's answer, as the writer must produce them.
printf '{"id":1,"cmd":"local_read_file","args":{"path":"%s"}}\n' "$work/source" >"$work/read.jsonl"
python3 - "$work/source" "$work/written" "$work/write.jsonl" "$work/answer.jsonl" <<'PY'
import sys
source, written, request, answer = sys.argv[1:]
numbers = ','.join(map(str, open(source, 'rb').read()))
with open(request, 'w') as f:
    f.write('{"id":1,"cmd":"local_write_file","args":{"path":"%s","content":[%s]}}\n' % (written, numbers))
with open(answer, 'w') as f:
    f.write('{"id":1,"ok":[%s]}\n' % numbers)
PY

measure() {  # "seconds peak_kib" of the shell command, its output into a pipe; median of the runs
  local start end
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/time" sh -c "$1 | cat >/dev/null"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v kib="$(cat "$work/time")" 'BEGIN { printf "%.3f %d\n", b - a, kib }'
  done | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.001; printf "%.1f", a / b }'; }

read -r cp_s _ < <(measure "cp '$work/source' '$work/copy'")
read -r floor_read_s _ < <(measure "cat '$work/answer.jsonl'")
read -r floor_write_s _ < <(measure "cat '$work/write.jsonl'")
mib=$((bytes / 1048576))
echo "file: ${mib} MiB; cp: ${cp_s}s; floor (cat of the JSON text into the pipe): answer of the read ${floor_read_s}s, request of the write ${floor_write_s}s"

report() {  # label, binary
  local label=$1 bin=$2 rd_s rd_kib wr_s wr_kib
  "$bin" <"$work/read.jsonl" >"$work/out.jsonl"
  cmp -s "$work/out.jsonl" "$work/answer.jsonl" || { echo "$label: the read's answer differs from the expected text" >&2; exit 1; }
  read -r rd_s rd_kib < <(measure "'$bin' <'$work/read.jsonl'")
  read -r wr_s wr_kib < <(measure "'$bin' <'$work/write.jsonl'")
  cmp -s "$work/source" "$work/written" || { echo "$label: written file differs" >&2; exit 1; }
  rm -f "$work/written"
  echo "$label local_read_file:  ${rd_s}s = $(ratio "$rd_s" "$floor_read_s") x floor, $(ratio "$rd_s" "$cp_s") x cp; peak $((rd_kib / 1024)) MiB = $(ratio "$rd_kib" $((bytes / 1024))) x file size"
  echo "$label local_write_file: ${wr_s}s = $(ratio "$wr_s" "$floor_write_s") x floor, $(ratio "$wr_s" "$cp_s") x cp; peak $((wr_kib / 1024)) MiB = $(ratio "$wr_kib" $((bytes / 1024))) x file size"
}

[ -z "$baseline" ] || report "baseline" "$baseline"
report "this build" "$ipc"
