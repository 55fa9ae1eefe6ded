# Starts the SSH test hosts; sourced (bash, as root) inside the test network namespace.
#
# 127.0.0.1:22  the test host: its own config, host keys and log in a temporary folder.
# 127.0.0.2:22  the same users behind other host keys, for host-key mismatch tests.
# 127.0.0.4:22  the same users, whose SFTP service is scripted_sftp.py: a fixed tree
#               with the names a hostile host may send.
# 127.0.0.6:22  the same users on a host that refuses every pseudo-terminal (PermitTTY no).
# 127.0.0.7:22  the same users on a cramped host: one channel per connection (MaxSessions 1),
#               and an SFTP server that writes no file past 64 KiB (a file-size limit, as a
#               quota would refuse a write while the disk still shows room).
# 127.0.0.8:22  the same users on a host whose /usr/sbin also holds the fake ufw, while the
#               admin account's PATH names no sbin folder (fake-tools/up.sh).
# 127.0.0.10:22 the test host once more (its sshd, its keys), where every user's TMPDIR is a
#               folder of its own that a test may mount a disk over.
#
# Besides the Ed25519 and ECDSA keys, two more keys of quorlex-user are authorized on every
# host with options that refuse a pseudo-terminal: one "no-pty", one "restrict".
#
# Users (created once, idempotently; one random password per machine, see below):
#   quorlex-user    password and authorized Ed25519 and ECDSA keys, no sudo
#   quorlex-sudo    passwordless sudo
#   quorlex-sudopw  sudo that asks for the password
#   quorlex-peer    password, no sudo; shares the group quorlex-share with quorlex-user, for
#                   folders that another user may write in
# Exports QUORLEX_TEST_SSH_* and QUORLEX_TEST_SSHD_* (listed at the end).

quorlex_sshd_up() {
  local dir
  dir=$(mktemp -d /tmp/quorlex-sshd.XXXXXX) || return 1
  chmod 755 "$dir"
  mkdir -p /run/sshd "$dir/staged-tmp" "$dir/host1" "$dir/host2" "$dir/host3" "$dir/host4" "$dir/host5" "$dir/host6" "$dir/keys" || return 1
  chmod 1777 "$dir/staged-tmp" || return 1

  local n t
  for n in 1 2 3 4 5 6; do
    for t in ed25519 ecdsa; do
      ssh-keygen -q -t "$t" -N '' -C "quorlex-test-host$n" -f "$dir/host$n/ssh_host_${t}_key" || return 1
    done
  done
  for t in ed25519 ecdsa; do
    ssh-keygen -q -t "$t" -N '' -C "quorlex-test-$t" -f "$dir/keys/id_$t" || return 1
  done
  # A well-formed key that no account authorizes.
  ssh-keygen -q -t ed25519 -N '' -C quorlex-test-unauthorized -f "$dir/keys/id_unauthorized" || return 1
  for t in no-pty restrict; do
    ssh-keygen -q -t ed25519 -N '' -C "quorlex-test-$t" -f "$dir/keys/id_$t" || return 1
  done
  {
    cat "$dir/keys/id_ed25519.pub" "$dir/keys/id_ecdsa.pub"
    printf 'no-pty %s\n' "$(cat "$dir/keys/id_no-pty.pub")"
    printf 'restrict %s\n' "$(cat "$dir/keys/id_restrict.pub")"
  } > "$dir/authorized_keys"
  chmod 644 "$dir/authorized_keys"

  # The accounts belong to the whole machine, while each run has a namespace of its own:
  # runs side by side share one random password, made once and readable by root only, and
  # take turns creating the accounts.
  local state=/var/lib/quorlex-test password lock_fd
  mkdir -p "$state" && chmod 700 "$state" || return 1
  exec {lock_fd}>"$state/lock" && flock "$lock_fd" || return 1
  if [ ! -s "$state/password" ]; then
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$state/password") || return 1
  fi
  password=$(cat "$state/password")
  local user
  for user in quorlex-user quorlex-sudo quorlex-sudopw quorlex-peer; do
    id -u "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user" || return 1
    echo "$user:$password" | chpasswd || return 1
  done
  getent group quorlex-share >/dev/null || groupadd quorlex-share || return 1
  for user in quorlex-user quorlex-peer; do
    id -nG "$user" | tr ' ' '\n' | grep -qx quorlex-share || usermod -aG quorlex-share "$user" || return 1
  done
  # The sudo rules stay while any run is registered; the last run to stop removes them.
  mkdir -p /etc/sudoers.d "$state/runs"
  cat > "$state/sudoers.new" <<SUDOERS
quorlex-sudo ALL=(ALL) NOPASSWD: ALL
quorlex-sudopw ALL=(ALL) ALL
SUDOERS
  chmod 440 "$state/sudoers.new" && mv -f "$state/sudoers.new" /etc/sudoers.d/quorlex-test || return 1
  echo $$ > "$state/runs/$(basename "$dir")"
  flock -u "$lock_fd"
  exec {lock_fd}>&-
  source "$(dirname "${BASH_SOURCE[0]}")/fake-tools/up.sh" && quorlex_fake_tools_up "$dir" || return 1

  # The test users run the scripted SFTP server: it lives in the readable folder.
  install -m 755 "$(dirname "${BASH_SOURCE[0]}")/scripted_sftp.py" "$dir/scripted_sftp.py" || return 1
  # With the signal ignored, a write past the limit fails (EFBIG) instead of ending the server.
  printf '#!/bin/sh\ntrap "" XFSZ\nulimit -f 128\nexec /usr/lib/openssh/sftp-server\n' > "$dir/cramped_sftp" &&
    chmod 755 "$dir/cramped_sftp" || return 1
  # (127.0.0.3 stays free: tests use it as an address where nothing listens; 127.0.0.5 too,
  # where a test runs a relay of its own.)
  local sftp address sessions sbin_host=
  for n in 1 2 3 4 5 6; do
    sftp=/usr/lib/openssh/sftp-server address=127.0.0.$n sessions=50
    [ "$n" = 3 ] && sftp="/usr/bin/python3 $dir/scripted_sftp.py" address=127.0.0.4
    [ "$n" = 4 ] && address=127.0.0.6
    [ "$n" = 5 ] && sftp="$dir/cramped_sftp" address=127.0.0.7 sessions=1
    [ "$n" = 6 ] && address=127.0.0.8
    cat > "$dir/sshd$n.conf" <<CONF
ListenAddress $address:22
HostKey $dir/host$n/ssh_host_ed25519_key
HostKey $dir/host$n/ssh_host_ecdsa_key
PidFile $dir/sshd$n.pid
LogLevel VERBOSE
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
PermitRootLogin no
PasswordAuthentication yes
PubkeyAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
MaxStartups 100
MaxSessions $sessions
PrintMotd no
AcceptEnv LANG LC_*
Subsystem sftp $sftp
CONF
    [ "$n" = 4 ] && echo "PermitTTY no" >> "$dir/sshd$n.conf"
    [ "$n" = 1 ] && echo "ListenAddress 127.0.0.10:22" >> "$dir/sshd$n.conf"
    if [ "$n" = 6 ]; then
      quorlex_fake_tools_sbin_sshd_conf >> "$dir/sshd$n.conf"
      # Only the test of a ufw outside PATH needs this host: where the machine allows no
      # overlay, that test says so and the others run.
      if quorlex_fake_tools_in_sbin_namespace "$dir/sbin" /usr/sbin/sshd -f "$dir/sshd$n.conf" -E "$dir/sshd$n.log"; then
        sbin_host=$address
      else
        echo "sshd-up: sshd $n (ufw in /usr/sbin only) did not start" >&2
      fi
      continue
    fi
    quorlex_fake_tools_sshd_conf >> "$dir/sshd$n.conf"
    [ "$n" = 1 ] && printf 'Match LocalAddress 127.0.0.10\n    SetEnv TMPDIR=%s\n' "$dir/staged-tmp" >> "$dir/sshd$n.conf"
    /usr/sbin/sshd -f "$dir/sshd$n.conf" -E "$dir/sshd$n.log" || { echo "sshd-up: sshd $n did not start" >&2; return 1; }
  done

  # Wait until all listen.
  local i
  for i in $(seq 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/22) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.2/22) 2>/dev/null &&
      (exec 3<>/dev/tcp/127.0.0.4/22) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.6/22) 2>/dev/null &&
      (exec 3<>/dev/tcp/127.0.0.7/22) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.10/22) 2>/dev/null &&
      { [ -z "$sbin_host" ] || (exec 3<>"/dev/tcp/$sbin_host/22") 2>/dev/null; }; then
      break
    fi
    sleep 0.1
  done

  export QUORLEX_TEST_SSHD_DIR="$dir"
  export QUORLEX_TEST_SSH_HOST=127.0.0.1
  export QUORLEX_TEST_SSH_HOST2=127.0.0.2
  export QUORLEX_TEST_SSH_SCRIPTED_HOST=127.0.0.4
  export QUORLEX_TEST_SSH_NO_TTY_HOST=127.0.0.6
  export QUORLEX_TEST_SSH_CRAMPED_HOST=127.0.0.7
  export QUORLEX_TEST_SSH_STAGED_TMP_HOST=127.0.0.10
  export QUORLEX_TEST_SSH_STAGED_TMP="$dir/staged-tmp"  # TMPDIR of every user on 127.0.0.10
  if [ -n "$sbin_host" ]; then export QUORLEX_TEST_SSH_SBIN_HOST="$sbin_host"; else unset QUORLEX_TEST_SSH_SBIN_HOST; fi
  export QUORLEX_TEST_SSH_USER=quorlex-user
  export QUORLEX_TEST_SSH_SUDO_USER=quorlex-sudo
  export QUORLEX_TEST_SSH_SUDOPW_USER=quorlex-sudopw
  export QUORLEX_TEST_SSH_PEER_USER=quorlex-peer
  export QUORLEX_TEST_SSH_SHARED_GROUP=quorlex-share  # quorlex-user's and quorlex-peer's
  export QUORLEX_TEST_SSH_PASSWORD="$password"  # every test user's password
  export QUORLEX_TEST_SSH_KEY_ED25519="$dir/keys/id_ed25519"
  export QUORLEX_TEST_SSH_KEY_ECDSA="$dir/keys/id_ecdsa"
  export QUORLEX_TEST_SSH_KEY_UNAUTHORIZED="$dir/keys/id_unauthorized"
  export QUORLEX_TEST_SSH_KEY_NO_PTY="$dir/keys/id_no-pty"       # authorized with "no-pty"
  export QUORLEX_TEST_SSH_KEY_RESTRICT="$dir/keys/id_restrict"   # authorized with "restrict"
  export QUORLEX_TEST_SSH_HOST_KEYS="$dir/host1"   # *.pub of 127.0.0.1
  export QUORLEX_TEST_SSH_HOST2_KEYS="$dir/host2"
  export QUORLEX_TEST_SSHD_LOG="$dir/sshd1.log"
  export QUORLEX_TEST_SSHD2_LOG="$dir/sshd2.log"
}

quorlex_sshd_up || return 1
