#!/usr/bin/env bash
# Runs one command as scripts/test runs its suites: as root in a private network namespace
# with loopback up, a throw-away HOME, one D-Bus session and every test service started (the
# credential store, the SSH hosts, the display). Every bench that needs the test hosts starts
# through it.
#   bench/in-test-network.sh <command> [argument...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QUORLEX_BENCH_INSIDE:-}" ]; then
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo --preserve-env)
  exec "${as_root[@]}" env QUORLEX_BENCH_INSIDE=1 unshare --net --fork -- "$0" "$@"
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
dbus-run-session -- bash -c 'root=$PWD; source e2e/hosts/up; trap "source \"$root/e2e/hosts/down\"" EXIT; "$@"' bench "$@"
