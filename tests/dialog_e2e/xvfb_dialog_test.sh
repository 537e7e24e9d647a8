#!/bin/bash
# The cell-size dialog and the About box under a virtual X server, driven by real X input
# (xdotool): a drag of the slider's thumb, a typed value, Escape, Ctrl-C, a click on the About
# box. Each filtering run must give the very file that --cell gives with the value chosen.
# Starts its own Xvfb on a free display; exits 77 (skipped) when Xvfb or xdotool are missing,
# unless SHARD_REQUIRE_XVFB is set (CI), where a missing tool is a failure. Exits 75 when
# setting up failed (the server did not start, or a window never came up), 1 when a check failed.
# Usage: xvfb_dialog_test.sh SHARDALLIZE LAYOUT_PROBE MODULE INPUT [CLOSE_WINDOW]
set -u

# Whether two picture files hold the same planes and the same value in every sample.
same_pixels() {
  [ "$(vipsheader -f bands "$1")" = "$(vipsheader -f bands "$2")" ] &&
    vips relational "$1" "$2" "$scratch/differs.v" noteq 2>/dev/null &&
    vips max "$scratch/differs.v" | awk '{ exit !($1 == 0) }'
}
program=$1 probe=$2 module=$3 input=$4 close_window=${5:-}
skip() {
  echo "${SHARD_REQUIRE_XVFB:+FAIL: }SKIP: $*"
  [ -n "${SHARD_REQUIRE_XVFB:-}" ] && exit 1
  exit 77
}
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A free display number, chosen by the server itself.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 75; }
export DISPLAY=:$(head -1 "$scratch/display")
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME=$scratch/config

failures=0 setup_failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
settings() { sed -n 's/^cellsize=//p' "$XDG_CONFIG_HOME/shardallize/settings" 2>/dev/null; }

# Starts the program in the background and waits for its window: sets pid and window.
start() {
  "$program" "$@" >"$scratch/stdout" 2>"$scratch/stderr" &
  pid=$!
  window=
  local seen=
  for _ in $(seq 200); do  # SDL may replace its first window: the same one twice in a row
    window=$(xdotool search --onlyvisible --name '^shardallize$' 2>/dev/null | tail -1)
    [ -n "$window" ] && [ "$window" = "$seen" ] && break
    seen=$window
    window=
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { fail "no window for: $*"; setup_failures=$((setup_failures + 1)); cat "$scratch/stderr"; return 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.5  # the dialog paints once its loop waits for input
}

# Waits for the program to end (at most a minute): sets rc.
finish() {
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    kill $pid
    fail "the program did not end"
  fi
  wait $pid
  rc=$?
}

at() { xdotool mousemove --window "$window" "$1" "$2"; sleep 0.1; }

# The filter with --cell must give the same file: the dialog's value is the one used.
same_as_cell() {
  local value=$1 got=$2
  XDG_CONFIG_HOME=$scratch/reference "$program" -q --cell "$value" "$input" "$scratch/ref.png" ||
    fail "the reference run with --cell $value failed"
  cmp -s "$got" "$scratch/ref.png" || fail "the output differs from --cell $value"
}

# The controls on the window's screen (its size is the screen's).
width=1024 height=768  # the program's screen; the server's is larger, so it is not cut
declare -A left top right bottom
while read -r id l t r b; do
  left[$id]=$l top[$id]=$t right[$id]=$r bottom[$id]=$b
done < <("$probe" "$module" $width $height "$input")
[ -n "${left[101]:-}" ] || { echo "FAIL: the layout probe found no slider"; exit 1; }
slider_y=$(((top[101] + bottom[101]) / 2))
travel_lo=$((left[101] + 7)) travel_hi=$((right[101] - 7))  # the thumb is 14 pixels wide

# 1. A drag of the thumb, then Enter.
start --dialog -q "$input" "$scratch/dragged.png" && {
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "${width}x$height" ] || fail "the window is $geometry, not ${width}x$height"
  target=$((travel_lo + (travel_hi - travel_lo) * 2 / 3))
  at $((travel_lo + 3)) $slider_y
  xdotool mousedown 1
  sleep 0.2
  for x in $(seq $((travel_lo + 10)) 15 $target) $target; do at "$x" $slider_y; done
  sleep 0.3  # held still: the hold notifications must not reach the field
  # What the person sees while the button is still down (ImageMagick's grab, where it exists).
  grabbed=
  command -v import >/dev/null && import -window root "$scratch/grab.png" 2>/dev/null &&
    grabbed=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/+\1+\2/p')
  xdotool mouseup 1
  sleep 0.2
  xdotool key Return
  finish
  [ $rc -eq 0 ] || { fail "drag and Enter: exit $rc"; cat "$scratch/stderr"; }
  value=$(settings)
  # The value of the pixel the thumb was left on, rounded as the slider rounds it.
  travel=$((travel_hi - travel_lo))
  expected=$((3 + ((target - travel_lo) * 297 + travel / 2) / travel))
  if [ -z "$value" ]; then
    fail "drag and Enter: no cell size remembered"
  elif [ "$value" != "$expected" ]; then
    fail "drag and Enter: cell size $value, the thumb was left at $expected"
  else
    same_as_cell "$value" "$scratch/dragged.png"
    # During the drag the screen was the dialog as it opens with that value: the field
    # followed the thumb at once, not only after the release.
    if [ -z "$grabbed" ]; then
      echo "note: no screen grab (ImageMagick's import), the live field is not checked"
    else
      "$program" --dialog --cell "$value" --screenshot "$scratch/opened.png" "$input"
      left=${grabbed#+} left=${left%%+*} top=${grabbed##*+}
      vips crop "$scratch/grab.png" "$scratch/live.png" "$left" "$top" "$width" "$height" &&
        same_pixels "$scratch/live.png" "$scratch/opened.png" ||
        fail "during the drag the screen was not the dialog showing $value"
    fi
  fi
}

# 2. A value typed into the field (its text is selected when the dialog opens), then OK.
start --dialog -q "$input" "$scratch/typed.png" && {
  xdotool type --delay 50 42
  sleep 0.2
  at $(((left[1] + right[1]) / 2)) $(((top[1] + bottom[1]) / 2))
  xdotool click 1
  finish
  [ $rc -eq 0 ] || { fail "typed 42 and OK: exit $rc"; cat "$scratch/stderr"; }
  [ "$(settings)" = 42 ] || fail "typed 42 and OK: cell size $(settings) remembered"
  same_as_cell 42 "$scratch/typed.png"
}

# 3. Escape cancels: exit 1, nothing written, nothing remembered. Before it, a letter typed into
# the field is refused with a beep: the terminal's bell where there is no sound device.
before=$(settings)
SDL_AUDIODRIVER=no-such-driver start --dialog --cell 57 -q "$input" "$scratch/escaped.png" && {
  xdotool type x
  sleep 0.3
  xdotool key Escape
  finish
  grep -q $'\a' "$scratch/stderr" || fail "a refused letter: no bell without a sound device"
  [ $rc -eq 1 ] || fail "Escape: exit $rc, expected 1"
  [ -e "$scratch/escaped.png" ] && fail "Escape: output written"
  [ "$(settings)" = "$before" ] || fail "Escape: the remembered cell size changed"
}

# 3b. The same with a sound library that finds no device (ALSA with a configuration that names
# none, as on a machine without a sound card), and Alt+F4 in place of Escape: the bell, and not
# a word from the library; Alt+F4 cancels as Escape does, even with no window manager to turn it
# into a close request.
: >"$scratch/no-sound.conf"
SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=$scratch/no-sound.conf \
  start --dialog --cell 57 -q "$input" "$scratch/alt-f4.png" && {
  xdotool type x
  sleep 0.3
  xdotool key alt+F4
  finish
  grep -q $'\a' "$scratch/stderr" || fail "a refused letter, no sound device: no bell"
  others=$(tr -d '\a' <"$scratch/stderr" | grep -v '^shardallize: ')
  [ -z "$others" ] || fail "a refused letter, no sound device: the sound library spoke: $others"
  [ $rc -eq 1 ] || fail "Alt+F4: exit $rc, expected 1"
  [ -e "$scratch/alt-f4.png" ] && fail "Alt+F4: output written"
  [ "$(settings)" = "$before" ] || fail "Alt+F4: the remembered cell size changed"
}

# 4. Ctrl-C while the dialog waits: the dialog goes, exit 130, nothing written.
start --dialog -q "$input" "$scratch/interrupted.png" && {
  kill -INT $pid
  finish
  [ $rc -eq 130 ] || fail "Ctrl-C in the dialog: exit $rc, expected 130"
  [ -e "$scratch/interrupted.png" ] && fail "Ctrl-C in the dialog: output written"
}

# 5. Closing the window cancels the dialog, as Cancel does.
if [ -z "$close_window" ]; then
  echo "note: no close_window helper (Xlib), closing the window is not checked"
else
  start --dialog -q "$input" "$scratch/closed.png" && {
    "$close_window" "$window" || fail "the window could not be asked to close"
    finish
    [ $rc -eq 1 ] || fail "window closed in the dialog: exit $rc, expected 1"
    [ -e "$scratch/closed.png" ] && fail "window closed in the dialog: output written"
  }
fi

# 6. The About box closes on a click, on Enter, with Alt+F4 and with its window.
for how in click Return alt+F4 close; do
  [ $how = close ] && [ -z "$close_window" ] && continue
  start --about "$input" && {
    if [ $how = click ]; then
      at $((width / 2)) $((height / 2))
      xdotool click 1
    elif [ $how = close ]; then
      "$close_window" "$window"
    else
      xdotool key $how
    fi
    finish
    [ $rc -eq 0 ] || fail "About box closed by $how: exit $rc"
  }
done

[ $failures -eq 0 ] && echo "all dialog checks under Xvfb passed"
# Only when nothing but setting up failed is another pass worth it.
[ $setup_failures -gt 0 ] && [ $failures -eq $setup_failures ] && exit 75
exit $((failures > 0))
