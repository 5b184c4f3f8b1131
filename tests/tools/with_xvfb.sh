#!/usr/bin/env bash
# Runs a command on an X server of its own: with_xvfb.sh [--screen WxHxD] COMMAND [ARGS...].
# Xvfb picks a free display itself and writes its number once it accepts connections (-displayfd),
# so runs started together, or beside other X servers, never race for a display number. The server
# takes only clients holding this run's cookie, listens on no TCP port, and stops with the command;
# the command's exit status is the script's.
set -u

screen="1280x1024x24"
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: with_xvfb.sh [--screen WxHxD] COMMAND [ARGS...]" >&2
  exit 2
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/vorlax-xvfb.XXXXXX") || exit 1
server_pid=""
command_pid=""
cleanup() {
  if [ -n "$command_pid" ]; then
    kill "$command_pid" 2>/dev/null
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server reads every cookie of its file whatever display the entry names; the client's entry
# is added once the display number is known.
export XAUTHORITY="$run_dir/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || exit 1

mkfifo "$run_dir/displayfd" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" 3>"$run_dir/displayfd" \
  >"$run_dir/server.log" 2>&1 &
server_pid=$!

# The read ends when the server writes its number or exits (which closes the pipe).
display=""
exec 4<"$run_dir/displayfd"
read -r -t 30 display <&4
exec 4<&-
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$run_dir/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie" || exit 1
export DISPLAY=":$display"

"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
