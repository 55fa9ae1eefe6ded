# Shared by the fake host tools: where their state lives and the record of every call.
# Sudo resets the environment but keeps QUORLEX_FAKE_STATE (sudoers env_keep); without it the
# state sits beside the tools.
umask 000
state="${QUORLEX_FAKE_STATE:-$(dirname "$(readlink -f "$0")")/state}"
mkdir -p "$state"
# One argument per line, after a line naming the tool and who ran it, so that a test sees
# what the host's shell made of the command line.
{
  printf -- '--- %s uid=%s\n' "$(basename "$0")" "$(id -u)"
  for a in "$@"; do printf '%s\n' "$a"; done
} >> "$state/argv.log"
