#!/usr/bin/env bash
# Runs a command against a throw-away Secret Service, never the user's keyring: a
# private HOME, XDG_RUNTIME_DIR and session bus, removed afterwards.
#
#   keyring-session.sh MODE command [args...]
#
# MODE unlocked:   a gnome-keyring daemon whose login keyring is unlocked with a
#                  random password (fed on stdin, never on a command line).
# MODE no-keyring: a gnome-keyring daemon with no keyring; making one needs a
#                  prompter, which a headless session does not have.
# MODE no-bus:     no session bus at all (the address names a missing socket).
#
# The command sees TARNWICK_KEYRING_TEST=MODE; the keyring tests refuse to run without it.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  mode=$2
  shift 2
  if [ "$mode" = unlocked ]; then
    head -c 32 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  else
    gnome-keyring-daemon --start --components=secrets >/dev/null </dev/null
  fi
  exec "$@"
fi

mode=${1:?"usage: keyring-session.sh unlocked|no-keyring|no-bus command [args...]"}
shift
case "$mode" in
  unlocked | no-keyring | no-bus) ;;
  *) echo "keyring-session.sh: unknown mode $mode" >&2; exit 2 ;;
esac
for tool in dbus-run-session dbus-daemon gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "keyring-session.sh: $tool is missing; install gnome-keyring, libsecret-tools and dbus-daemon (scripts/install-deps.sh does)." >&2
    exit 1
  fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" XDG_DATA_HOME="$root/home/.local/share"
export XDG_CONFIG_HOME="$root/home/.config" XDG_CACHE_HOME="$root/home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export TARNWICK_KEYRING_TEST="$mode"

if [ "$mode" = no-bus ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/run/no-bus"
  "$@"
  exit $?
fi
dbus-run-session -- "$0" --inside "$mode" "$@"
