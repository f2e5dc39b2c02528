#!/usr/bin/env bash
# tools/run.sh on a machine without a display: one line naming the display,
# a non-zero exit within seconds, and nothing installed, configured or built.
# The same fixture with DISPLAY or WAYLAND_DISPLAY set goes on to install and
# build, which shows that it would notice.
#
#   run_without_display.sh SOURCE_FOLDER
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of run.sh in a tree of its own, whose installer and build tools
# record that they were called.
fixture() {
  local dir="$work/$1"
  mkdir -p "$dir/tools" "$dir/bin"
  cp "$src/tools/run.sh" "$dir/tools/run.sh"
  printf 'echo deps.sh >> "%s/called"\n' "$dir" > "$dir/tools/deps.sh"
  for tool in apt-get dpkg dpkg-query cmake make c++ g++ nproc; do
    printf '#!/bin/sh\necho %s >> "%s/called"\nexit 1\n' "$tool" "$dir" > "$dir/bin/$tool"
    chmod +x "$dir/bin/$tool"
  done
  echo "$dir"
}

# run NAME ENV... : runs the fixture's run.sh with only these display variables.
run() {
  local name=$1
  shift
  local dir
  dir=$(fixture "$name")
  local start=$SECONDS
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" PATH="$dir/bin:$PATH" timeout 30 bash "$dir/tools/run.sh" > "$dir/out" 2>&1
  echo "$? $((SECONDS - start)) $dir"
}

for case in "unset" "empty"; do
  if [[ $case == unset ]]; then read -r rc secs dir < <(run "$case"); else
    read -r rc secs dir < <(run "$case" DISPLAY= WAYLAND_DISPLAY=); fi
  cases=$((cases + 1))
  out=$(cat "$dir/out")
  [[ $rc -ne 0 && $rc -ne 124 ]] || fail "$case: exit code $rc, expected a failure"
  ((secs <= 5)) || fail "$case: took $secs s"
  [[ $(wc -l < "$dir/out") -eq 1 ]] || fail "$case: expected one line, got: $out"
  [[ $out == *display* && $out == *DISPLAY* && $out == *WAYLAND_DISPLAY* ]] || fail "$case: message does not name the display: $out"
  [[ ! -e "$dir/called" ]] || fail "$case: called $(tr '\n' ' ' < "$dir/called")"
  [[ ! -e "$dir/build" ]] || fail "$case: made build/"
done

for display in "DISPLAY=:99" "WAYLAND_DISPLAY=wayland-9"; do
  cases=$((cases + 1))
  read -r rc secs dir < <(run "${display%%=*}" "$display")
  grep -q deps.sh "$dir/called" 2>/dev/null || fail "$display: run.sh did not go on to install"
  [[ $(cat "$dir/out") != *"no display"* ]] || fail "$display: reported no display"
done

echo "Cases: $cases, with failures: $failures"
((failures == 0))
