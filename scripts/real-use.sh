#!/usr/bin/env bash
# Tries the release build as a person would (keyboard through xdotool, screenshots to be
# looked at) in the session of scripts/real-use-session.sh: loopback only, nothing of the
# user's touched. Not part of CI.
#
#   scripts/real-use.sh [build-release] [output folder]
set -euo pipefail

build=${1:-build-release}
out=${2:-$(mktemp -d -t tarnwick-real-use.XXXXXX)}
source "$(dirname "$0")/real-use-session.sh"
real_use_session "$0" "$build" "$out"

app_start
shot main-list 3

# Pick the saved comparison: its compare asks for the SQL login's password.
read -r wx wy < <(xdotool getwindowgeometry "$window" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}')
xdotool mousemove $((wx + 120)) $((wy + 160)) click 1
shot password 3
type_text "$password"
keys Return
shot comparison 8
# Comparison > Show deploy script.
xdotool mousemove $((wx + 105)) $((wy + 30)) click 1
keys Down Down Return
shot script 4
keys ctrl+End
shot script-end 1
keys Escape
app_kill

echo "screenshots in $out"
