# SPDX-License-Identifier: MIT
# Sourced by the package checks: each check is a function `check_<name>` of the script that
# sources this file, run by `run_checks` in a process of its own under a time limit.
#   exit 0   ok
#   exit 77  skipped; the last line of its output says why
#   other    FAILED; its output is shown
# One line per check ("ok NAME", "FAILED NAME", "skipped NAME: why"), then a count line
# "checks: P passed, F failed, S skipped" that scripts/test adds to its totals.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
app_id=dz.kasbelo.store
version=$(sed -n 's/^project(kasbelo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

fail() {
  echo "$*" >&2
  exit 1
}

skip() {
  echo "$*"
  exit 77
}

# The checking script's main: `SCRIPT FILE [CHECK...]` runs the named checks (default: all of
# `limits`, NAME:SECONDS, in order); `SCRIPT --check NAME FILE` runs one, setting `file`.
main() {
  if [ "${1:-}" = --check ]; then
    file=$(realpath "$3")
    "check_$2"
    exit $?
  fi
  [ $# -gt 0 ] || { echo "usage: $0 FILE [CHECK...]" >&2; exit 2; }
  local script=$0 target=$1 selected=() c l
  shift
  for c in "$@"; do
    [[ " ${limits[*]} " == *" $c:"* ]] || { echo "$0: no check $c (${limits[*]%%:*})" >&2; exit 2; }
  done
  for l in "${limits[@]}"; do
    if [ $# -eq 0 ]; then selected+=("$l"); continue; fi
    for c in "$@"; do [ "${l%%:*}" = "$c" ] && selected+=("$l"); done
  done
  run_checks "$script" "$target" -- "${selected[@]}"
}

# run_checks SCRIPT ARGS... -- NAME:SECONDS...
run_checks() {
  local script=$1 passed=0 failed=0 skipped=0 name limit log status
  shift
  local args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  for check in "$@"; do
    name=${check%%:*} limit=${check##*:}
    log=$(mktemp)
    SECONDS=0
    timeout --kill-after=10 "$limit" "$script" --check "$name" "${args[@]}" >"$log" 2>&1
    status=$?
    case $status in
      0) echo "ok       $name (${SECONDS}s)"; passed=$((passed + 1)) ;;
      77) echo "skipped  $name: $(tail -1 "$log")"; skipped=$((skipped + 1)) ;;
      124 | 137) echo "FAILED   $name: no end after ${limit}s"; sed 's/^/    /' "$log"; failed=$((failed + 1)) ;;
      *) echo "FAILED   $name (${SECONDS}s)"; sed 's/^/    /' "$log"; failed=$((failed + 1)) ;;
    esac
    rm -f "$log"
  done
  echo "checks: $passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}

# A private X server with a window manager for the rest of the check: sets DISPLAY. A server
# and window manager that do not come up (seen once on a loaded machine) are tried again.
start_x() {
  local attempt fd_file wm_log
  for attempt in 1 2 3; do
    fd_file=$(mktemp) wm_log=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp >"$fd_file" 2>/dev/null &
    x_server=$!
    for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
    [ -s "$fd_file" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$fd_file")"
    rm -f "$fd_file"
    openbox >/dev/null 2>"$wm_log" &
    window_manager=$!
    # Windows shown before the window manager is up stay unmanaged, and xdotool cannot give
    # them the keyboard.
    for _ in $(seq 150); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        rm -f "$wm_log"
        return 0
      fi
      sleep 0.1
    done
    echo "openbox did not start on $DISPLAY (attempt $attempt): $(tail -3 "$wm_log")"
    rm -f "$wm_log"
    stop_x
    window_manager='' x_server=''
  done
  fail "openbox did not start"
}

stop_x() {
  [ -z "${window_manager:-}" ] || kill "$window_manager" 2>/dev/null
  [ -z "${x_server:-}" ] || kill "$x_server" 2>/dev/null
  wait 2>/dev/null
  true
}
