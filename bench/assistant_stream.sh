#!/usr/bin/env bash
# The Smart Terminal's drawing of a fast streamed reply against quorlex-ipc's event rate
# (bench/assistant_stream.mjs). Needs the test hosts: runs inside a private network
# namespace with the same services as scripts/test. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] || { echo "build first: scripts/build" >&2; exit 1; }
if [ "${1:-}" != inside ]; then
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo --preserve-env=QUORLEX_APP,RUNS)
  exec "${as_root[@]}" unshare --net --fork -- "$PWD/bench/assistant_stream.sh" inside
fi
ip link set lo up
tmp=$(mktemp -d /tmp/quorlex-bench.XXXXXX)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
export QUORLEX_TEST_TMP=$tmp HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2016
dbus-run-session -- bash -c 'root=$PWD; source e2e/hosts/up; trap "source \"$root/e2e/hosts/down\"" EXIT; node bench/assistant_stream.mjs'
