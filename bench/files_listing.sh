#!/usr/bin/env bash
# The file explorer on a remote folder of 10,000 files, in the real window connected to the
# test host inside a private network namespace (as scripts/test runs it): the listing against
# the same sftp_list through quorlex-ipc, the frame times of a scroll through it, and the web
# process's memory against a folder of 10 entries. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] && [ -x build/quorlex-ipc ] || { echo "build first: scripts/build" >&2; exit 1; }
exec bench/in-test-network.sh node bench/files_listing.mjs
