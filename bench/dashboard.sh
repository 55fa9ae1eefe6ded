#!/usr/bin/env bash
# The dashboard's exec commands, SSH bytes and web-process CPU time per refresh, connected
# to the test host inside a private network namespace (as scripts/test runs it). Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] || { echo "build first: scripts/build" >&2; exit 1; }
exec bench/in-test-network.sh node bench/dashboard.mjs
