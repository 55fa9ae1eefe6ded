#!/usr/bin/env bash
# A 16 MiB local_read_file through the page bridge of the real window, against the same
# read through quorlex-ipc in the same run (see window_read.mjs). With a second build
# folder as argument (e.g. one of main), its app is measured first, beside this one.
# Runs in a private network namespace with a D-Bus session and a virtual display of its
# own. Not a test.
#   bench/window_read.sh [BASELINE_BUILD_DIR]      RUNS=5
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] || { echo "build first: scripts/build" >&2; exit 1; }
baseline=${1:+$(cd "$1" && pwd)}
[ -z "$baseline" ] || [ -x "$baseline/quorlex" ] || { echo "no app in $1" >&2; exit 1; }
export BENCH_BASELINE=$baseline
# shellcheck disable=SC2016
exec bench/in-test-network.sh bash -c '
  if [ -n "$BENCH_BASELINE" ]; then
    QUORLEX_APP=$BENCH_BASELINE/quorlex BENCH_LABEL=baseline node bench/window_read.mjs
  fi
  QUORLEX_APP=$PWD/build/quorlex BENCH_LABEL="this build" node bench/window_read.mjs
'
