# Stops the SSH test hosts started by sshd-up.sh and removes their folder.
# The test users stay (sshd-up.sh reuses them); their sudo rules go with the last run.

quorlex_sshd_down() {
  local dir="${QUORLEX_TEST_SSHD_DIR:-}"
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  local n pid
  for n in 1 2 3 4 5 6; do
    if [ -f "$dir/sshd$n.pid" ]; then
      pid=$(cat "$dir/sshd$n.pid")
      kill "$pid" 2>/dev/null
    fi
  done
  # Other runs on this machine may still use the sudo rules: only the last one removes them.
  local state=/var/lib/quorlex-test lock_fd run others=0
  if exec {lock_fd}>"$state/lock" && flock "$lock_fd"; then
    rm -f "$state/runs/$(basename "$dir")"
    for run in "$state"/runs/*; do
      [ -f "$run" ] || continue
      if kill -0 "$(cat "$run")" 2>/dev/null; then others=$((others + 1)); else rm -f "$run"; fi
    done
    [ "$others" = 0 ] && rm -f /etc/sudoers.d/quorlex-test /etc/sudoers.d/quorlex-test-admin
    flock -u "$lock_fd"
    exec {lock_fd}>&-
  fi
  rm -rf "$dir"
  unset QUORLEX_TEST_SSHD_DIR
}

quorlex_sshd_down
