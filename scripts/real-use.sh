#!/usr/bin/env bash
# Tries the release build as a person would, in the session of scripts/real-use-session.sh
# (loopback only, nothing of the user's touched). Not part of CI.
#
# From an empty list, keyboard only: Ctrl+N, both databases picked by name with the SQL
# login (remembered) and certificate trust, Save and compare; F5; the deploy script to
# its end, Ctrl+A, Ctrl+C; Save as... in Qt's file dialog with a name typed without its
# ending; Deploy... (cancelled); Ctrl+Shift+S and Ctrl+O through the file dialog, the
# opened file's certificate trust confirmed. Then the data folder under umask 002 (0700,
# its files 0600), no core files, and the keyring (an assistant key set in the same run,
# one item holding both; remembered means not asked at the next start, forgotten means
# asked again, with a refused password giving the reason), every window in the light and
# the dark theme, and closing during the compare of the sample server's generated pair of
# about 50,000 objects a side.
# Last, closing during a deploy (the sample server holds each batch of a deploy for a
# while): the title bar's close and File > Exit are both refused with the message, the
# application runs on, the deploy ends, and Exit then closes it.
# Screenshots land in the output folder, to be looked at; the checks that a script can
# make end the run with a message when they fail.
#
#   scripts/real-use.sh [build-release] [output folder]
set -euo pipefail

build=${1:-build-release}
out=${2:-$(mktemp -d -t tarnwick-real-use.XXXXXX)}
# Each deploy batch held 250 ms: the sample pair's deploy of 56 steps lasts over 14 s.
deploy_delay_ms=250
export REAL_USE_EMPTY=1 REAL_USE_SERVER_ARGS="--large --deploy-delay-ms $deploy_delay_ms"
source "$(dirname "$0")/real-use-session.sh"
real_use_session "$0" "$build" "$out"
command -v xclip >/dev/null || { echo "xclip is missing (apt-get install xclip)" >&2; exit 1; }

fail() { echo "FAILED: $*" >&2; exit 1; }
# Keys to the window of this exact title, focused first as a window manager would.
to() { local id; id=$(wait_window "$1") || fail "no window \"$1\""; xdotool windowfocus --sync "$id" 2>/dev/null || true; sleep 0.3; }
crop() { sleep "${3:-0.4}"; import -window root -crop "$2" "$out/$1.png"; echo "screenshot: $out/$1.png"; }
main_title="Tarnwick Quillfen"
secrets() { secret-tool search --all Product Tarnwick 2>/dev/null | sed -n 's/^secret = //p' | base64 -d 2>/dev/null; }

# The pick window, from its first control: SQL Server by name, the server, SQL login
# with the user and password, Remember and Trust ticked, the database typed by name.
# The target's window starts with the source's certificate trust ("kept").
pick() {
  keys Right Tab
  type_text "$address"
  keys Tab Right Right Tab
  type_text sample
  keys Tab
  type_text "$password"
  # Past the eye to Remember.
  keys Tab Tab space Tab
  [ "${2:-}" = kept ] || keys space
  keys Tab Tab Tab
  type_text "$1"
  shot "pick-$1" 0.5
  keys Tab space
}

# A new comparison from the main window, both databases picked by keys, saved and compared.
new_comparison() {
  to "$main_title"; keys ctrl+n
  to "New comparison"; keys space
  to "Source: the database whose structure you want"; pick "$1"
  to "New comparison"; keys Tab space
  to "Target: the database to bring in line with $1"; pick "$2" kept
  to "New comparison"; sleep 3
  keys shift+Tab shift+Tab shift+Tab space
  to "$main_title"
}

# A new start shows the main window alone: no crash window beside it.
start_without_crash_window() {
  app_start
  sleep 3
  local windows
  windows=$(xdotool search --onlyvisible --name "^$main_title\$" 2>/dev/null | wc -l)
  shot "$1" 0.5
  [ "$windows" = 1 ] || fail "a crash window showed at the start after $2"
}

cd "$HOME"
umask 002
app_start
shot light-main-empty 2

# New comparison, keyboard only. The source card's Change... has the focus first.
to "$main_title"; keys ctrl+n
to "New comparison"; shot light-new-comparison 1
keys space
to "Source: the database whose structure you want"
pick SalesDev
# The focus comes back to the source's Change...; the target's is the next one.
to "New comparison"; keys Tab space
to "Target: the database to bring in line with SalesDev"
pick Sales kept
# Likewise the focus is back on the target's Change..., three steps back from Save and compare.
to "New comparison"; sleep 2
keys shift+Tab shift+Tab shift+Tab
crop save-and-compare-focus 700x80+850+740
keys space
to "$main_title"; sleep 5
shot light-main-comparison 1

keys F5; sleep 4
# Comparison > Show deploy script, through the menu bar's keys.
keys alt Right Down Down Return
to "Deploy script for SalesDev to Sales"
keys ctrl+End
shot light-script-end 1
keys ctrl+a ctrl+c
sleep 0.5
copied=$(xclip -o -selection clipboard | wc -l)
# Copy, then Save as...: the file dialog gets a name without its ending.
keys Tab Tab
crop save-as-focus 500x80+900+780
keys space
to "Save the deploy script"; shot light-save-dialog 1
keys ctrl+a; type_text "$HOME/typed-script"; keys Return
sleep 2
[ -f "$HOME/typed-script.sql" ] || fail "the deploy script was not saved as typed-script.sql"
saved=$(wc -l < "$HOME/typed-script.sql")
echo "copied lines: $copied, saved lines: $saved"
[ "$copied" -ge $((saved - 1)) ] || fail "Ctrl+A, Ctrl+C copied $copied lines of $saved"

# Deploy..., looked at and cancelled (Escape).
to "$main_title"; keys alt Right Down Down Down Return
to "Deploy to Sales on $address?"; shot light-deploy 1
keys Escape

# The project file through Qt's file dialog, saved and opened again.
to "$main_title"; keys ctrl+shift+s
to "Save the Quillfen project file"; keys ctrl+a; type_text "$HOME/typed-project"; keys Return
sleep 1.5
[ -f "$HOME/typed-project.schemacompare.json" ] || fail "the project was not saved as typed-project.schemacompare.json"
to "$main_title"; keys ctrl+o
to "Choose a Quillfen project file"; shot light-open-dialog 1
keys ctrl+a; type_text "$HOME/typed-project.schemacompare.json"; keys Return
# The file trusts the sample server's certificate: a file alone does not decide that, the
# person does (No is the default answer).
to "Tarnwick"; shot light-trust-question 1
keys alt+y
sleep 2
shot light-main-opened 1

# The assistant's key, set in its settings window with a made-up value.
to "$main_title"; keys ctrl+shift+a; sleep 1
shot light-assistant 0.5
xdotool mousemove $((wx + ww - 270)) $((wy + 257)) click 1
to "AI Assistant"; keys Tab; type_text "sk-ant-made-up-for-the-real-use-run"; keys Return
sleep 1.5
to "$main_title"; keys ctrl+shift+a
names=$(secrets | python3 -c "import json,sys; print(' '.join(json.load(sys.stdin)))")
items=$(secret-tool search --all Product Tarnwick 2>/dev/null | grep -c '^label = ' || true)
echo "keyring: $items item(s), names: $names"
[ "$items" = 1 ] || fail "the keyring holds $items items of Tarnwick's"
[[ "$names" == *"sql-login|$address|sample"* && "$names" == *"assistant-key:anthropic"* ]] || fail "the keyring item lacks the password or the key"

# Under a group-writable umask the data folder and its files are the user's alone, and the
# process writes no core file that would hold its passwords and tokens.
data="${XDG_DATA_HOME:-$HOME/.local/share}/Tarnwick"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is $(stat -c %a "$data"), not 700"
open_files=$(find "$data" -type f ! -perm 600)
[ -z "$open_files" ] || fail "files others may read: $open_files"
grep -Eq '^Max core file size +0 ' "/proc/$app_pid/limits" || fail "the application may still write core files"

# Remembered: a new start compares without asking. (The list has the keyboard from the
# start, which only makes its first entry current; Space selects it, which compares it.)
app_stop
app_start
to "$main_title"; keys space; sleep 4
[ -z "$(window_named "SQL login password")" ] || fail "the remembered password was asked for"
shot light-main-list 0.5

# Forgotten: asked again; a wrong password is refused and the question comes back with
# the reason.
keys alt Right Down Down Down Down Down Down Return
sleep 1
app_stop
app_start
to "$main_title"; keys space
to "SQL login password" || fail "the forgotten password was not asked for"
shot light-password 0.5
type_text "not-the-password"; keys Return
sleep 3
to "SQL login password"; shot light-password-reason 0.5
type_text "$password"; keys Tab space Return
sleep 4

# Options, settings and about in the light theme, then the settings to dark.
windows_of_the_theme() {
  local theme=$1
  to "$main_title"
  shot "$theme-main-comparison" 1
  keys alt Right Down Down Return
  to "Deploy script for SalesDev to Sales"; shot "$theme-script" 1; keys Escape
  to "$main_title"
  # The comparison view's Options... button, by the mouse.
  xdotool mousemove $((wx + 445)) $((wy + 160)) click 1
  shot "$theme-options" 1.5; keys Escape
  to "$main_title"; keys alt Return Up Up Return
  to "Settings"; shot "$theme-settings" 1; keys Escape
  to "$main_title"; keys alt Left Down Return
  to "About Tarnwick Quillfen"; shot "$theme-about" 1; keys Escape
}
windows_of_the_theme light

to "$main_title"; keys alt Return Up Up Return
to "Settings"; keys alt+h d; shot settings-to-dark 0.5; keys Return
sleep 1.5
windows_of_the_theme dark
# The password window with a reason in dark: forget, compare, a wrong password first.
to "$main_title"; keys alt Right Down Down Down Down Down Down Return; sleep 1
app_stop
app_start
to "$main_title"; keys space
to "SQL login password"; type_text "still-not-the-password"; keys Return; sleep 3
to "SQL login password"; shot dark-password-reason 0.5
keys Escape; sleep 1
# The list, then empty: Delete on the list asks, Return removes.
to "$main_title"; shot dark-main-list 1
keys Delete; sleep 1; shot dark-remove-confirm 0.5; keys alt+y; sleep 1
shot dark-main-empty 1

# Closing during the compare of the generated pair (about 50,000 objects a side) ends the
# application at once, and the next start shows no crash window.
new_comparison LargeDev Large
shot dark-large-comparing 0.2
started=$(date +%s%N)
app_stop
kill -0 "$app_pid" 2>/dev/null && fail "the application was still running 10 s after Exit during the large compare"
echo "closed during the large compare in $(( ($(date +%s%N) - started) / 1000000 )) ms (Exit by keys included)"
start_without_crash_window dark-start-after-large-close "closing during the large compare"

# Closing during a deploy of the sample pair: the deploy window's Deploy (two Tabs back
# from its first control), then the title bar's close and File > Exit while it runs.
new_comparison SalesDev Sales
sleep 5
keys alt Right Down Down Down Return
to "Deploy to Sales on $address?"; keys shift+Tab shift+Tab
shot dark-deploy-focus 0.5
keys space
to "$main_title"; sleep 1.5
window_close "$window"
shot dark-deploy-close-refused 0.5
kill -0 "$app_pid" 2>/dev/null || fail "the application ended when its window was closed during a deploy"
[ -n "$(window_named "$main_title")" ] || fail "the main window went away when it was closed during a deploy"
exit_keys
shot dark-deploy-exit-refused 1
kill -0 "$app_pid" 2>/dev/null || fail "the application ended on Exit during a deploy"
[ -n "$(window_named "$main_title")" ] || fail "the main window went away on Exit during a deploy"
# Both databases are read again first, then 56 steps of at least the delay each.
sleep $((56 * deploy_delay_ms / 1000 + 8))
to "$main_title"; shot dark-after-deploy 0.5
app_stop
kill -0 "$app_pid" 2>/dev/null && fail "the application was still running 10 s after Exit once the deploy had ended"
start_without_crash_window dark-start-after-deploy "the deploy"
app_stop

echo "screenshots in $out"
