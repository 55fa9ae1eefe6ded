#!/usr/bin/env bash
# The Smart Terminal's drawing of a fast streamed reply against quorlex-ipc's event rate
# (bench/assistant_stream.mjs). Needs the test hosts: runs inside a private network
# namespace with the same services as scripts/test. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] || { echo "build first: scripts/build" >&2; exit 1; }
exec bench/in-test-network.sh node bench/assistant_stream.mjs
