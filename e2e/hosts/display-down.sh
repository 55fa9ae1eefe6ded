# Sourced by e2e/hosts/down: stops the virtual display that display-up.sh started.
if [ -n "${QUORLEX_XVFB_PID:-}" ]; then
  kill "$QUORLEX_XVFB_PID" 2>/dev/null || true
  wait "$QUORLEX_XVFB_PID" 2>/dev/null || true
  unset QUORLEX_XVFB_PID DISPLAY
fi
