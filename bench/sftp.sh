#!/usr/bin/env bash
# SFTP uploads and downloads through quorlex-ipc on the loopback SSH test host, against
# OpenSSH's sftp client in batch mode on the same files: a 256 MiB file and a tree of
# about 3,000 small files. Runs in a private network namespace of its own (as root).
# Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
exec bench/in-test-network.sh python3 bench/sftp.py build/quorlex-ipc
