#!/usr/bin/env bash
# The sudo save and the sudo upload of a 4 KiB file five folders deep, through quorlex-ipc on
# the loopback SSH test host as the passwordless-sudo user: median of 20 of each, this build
# against a baseline quorlex-ipc given as argument (a build of the previous main), taking
# turns in one run. Prints each median and the ratio. Runs in a private network namespace of
# its own (as root). Not a test.
#   bench/sudo.sh BASELINE_IPC      RUNS=20
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
baseline=${1:-}
[ -n "$baseline" ] && [ -x "$baseline" ] || { echo "usage: bench/sudo.sh BASELINE_IPC" >&2; exit 1; }
baseline=$(realpath "$baseline")
exec bench/in-test-network.sh python3 bench/sudo.py "$PWD/build/quorlex-ipc" "$baseline"
