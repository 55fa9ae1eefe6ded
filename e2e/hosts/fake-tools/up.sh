# The fake host tools for the administration panels' tests; sourced by sshd-up.sh.
#
# The test host lacks docker, ufw, systemd and apt's network side, so small fakes stand in for
# docker, ufw, apt, apt-get and systemctl for three panel accounts:
#   quorlex-admin    passwordless sudo, bash
#   quorlex-adminpw  sudo that asks for the password, bash
#   quorlex-dash     login shell /bin/sh, no sudo
# Their PATH (sshd SetEnv in a Match block) is this run's folder of fakes, then /usr/bin:/bin;
# sudo finds the fakes through secure_path in a machine-wide copy, because sudoers is shared
# by runs side by side, and keeps QUORLEX_FAKE_STATE so that each run's fakes keep their own
# state. docker and ufw appear in the run's folder only once the fake apt-get installed them.

quorlex_fake_tools_up() {
  local dir=$1 here machine=/var/lib/quorlex-fake-tools lock_fd user
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  exec {lock_fd}>/var/lib/quorlex-test/lock && flock "$lock_fd" || return 1
  mkdir -p "$machine" && cp "$here"/{common.sh,docker,ufw,apt,apt-get,systemctl} "$machine/" || return 1
  chmod 755 "$machine" "$machine"/{docker,ufw,apt,apt-get,systemctl} && chmod 644 "$machine/common.sh" || return 1
  for user in quorlex-admin quorlex-adminpw; do
    id -u "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user" || return 1
  done
  id -u quorlex-dash >/dev/null 2>&1 || useradd -m -s /bin/sh quorlex-dash || return 1
  for user in quorlex-admin quorlex-adminpw quorlex-dash; do
    echo "$user:$(cat /var/lib/quorlex-test/password)" | chpasswd || return 1
  done
  cat > /var/lib/quorlex-test/sudoers-admin.new <<SUDOERS
Defaults:quorlex-admin secure_path="$machine:/usr/sbin:/usr/bin:/sbin:/bin"
Defaults:quorlex-adminpw secure_path="$machine:/usr/sbin:/usr/bin:/sbin:/bin"
Defaults:quorlex-admin env_keep += "QUORLEX_FAKE_STATE"
quorlex-admin ALL=(ALL) NOPASSWD: ALL
quorlex-adminpw ALL=(ALL) ALL
SUDOERS
  # Replaced in one step: runs side by side read these rules while this one writes them.
  chmod 440 /var/lib/quorlex-test/sudoers-admin.new &&
    mv -f /var/lib/quorlex-test/sudoers-admin.new /etc/sudoers.d/quorlex-test-admin || return 1
  flock -u "$lock_fd"
  exec {lock_fd}>&-

  local state="$dir/fake-tools" tool
  mkdir -p "$state/bin" && chmod 777 "$state" "$state/bin" || return 1
  for tool in apt apt-get systemctl; do ln -sf "$machine/$tool" "$state/bin/$tool" || return 1; done
  export QUORLEX_TEST_FAKE_TOOLS="$state"      # argv.log and every fake's state
  export QUORLEX_TEST_FAKE_TOOLS_BIN="$machine" # the fakes themselves
  export QUORLEX_TEST_SSH_ADMIN_USER=quorlex-admin
  export QUORLEX_TEST_SSH_ADMINPW_USER=quorlex-adminpw
  export QUORLEX_TEST_SSH_DASH_USER=quorlex-dash
}

# The Match block for sshd's config; it must stand after every global option.
quorlex_fake_tools_sshd_conf() {
  printf 'Match User quorlex-admin,quorlex-adminpw,quorlex-dash\n'
  printf '    SetEnv PATH=%s:/usr/bin:/bin QUORLEX_FAKE_STATE=%s\n' "$QUORLEX_TEST_FAKE_TOOLS/bin" "$QUORLEX_TEST_FAKE_TOOLS"
}

# A host where ufw is installed but not on the user's PATH, as on Debian, whose PATH for a
# user over SSH names no sbin folder: the admin account there gets Debian's default PATH, and
# its sshd sees the fake ufw in /usr/sbin (sudo still finds the fakes through secure_path).
quorlex_fake_tools_sbin_sshd_conf() {
  printf 'Match User quorlex-admin\n'
  printf '    SetEnv PATH=/usr/local/bin:/usr/bin:/bin:/usr/games QUORLEX_FAKE_STATE=%s\n' "$QUORLEX_TEST_FAKE_TOOLS"
}

# Runs a daemon in a mount namespace of its own, where an overlay adds the fake ufw to
# /usr/sbin. The machine's /usr/sbin is never written (runs side by side and a real ufw stay
# as they are), and the overlay, on a tmpfs at `top` seen only inside, ends with the
# namespace's last process.
quorlex_fake_tools_in_sbin_namespace() {
  local top=$1
  shift
  mkdir -p "$top" || return 1
  # shellcheck disable=SC2016
  unshare --mount --propagation private -- /bin/sh -c '
    top=$1 fakes=$2
    shift 2
    mount -t tmpfs -o mode=755 quorlex-sbin "$top" &&
      mkdir "$top/upper" "$top/work" &&
      ln -s "$fakes/ufw" "$top/upper/ufw" &&
      mount -t overlay quorlex-sbin -o "lowerdir=/usr/sbin,upperdir=$top/upper,workdir=$top/work" /usr/sbin &&
      exec "$@"' sh "$top" "$QUORLEX_TEST_FAKE_TOOLS_BIN" "$@"
}
