#!/usr/bin/env bash
# The page's benchmarks, each against its peer in the same run: first paint of the
# connection screen against the bare reference window, the JavaScript loaded at start
# against react-dom's and xterm's production files, and terminal output through the open
# drawer against xterm alone in a bare page. Runs as root in a private network namespace
# with the SSH test host, a D-Bus session and a virtual display of its own. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/quorlex ] || { echo "build first: scripts/build" >&2; exit 1; }
mkdir -p bench/out
reference=bench/out/reference_window
if [ ! -x "$reference" ] || [ bench/reference_window.c -nt "$reference" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$reference" bench/reference_window.c $(pkg-config --cflags --libs webkit2gtk-4.1)
fi
exec bench/in-test-network.sh node bench/page.mjs "$PWD/build/quorlex" "$PWD/$reference"
