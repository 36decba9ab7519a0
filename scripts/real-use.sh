#!/usr/bin/env bash
# Tries the release build as a person would, on loopback only and with nothing of the
# user's touched: a private session bus with an unlocked gnome-keyring, an Xvfb screen,
# the sample server (two sample databases, one SQL login), and the application with a
# temporary home. Keys go in through xdotool; screenshots (import -window root) land in
# the output folder, to be looked at. Not part of CI.
#
#   scripts/real-use.sh [build-release] [output folder]
set -euo pipefail

build=${1:-build-release}
out=${2:-$(mktemp -d -t tarnwick-real-use.XXXXXX)}
for tool in Xvfb xdotool import dbus-run-session gnome-keyring-daemon secret-tool openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool imagemagick dbus-daemon gnome-keyring libsecret-tools openssl)" >&2; exit 1; }
done
for program in "$build/TarnwickQuillfen" "$build/tests/tarnwick_sample_server"; do
  [ -x "$program" ] || { echo "$program is missing: build the release first (make run or make demo)." >&2; exit 1; }
done
mkdir -p "$out"

if [ -z "${TARNWICK_REAL_USE_SESSION:-}" ]; then
  export TARNWICK_REAL_USE_SESSION=1
  exec dbus-run-session -- bash "$0" "$build" "$out"
fi

work=$(mktemp -d -t tarnwick-real-use-home.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A throw-away login keyring, unlocked, in the private home.
printf 'real-use' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gnome-keyring-daemon --start --components=secrets >/dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

password=$(openssl rand -base64 18)
mkfifo "$work/ready"
# The data folder gets one saved comparison of the two sample databases.
TARNWICK_SAMPLE_PASSWORD="$password" "$build/tests/tarnwick_sample_server" --data-folder "$XDG_DATA_HOME/Tarnwick" > "$work/ready" &
pids+=($!)
read -r address < "$work/ready"
echo "sample server: $address"

shot() { sleep "${2:-1}"; import -window root "$out/$1.png"; echo "screenshot: $out/$1.png"; }
keys() { xdotool key --delay 60 "$@"; }

"$build/TarnwickQuillfen" &
app_pid=$!
pids+=("$app_pid")
for _ in $(seq 100); do xdotool search --name "^Tarnwick Quillfen$" >/dev/null 2>&1 && break; sleep 0.1; done
window=$(xdotool search --name "^Tarnwick Quillfen$" | head -1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
shot main-list 3

# Pick the saved comparison: its compare asks for the SQL login's password.
read -r wx wy < <(xdotool getwindowgeometry "$window" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}')
xdotool mousemove $((wx + 120)) $((wy + 160)) click 1
shot password 3
xdotool type --delay 20 "$password"
keys Return
shot comparison 8
# Comparison > Show deploy script.
xdotool mousemove $((wx + 105)) $((wy + 30)) click 1
keys Down Down Return
shot script 4
keys ctrl+End
shot script-end 1
keys Escape
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true

echo "screenshots in $out"
