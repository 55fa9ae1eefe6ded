#!/usr/bin/env bash
# The app as WebDriver starts it in the end-to-end suites: the same binary and arguments,
# run from the suite's own folder (where a crash leaves its core), with the pid and the exit
# status written down, so that a suite can tell a crash from a close.
set -u
run_dir=${QUORLEX_E2E_RUN_DIR:?}
cd "$run_dir" || exit 127
ulimit -c unlimited 2>/dev/null || true
"${QUORLEX_E2E_APP:?}" "$@" &
pid=$!
echo "$pid" >"$run_dir/app.pid"
forward() { kill -s "$1" "$pid" 2>/dev/null; }
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP
# wait returns early when a trapped signal arrives; wait again until the app itself has ended.
while :; do
  wait "$pid"
  status=$?
  kill -0 "$pid" 2>/dev/null || break
done
echo "$status" >>"$run_dir/app.status"
exit "$status"
