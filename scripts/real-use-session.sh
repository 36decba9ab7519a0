# Session for trying the release build as a person would, sourced by the real-use scripts
# (scripts/real-use.sh and any run built on it). On loopback only and with nothing of the
# user's touched: a private session bus with an unlocked gnome-keyring, an Xvfb screen, the
# sample server and a temporary home. Not part of CI.
#
# The sourcing script sets `build` (release build folder) and `out` (screenshot folder) and
# calls `real_use_session "$0" "$@"` first (REAL_USE_EMPTY=1: no saved comparison;
# REAL_USE_SERVER_ARGS: more arguments for the sample server; REAL_USE_SCREEN: the screen, 1600x1000x24
# by default; REAL_USE_WINDOW_MANAGER=openbox: windows framed by openbox, as on a desktop): it re-runs that script inside dbus-run-session,
# then prepares the home, the keyring, the screen and the sample server. After that:
#   $password, $address      the sample server's SQL login password and address
#   $work                    a scratch folder removed on exit
#   shot NAME [WAIT]         a screenshot of the whole screen to $out/NAME.png
#   keys KEY...              key presses through xdotool
#   type_text TEXT           typed text through xdotool
#   app_start [ARGS]         starts the application, waits for its main window: $app_pid, $window,
#                            its place and size $wx $wy $ww $wh (its own area, inside any frame)
#   window_corner ID         the top-left corner of a window's own area on the screen: "X Y"
#   exit_keys                File > Exit through the menu bar's keys, without waiting
#   app_stop                 File > Exit by keys, then waits for the process (at most 10 s)
#   app_kill                 ends the application without asking
#   window_close ID          the title bar's close button: WM_DELETE_WINDOW to the window, as a
#                            window manager sends it (xdotool's windowclose destroys the window)
#   window_named TITLE       the id of the newest visible window with this exact title, or nothing
#   wait_window TITLE [SECS] waits for such a window, prints its id (fails after SECS, 10 by default)
#   extra_pid PID            a process of the run to end on exit

real_use_check_tools() {
  local tool
  for tool in Xvfb xdotool xwininfo import dbus-run-session gnome-keyring-daemon secret-tool openssl; do
    command -v "$tool" >/dev/null || {
      echo "$tool is missing (apt-get install xvfb xdotool x11-utils imagemagick dbus-daemon gnome-keyring libsecret-tools openssl)" >&2
      exit 1
    }
  done
  local program
  for program in "$build/TarnwickQuillfen" "$build/tests/tarnwick_sample_server"; do
    [ -x "$program" ] || { echo "$program is missing: build the release first (make run or make demo)." >&2; exit 1; }
  done
}

real_use_pids=()
extra_pid() { real_use_pids+=("$1"); }

real_use_cleanup() {
  local pid
  for pid in "${real_use_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# real_use_session SCRIPT ARGS...: call first, with the sourcing script's path and arguments.
real_use_session() {
  local script=$1
  shift
  real_use_check_tools
  build=$(cd "$build" && pwd)
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  mkdir -p "$out"
  if [ -z "${TARNWICK_REAL_USE_SESSION:-}" ]; then
    export TARNWICK_REAL_USE_SESSION=1
    exec dbus-run-session -- bash "$script" "$@"
  fi

  work=$(mktemp -d -t tarnwick-real-use-home.XXXXXX)
  trap real_use_cleanup EXIT

  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # A throw-away login keyring, unlocked, in the private home.
  printf 'real-use' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gnome-keyring-daemon --start --components=secrets >/dev/null

  # Xvfb picks a display no other server holds and writes its number once it listens: a
  # display guessed here could be another run's, which would then get this run's keys.
  local display=
  Xvfb -displayfd 1 -screen 0 "${REAL_USE_SCREEN:-1600x1000x24}" -nolisten tcp > "$work/display" &
  extra_pid $!
  for _ in $(seq 150); do display=$(cat "$work/display"); [ -n "$display" ] && break; sleep 0.1; done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb
  for _ in $(seq 150); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  if [ "${REAL_USE_WINDOW_MANAGER:-}" = openbox ]; then
    command -v openbox >/dev/null || { echo "openbox is missing (apt-get install openbox)" >&2; exit 1; }
    XDG_CONFIG_HOME="$work/openbox" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    extra_pid $!
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
      echo "openbox did not take the screen within 10 s:" >&2
      cat "$work/openbox.log" >&2
      exit 1
    }
  fi

  password=$(openssl rand -base64 18)
  mkfifo "$work/ready"
  # The data folder gets one saved comparison of the two sample databases, unless the
  # run starts from an empty list (REAL_USE_EMPTY=1).
  local saved=(--data-folder "$XDG_DATA_HOME/Tarnwick")
  [ "${REAL_USE_EMPTY:-0}" = 1 ] && saved=()
  TARNWICK_SAMPLE_PASSWORD="$password" "$build/tests/tarnwick_sample_server" \
    "${saved[@]}" ${REAL_USE_SERVER_ARGS:-} > "$work/ready" &
  extra_pid $!
  read -r address < "$work/ready"
  echo "sample server: $address"
}

shot() { sleep "${2:-1}"; import -window root "$out/$1.png"; echo "screenshot: $out/$1.png"; }
keys() { xdotool key --delay 80 "$@"; }
type_text() { xdotool type --delay 30 -- "$1"; }

window_close() {
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = int(sys.argv[1])
event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
if not x11.XSendEvent(display, event.client.window, 0, 0, ctypes.byref(event)):
    sys.exit("the close message was not sent")
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
}

window_named() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')
  xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | tail -1
}
wait_window() {
  local id i
  for i in $(seq $((${2:-10} * 10))); do
    id=$(window_named "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$1\" after ${2:-10} s" >&2
  return 1
}

# xdotool's getwindowgeometry counts a window manager's frame into the position it gives;
# xwininfo gives the window's own area, where the clicks are aimed.
window_corner() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}

app_start() {
  "$build/TarnwickQuillfen" "$@" &
  app_pid=$!
  extra_pid "$app_pid"
  window=$(wait_window "Tarnwick Quillfen" 20)
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  read -r wx wy < <(window_corner "$window")
  read -r ww wh < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ {split($2, s, "x"); print s[1], s[2]}')
}

exit_keys() { xdotool key --delay 150 alt Return Up Return; }

app_stop() {
  # File > Exit through the menu bar's keys.
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  sleep 0.3
  exit_keys 2>/dev/null || true
  local i
  for i in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$app_pid" 2>/dev/null || true
}

app_kill() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}
