# Sourced by e2e/hosts/down: stops the Secret Service that keyring-up.sh started.
if [ -n "${QUORLEX_KEYRING_PID:-}" ]; then
  kill "$QUORLEX_KEYRING_PID" 2>/dev/null || true
  wait "$QUORLEX_KEYRING_PID" 2>/dev/null || true
  unset QUORLEX_KEYRING_PID
fi
