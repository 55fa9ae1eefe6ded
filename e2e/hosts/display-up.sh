# Sourced by e2e/hosts/up: a virtual X display for the real window, unless one is given.
if [ -z "${DISPLAY:-}" ]; then
  display_number=99
  while [ -e "/tmp/.X${display_number}-lock" ] || [ -e "/tmp/.X11-unix/X${display_number}" ]; do
    display_number=$((display_number + 1))
  done
  Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp -noreset >"${QUORLEX_TEST_TMP:-/tmp}/xvfb.log" 2>&1 &
  QUORLEX_XVFB_PID=$!
  export QUORLEX_XVFB_PID
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${display_number}" ] && break
    sleep 0.1
  done
  if [ ! -e "/tmp/.X11-unix/X${display_number}" ]; then
    echo "Xvfb did not start on :$display_number" >&2
    false
  else
    export DISPLAY=":$display_number"
  fi
fi
# The web view's compositing needs no GPU here.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
