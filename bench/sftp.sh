#!/usr/bin/env bash
# SFTP uploads and downloads through quorlex-ipc on the loopback SSH test host, against
# OpenSSH's sftp client in batch mode on the same files: a 256 MiB file and a tree of
# about 3,000 small files. Runs in a private network namespace of its own (as root).
# Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
exec unshare --net --fork bash -c '
  set -euo pipefail
  ip link set lo up
  export HOME=$(mktemp -d) XDG_DATA_HOME=
  source e2e/hosts/sshd-up.sh
  trap "source e2e/hosts/sshd-down.sh; rm -rf \"$HOME\"" EXIT
  python3 bench/sftp.py build/quorlex-ipc
'
