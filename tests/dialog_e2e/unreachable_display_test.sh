#!/bin/bash
# The dialog options with a display that is named but cannot be used: an X display that does not
# exist (`unused`), a Wayland one that does not exist (`wayland`: no socket, or no
# XDG_RUNTIME_DIR to look for it in), and an X server that accepts the connection but never
# answers (`stopped`: an Xvfb held with SIGSTOP; exits 77, skipped, without Xvfb). Each must end at once, or after the few
# seconds the program waits for an answer, with exit 5 and one line naming the display and the
# way out, writing nothing.
# Usage: unreachable_display_test.sh SHARDALLIZE INPUT unused|wayland|stopped
set -u
program=$1 input=$2 kind=$3
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill -CONT "$xvfb_pid" 2>/dev/null && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch/config
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$kind" = unused ]; then
  # A display number with no server: no lock file, no socket in the file system or abstract.
  for n in $(seq 90 299); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
    display=:$n
    break
  done
  [ -n "${display:-}" ] || { echo "FAIL: no unused display number"; exit 1; }
  expected="cannot be reached" patience=5
elif [ "$kind" = wayland ]; then
  variable=WAYLAND_DISPLAY display=shardallize-no-such-wayland patience=5
else
  command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  [ -s "$scratch/display" ] || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
  display=:$(head -1 "$scratch/display")
  kill -STOP $xvfb_pid
  expected="does not answer" patience=20
fi
export ${variable:=DISPLAY}=$display

# Each way is a row: the mode, then XDG_RUNTIME_DIR (only Wayland looks there: `-` leaves it
# unset) and what the line must say.
mkdir "$scratch/runtime"
if [ $variable = DISPLAY ]; then
  ways=("--dialog - $expected" "--about - $expected")
else
  ways=("--dialog $scratch/runtime cannot be reached" "--about $scratch/runtime cannot be reached"
        "--dialog - XDG_RUNTIME_DIR is not set")
fi
for way in "${ways[@]}"; do
  read -r mode runtime expected <<<"$way"
  if [ "$runtime" = - ]; then unset XDG_RUNTIME_DIR; else export XDG_RUNTIME_DIR=$runtime; fi
  args=("$mode" "$input")
  [ "$mode" = --dialog ] && args+=("$scratch/out.png")
  timeout -k 1 $patience "$program" "${args[@]}" >"$scratch/out" 2>"$scratch/err"
  rc=$?
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    fail "$mode with $variable=$display: still running after $patience seconds"
    continue
  fi
  [ $rc -eq 5 ] || fail "$mode with $variable=$display: exit $rc, expected 5"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] ||
    fail "$mode with $variable=$display: not one line: $(cat -A "$scratch/err")"
  grep -qF -- "$display" "$scratch/err" || fail "$mode with $variable=$display: the display is not named"
  grep -q -- "$expected" "$scratch/err" || fail "$mode with $variable=$display: not told that it $expected"
  grep -q -- "--cell" "$scratch/err" || fail "$mode with $variable=$display: no hint of --cell"
  [ -s "$scratch/out" ] && fail "$mode with $variable=$display: printed on stdout"
done
[ -e "$scratch/out.png" ] && fail "output written without a display"
[ -e "$XDG_CONFIG_HOME/shardallize/settings" ] && fail "a cell size was remembered without a dialog"

[ $failures -eq 0 ] && echo "all checks with an unusable display ($kind) passed"
exit $((failures > 0))
