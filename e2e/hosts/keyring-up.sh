# Sourced by e2e/hosts/up inside the test D-Bus session, with HOME and XDG_* already
# pointing into the temporary folder: starts a Secret Service (gnome-keyring) whose login
# keyring is created and unlocked with a fixed test password, so the credential tests
# talk to a real store and leave nothing outside that folder.
# Exports QUORLEX_KEYRING_PID; e2e/hosts/down stops it with `kill "$QUORLEX_KEYRING_PID"`.

quorlex_keyring_up() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "keyring-up: no D-Bus session bus (run inside dbus-run-session)" >&2
    return 1
  fi
  : "${XDG_RUNTIME_DIR:=$HOME/.run}"
  export XDG_RUNTIME_DIR
  mkdir -p "$XDG_RUNTIME_DIR" "${XDG_DATA_HOME:-$HOME/.local/share}"
  chmod 700 "$XDG_RUNTIME_DIR"

  # In the foreground so that its pid is ours to stop; the password comes on stdin.
  printf 'quorlex-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$XDG_RUNTIME_DIR/keyring.out" 2>&1 &
  QUORLEX_KEYRING_PID=$!
  export QUORLEX_KEYRING_PID

  local tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$QUORLEX_KEYRING_PID" 2>/dev/null; then
      echo "keyring-up: gnome-keyring-daemon did not come up" >&2
      cat "$XDG_RUNTIME_DIR/keyring.out" >&2
      return 1
    fi
    sleep 0.1
  done
  # The daemon prints the variables its clients may use (GNOME_KEYRING_CONTROL).
  local line
  while IFS= read -r line; do
    case "$line" in GNOME_KEYRING_*=*) export "${line?}" ;; esac
  done <"$XDG_RUNTIME_DIR/keyring.out"
}

quorlex_keyring_up
