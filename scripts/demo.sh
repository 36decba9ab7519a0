#!/usr/bin/env bash
# make demo: the application against the sample server, with a data folder of its own
# that holds one saved comparison of the two sample databases. Nothing here changes the
# application; the sample server is a test tool that stops when this script ends.
set -euo pipefail

build=${1:-build-release}
app="$build/TarnwickQuillfen"
server="$build/tests/tarnwick_sample_server"
for program in "$app" "$server"; do
  if [ ! -x "$program" ]; then
    echo "$program is missing: run make demo, which builds it." >&2
    exit 1
  fi
done

work=$(mktemp -d -t tarnwick-demo.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh password for this run only; the login lives as long as the sample server.
password=$(openssl rand -base64 18)
mkdir -p "$work/data/Tarnwick"
mkfifo "$work/ready"
TARNWICK_SAMPLE_PASSWORD="$password" "$server" --data-folder "$work/data/Tarnwick" > "$work/ready" &
server_pid=$!
read -r address < "$work/ready"

cat <<NOTE
The sample server listens on $address with the databases SalesDev (source) and Sales (target).
When the application asks, sign in as "sample" with the password:

    $password

NOTE
XDG_DATA_HOME="$work/data" "$app"
