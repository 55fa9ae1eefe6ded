# Stops the SSH test hosts started by sshd-up.sh and removes their folder.
# The test users stay (sshd-up.sh reuses them); their sudo rules go.

quorlex_sshd_down() {
  local dir="${QUORLEX_TEST_SSHD_DIR:-}"
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  local n pid
  for n in 1 2; do
    if [ -f "$dir/sshd$n.pid" ]; then
      pid=$(cat "$dir/sshd$n.pid")
      kill "$pid" 2>/dev/null
    fi
  done
  rm -f /etc/sudoers.d/quorlex-test /etc/sudoers.d/quorlex-test-admin
  rm -rf "$dir"
  unset QUORLEX_TEST_SSHD_DIR
}

quorlex_sshd_down
