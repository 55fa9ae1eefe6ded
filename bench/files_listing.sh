#!/usr/bin/env bash
# The file explorer on a remote folder of 10,000 files, in the real window connected to the
# test host inside a private network namespace (as scripts/test runs it): the listing against
# the same sftp_list through quorlex-ipc, the frame times of a scroll through it, and the web
# process's memory against a folder of 10 entries. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] && [ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
if [ -z "${QUORLEX_BENCH_INSIDE:-}" ]; then
  if [ "$(id -u)" = 0 ]; then exec env QUORLEX_BENCH_INSIDE=1 unshare --net --fork -- "$0" "$@"; fi
  exec sudo --preserve-env=FILES,ROUNDS,SCROLL_PX env QUORLEX_BENCH_INSIDE=1 unshare --net --fork -- "$0" "$@"
fi
ip link set lo up
tmp=$(mktemp -d /tmp/quorlex-bench.XXXXXX)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
export QUORLEX_TEST_TMP=$tmp HOME=$tmp/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2016
dbus-run-session -- bash -c 'root=$PWD; source e2e/hosts/up; trap "source \"$root/e2e/hosts/down\"" EXIT; node bench/files_listing.mjs'
