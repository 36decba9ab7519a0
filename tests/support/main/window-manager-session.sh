#!/usr/bin/env bash
# Runs a command on the display of xvfb-run under openbox, a window manager that draws a
# title bar and borders around every window as a user's desktop does, once openbox has
# taken the screen. The command learns it from TARNWICK_WINDOW_MANAGER=openbox; its exit
# code is this script's. openbox gets a configuration folder of its own, so no setting of
# the machine's user changes what the tests see.
#
#   xvfb-run -a -s "-screen 0 1366x768x24" window-manager-session.sh <command> [arguments]
set -uo pipefail

for tool in openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)." >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "No X display: run this under xvfb-run." >&2; exit 1; }

home=$(mktemp -d -t tarnwick-wm.XXXXXX)
XDG_CONFIG_HOME="$home" XDG_CACHE_HOME="$home" openbox --sm-disable >"$home/openbox.log" 2>&1 &
wm=$!
finish() {
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  rm -rf "$home"
}
trap finish EXIT

# openbox names itself on the root window once it manages the screen.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox stopped before it took the screen:" >&2
    cat "$home/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "openbox did not take the screen within 10 s." >&2
  exit 1
fi

export TARNWICK_WINDOW_MANAGER=openbox
"$@"
status=$?
exit "$status"
