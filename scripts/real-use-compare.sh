#!/usr/bin/env bash
# Tries the comparison's windows as a person would, in the session of real-use-session.sh
# (private bus and keyring, Xvfb, the sample server with its generated 50,000-object pair,
# a temporary home): picking databases by name, the comparison settings, the comparison
# view and the deploy window from the keyboard, and the large pair with a watch on the UI
# thread (tests/tools/UiGapsMain.cpp) whose longest gaps are listed per action at the end.
# Screenshots land in the output folder, to be looked at. Not part of CI.
#
#   scripts/real-use-compare.sh [build-release] [output folder] [parts: pick settings keys large]
set -euo pipefail

build=${1:-build-release}
out=${2:-$(mktemp -d -t tarnwick-real-use-compare.XXXXXX)}
parts=${3:-pick settings keys large}
export REAL_USE_SERVER_ARGS=--large
source "$(dirname "$0")/real-use-session.sh"
real_use_session "$0" "$build" "$out" "$parts"
[ -x "$build/tests/tarnwick_ui_gaps" ] || { echo "$build/tests/tarnwick_ui_gaps is missing: build it first." >&2; exit 1; }

# Window-relative clicks: the main window is 1280x800, centred on the 1600x1000 screen.
click_at() {
  local wx wy
  read -r wx wy < <(window_corner "$1")
  xdotool mousemove $((wx + $2)) $((wy + $3)) click "${4:-1}"
}
# The saved comparisons, newest first: the large pair (0), then the sample pair (1).
open_entry() {
  click_at "$window" 120 $((130 + 42 * $1))
  wait_window "SQL login password" 20 >/dev/null
  sleep 1
  type_text "$password"
  keys Return
}

actions="$out/actions.log"
gaps="$out/ui-gaps.log"
mark() { echo "$(date +%s%3N) $1" >> "$actions"; }

# In the pick window: SQL Server by name, the server, SQL login, the login and password,
# each box typed over; a screenshot named $1 once by name shows.
sign_in_by_name() {
  click_at "$pick" 130 64
  [ -n "${1:-}" ] && shot "$1" 1
  click_at "$pick" 320 95
  keys ctrl+a
  type_text "$address"
  click_at "$pick" 300 124
  click_at "$pick" 160 153
  keys ctrl+a
  type_text sample
  keys Tab ctrl+a
  type_text "$password"
}

pick_part() {
  app_start
  # A click gives the window the keyboard (Xvfb has no window manager to do it).
  click_at "$window" 800 600
  # A new comparison: the settings window, then the source's Change... button.
  keys ctrl+n
  settings=$(wait_window "New comparison" 10)
  shot pick-01-settings-new 1
  click_at "$settings" 328 96
  pick=$(wait_window "Source: the database whose structure you want" 10)
  shot pick-02-source-azure 1
  # Azure without a sign-in: the listing says what is missing.
  click_at "$pick" 320 118
  shot pick-03-azure-not-signed-in 2
  # By name, SQL login, without trusting the certificate: the certificate hint.
  sign_in_by_name pick-04-by-name
  shot pick-05-sql-login 1
  click_at "$pick" 320 290
  shot pick-06-untrusted 4
  # Trusting it: the databases are listed.
  click_at "$pick" 26 217
  click_at "$pick" 320 302
  shot pick-07-listed 3
  # A mistyped database: "Use it anyway?" No, then Yes.
  click_at "$pick" 320 540
  type_text SalesDevv
  keys Tab space
  sleep 2
  question=$(newest_window)
  shot pick-08-use-anyway 1
  click_at "$question" 30 30
  keys Escape
  shot pick-09-answered-no 2
  # "Use this database", below the error line now.
  click_at "$pick" 463 600
  sleep 2
  question=$(newest_window)
  shot pick-10-use-anyway-again 0.5
  # "No" is the question's default, so Enter would say No: Shift+Tab to "Yes" and Space.
  click_at "$question" 30 30
  keys shift+Tab space
  shot pick-11-answered-yes 3
  # The target: Sales from the list.
  click_at "$settings" 787 96
  pick=$(wait_window "Target: the database to bring in line with SalesDevv" 10)
  shot pick-11b-target 1
  # It starts from the source's server and sign-in: each box is typed over.
  sign_in_by_name
  # Trust comes ticked from the source; List databases.
  click_at "$pick" 320 302
  sleep 3
  # Sorted: Large, LargeDev, Sales, SalesDev; the third row, then Tab to the button.
  click_at "$pick" 100 $((302 + 24 + 3 * 20))
  shot pick-11-target-listed 1
  keys Tab Tab space
  shot pick-12-settings-both 4
  # Swap, then make the target the same database as the source: the error.
  click_at "$settings" 429 96
  shot pick-13-swapped 3
  click_at "$settings" 429 69
  shot pick-14-same-database 3
  # Swapped back; untick the first object, filter, the options, then save and compare.
  click_at "$settings" 429 96
  sleep 3
  click_at "$settings" 38 197
  click_at "$settings" 729 161
  type_text Cust
  shot pick-15-unticked-filtered 1
  click_at "$settings" 286 646
  sleep 2
  options=$(newest_window)
  shot pick-16-options 1
  click_at "$options" 30 30
  keys Escape
  click_at "$settings" 681 646
  shot pick-17-saved-and-compared 6
  app_kill
}

# Editing the sample pair: a double-click on the source card opens its settings with the
# objects listed; one object unticked, then "Save and compare" ends in a compare.
settings_part() {
  app_start
  open_entry 1
  shot settings-00-compared 8
  click_at "$window" 531 107
  click_at "$window" 531 107
  settings=$(wait_window "Edit SalesDev to Sales" 10)
  shot settings-01-edit 4
  click_at "$settings" 38 197
  shot settings-02-unticked 1
  click_at "$settings" 681 646
  shot settings-03-saved-and-compared 6
  app_kill
}

newest_window() { xdotool search --onlyvisible --name ".+" 2>/dev/null | tail -1; }

keys_deploy() {
  # The deploy window (Shift+Tab from the filter reaches Deploy...): Enter cancels.
  click_at "$window" 531 220
  keys shift+Tab space
  sleep 2
  deploy=$(newest_window)
  shot keys-07-deploy 0.5
  click_at "$deploy" 200 30
  keys Return
  shot keys-08-enter-cancelled 1
  # Again; a kept copy with a blank folder: Tab to Deploy and Space shows the error.
  click_at "$window" 531 220
  keys shift+Tab space
  sleep 2
  deploy=$(newest_window)
  click_at "$deploy" 200 30
  # Backup, compare again, keep a copy: Space ticks it; the name, the folder blanked,
  # Browse, then Deploy.
  keys Tab Tab Tab space Tab Tab ctrl+a BackSpace Tab Tab
  shot keys-09-deploy-focused 0.5
  xdotool getwindowgeometry "$deploy" | sed -n 's/ *Geometry: /deploy window before: /p'
  keys space
  shot keys-10-deploy-error 1
  xdotool getwindowgeometry "$deploy" | sed -n 's/ *Geometry: /deploy window after: /p'
}

keys_part() {
  app_start
  open_entry 1
  shot keys-00-compared 8
  if [ -n "${REAL_USE_DEPLOY_ONLY:-}" ]; then keys_deploy; app_kill; return; fi
  # A click on the summary line gives the window the keyboard; from there on, keys only:
  # from the list, "+", Compare, Options, Show deploy script, Deploy, filter.
  click_at "$window" 700 151
  keys Tab Tab Tab Tab Tab Tab
  type_text r
  shot keys-01-filter-r 1
  # Into the list: Down through several kinds, across their headings.
  keys Tab
  for i in 1 2 3 4 5 6; do keys Down; shot "keys-02-down-$i" 0.3; done
  keys space
  shot keys-03-row-ticked 0.5
  keys shift+space
  shot keys-04-group-ticked 0.5
  keys shift+space
  shot keys-05-group-cleared 0.5
  # The panes of the selected object, each scrolled.
  keys Tab Next Next
  keys Tab Next Next
  shot keys-06-panes-scrolled 0.5
  keys_deploy
  app_kill
}

large_part() {
  : > "$gaps"
  : > "$actions"
  mark start
  # With REAL_USE_PERF set, perf samples the run (to find what the UI thread was doing),
  # with REAL_USE_PERF_ARGS as its options (e.g. --call-graph dwarf -e sched:sched_switch).
  # Perf's own clock is CLOCK_MONOTONIC, so its samples line up with the gaps' third column.
  TARNWICK_UI_GAPS="$gaps" TARNWICK_UI_GAPS_OVER=20 \
    ${REAL_USE_PERF:+perf record -k CLOCK_MONOTONIC ${REAL_USE_PERF_ARGS:--F 999 -g} -o "$out/perf.data" --} \
    "$build/tests/tarnwick_ui_gaps" &
  app_pid=$!
  extra_pid "$app_pid"
  window=$(wait_window "Tarnwick Quillfen" 30)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  shot large-00-main 2
  mark open-and-compare
  open_entry 0
  # The compare is done when the summary line names the objects that are the same.
  sleep 40
  shot large-01-compared 20
  mark filter-letter-by-letter
  click_at "$window" 530 220
  xdotool type --delay 250 -- "P0006"
  shot large-02-filtered 1
  mark tick-all-through-a-group
  click_at "$window" 328 258
  shot large-03-group-cleared 1
  click_at "$window" 328 258
  shot large-03-group-ticked 1
  mark clear-filter
  click_at "$window" 530 220
  keys ctrl+a BackSpace
  sleep 2
  mark scroll-to-the-end
  click_at "$window" 600 300
  keys Next Next Next Next Next End
  shot large-04-end 1
  mark long-script
  click_at "$window" 530 220
  keys ctrl+a
  xdotool type --delay 120 -- "P000666"
  sleep 1
  click_at "$window" 500 290
  shot large-05-long-script 2
  mark scroll-long-script
  click_at "$window" 900 450
  keys Next Next Next Next ctrl+End
  click_at "$window" 1150 450
  keys Next Next Next Next ctrl+End
  shot large-06-long-script-end 1
  mark second-long-script
  click_at "$window" 530 220
  keys ctrl+a
  xdotool type --delay 120 -- "P001999"
  sleep 1
  click_at "$window" 500 290
  shot large-07-second-long-script 2
  # Show deploy script with every difference ticked (the filter cleared first): the time
  # from the menu item to the script window, and the UI thread's gaps meanwhile.
  click_at "$window" 530 220
  keys ctrl+a BackSpace
  sleep 2
  mark show-deploy-script
  keys alt+c Down Return
  local asked shown script_window
  asked=$(date +%s%3N)
  for _ in $(seq 600); do
    script_window=$(xdotool search --onlyvisible --name "^Deploy script for " 2>/dev/null | tail -1 || true)
    [ -n "$script_window" ] && break
    sleep 0.02
  done
  shown=$(date +%s%3N)
  [ -n "$script_window" ] || { echo "FAILED show-deploy-script: no script window within 12 s" >&2; exit 1; }
  echo "show-deploy-script: the window after $((shown - asked)) ms" | tee -a "$out/show-deploy-script.log"
  shot large-075-deploy-script 2
  keys Escape
  sleep 2
  # Comparing the large pair again, then switching to the other comparison: the old
  # pair, its rows and its result are freed off the UI thread, so neither holds it up.
  mark compare-again
  click_at "$window" 500 290
  keys F5
  shot large-08-compared-again 45
  mark switch-away
  click_at "$window" 120 172
  shot large-09-switched-away 10
  mark end
  app_kill
  # The longest gaps (in ms) whose end fell within each action; the checked actions
  # fail the run when the UI thread waited longer than 100 ms.
  python3 - "$actions" "$gaps" <<'PY'
import sys
checked = {"show-deploy-script", "compare-again", "switch-away"}
marks = [(int(t), name.strip()) for t, name in (line.split(maxsplit=1) for line in open(sys.argv[1]))]
gaps = [tuple(map(int, line.split()[:2])) for line in open(sys.argv[2]) if line.strip()]
failed = []
for (start, name), (end, _) in zip(marks, marks[1:]):
    inside = sorted((g for t, g in gaps if start <= t < end), reverse=True)
    print(f"{name:28} longest gaps (ms): {inside[:5] if inside else 'none over the threshold'}")
    if name in checked and inside and inside[0] > 100:
        failed.append(f"{name}: the UI thread waited {inside[0]} ms")
for line in failed:
    print(f"FAILED {line}", file=sys.stderr)
sys.exit(1 if failed else 0)
PY
}

for part in $parts; do "${part}_part"; done
echo "screenshots in $out"
