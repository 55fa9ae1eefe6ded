#!/usr/bin/env bash
# Start-up to the first answered command and idle memory of the app, against a minimal
# WebKitGTK window loading one static page, measured in the same run. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/quorlex
[ -x "$app" ] || { echo "build first: scripts/build" >&2; exit 1; }
mkdir -p bench/out
reference=bench/out/reference_window
if [ ! -x "$reference" ] || [ bench/reference_window.c -nt "$reference" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$reference" bench/reference_window.c $(pkg-config --cflags --libs webkit2gtk-4.1)
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" node bench/startup.mjs "$PWD/$app" "$PWD/$reference"
fi
exec node bench/startup.mjs "$PWD/$app" "$PWD/$reference"
