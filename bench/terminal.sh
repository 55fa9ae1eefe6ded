#!/usr/bin/env bash
# Terminal output rate and keystroke echo on the loopback SSH test host, inside a private
# network namespace of its own (run as root). Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
exec bench/in-test-network.sh python3 bench/terminal.py build/quorlex-ipc
