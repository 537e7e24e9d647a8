#!/bin/bash
# The cell-size dialog and the About box under a virtual X server, driven by real X input
# (xdotool): a drag of the slider's thumb, a typed value, Escape, Ctrl-C, a click on the About
# box. Each filtering run must give the very file that --cell gives with the value chosen.
# Every wait is for something seen: the window's pixels (ImageMagick's import) against what
# --screenshot shows, the bell on standard error, the process gone; each with a deadline of its own.
# Starts its own Xvfb on a free display; exits 77 (skipped) when Xvfb, xdotool or import are missing,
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
for tool in Xvfb xdotool import; do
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
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 75; }
export DISPLAY=:$(head -1 "$scratch/display")
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME=$scratch/config

failures=0 setup_failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
settings() { sed -n 's/^cellsize=//p' "$XDG_CONFIG_HOME/shardallize/settings" 2>/dev/null; }

# Generous: the machine may be busy with other tests. What is waited for comes in milliseconds.
deadline=15

# Runs "$@" every 50 ms until it succeeds or the program ends: false after $deadline seconds or
# once the program is gone, with the reason in one line.
wait_for() {
  local what=$1
  shift
  local until=$((SECONDS + deadline))
  until "$@"; do
    if ! kill -0 $pid 2>/dev/null; then
      fail "$what: the program ended first"
      return 1
    fi
    if [ $SECONDS -ge $until ]; then
      fail "$what: not within $deadline s"
      return 1
    fi
    sleep 0.05
  done
}

# Ends a run whose check went wrong, so the next one starts on a clean screen.
give_up() {
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
}

# The screen as the program shows it with these dialog options, from --screenshot (made once).
screen_of() {
  local file="$scratch/screen$(printf '%s' "$*" | tr -c 'a-zA-Z0-9' _).png"
  [ -s "$file" ] ||
    XDG_CONFIG_HOME=$scratch/reference "$program" "$@" --screenshot "$file" "$input" ||
    echo "FAIL: no screenshot with $*" >&2
  echo "$file"
}

# Whether the window now shows the picture $1, or its rectangle X Y W H when they follow.
showing() {
  local picture=$1 area=${2:-0}_${3:-0}_${4:-$width}_${5:-$height}
  local x=${2:-0} y=${3:-0} w=${4:-$width} h=${5:-$height}
  # png24: ImageMagick would write an area of greys as one plane
  import -window "$window" -crop "${w}x$h+$x+$y" +repage "png24:$scratch/now.png" 2>/dev/null || return 1
  [ -s "$picture.$area.png" ] || vips crop "$picture" "$picture.$area.png" $x $y $w $h || return 1
  same_pixels "$scratch/now.png" "$picture.$area.png"
}

# Starts the program in the background with "$@" and waits for its window to show the picture $1
# (the dialog paints once its loop waits for input): sets pid and window.
start() {
  local opened=$1
  shift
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
  [ -n "$window" ] || {
    fail "no window for: $*"
    setup_failures=$((setup_failures + 1))
    cat "$scratch/stderr"
    give_up
    return 1
  }
  xdotool windowfocus --sync "$window" 2>/dev/null
  wait_for "$* painted" showing "$opened" || { give_up; return 1; }
}

# The cell size a dialog opens with: the one remembered, or the program's own.
remembered() {
  local value
  value=$(settings)
  echo "${value:-10}"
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

# The X server hands the program the pointer's moves and the buttons in the order they were made,
# so a move needs no wait before the click it places.
at() { xdotool mousemove --window "$window" "$1" "$2"; }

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

# The value of the pixel the thumb is on, rounded as the slider rounds it.
travel=$((travel_hi - travel_lo))
thumb_value() { echo $((3 + (($1 - travel_lo) * 297 + travel / 2) / travel)); }

# 1. A drag of the thumb, then Enter. After every move the screen is the dialog as it opens with
# the thumb's value: the field follows the thumb at once, not only after the release.
dragged() {
  start "$(screen_of --dialog --cell "$(remembered)")" --dialog --no-preview -q "$input" "$scratch/dragged.png" ||
    return
  local geometry
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "${width}x$height" ] || fail "the window is $geometry, not ${width}x$height"
  local target=$((travel_lo + (travel_hi - travel_lo) * 2 / 3)) x
  local expected
  expected=$(thumb_value $target)
  at $((travel_lo + 3)) $slider_y
  xdotool mousedown 1  # the press shows nothing; the first move shows that it arrived
  for x in $(seq $((travel_lo + 10)) 15 $((target - 1))) $target; do
    at "$x" $slider_y
    wait_for "the thumb dragged to $x: the dialog showing $(thumb_value "$x")" \
      showing "$(screen_of --dialog --cell "$(thumb_value "$x")")" || { give_up; return; }
  done
  sleep 0.3  # held still on purpose: the hold notifications must not reach the field
  showing "$(screen_of --dialog --cell "$expected")" ||
    fail "held still after the drag, the screen was no longer the dialog showing $expected"
  # The release shows nothing either, and reaches the program before the key.
  xdotool mouseup 1
  xdotool key Return
  finish
  [ $rc -eq 0 ] || { fail "drag and Enter: exit $rc"; cat "$scratch/stderr"; }
  local value
  value=$(settings)
  if [ -z "$value" ]; then
    fail "drag and Enter: no cell size remembered"
  elif [ "$value" != "$expected" ]; then
    fail "drag and Enter: cell size $value, the thumb was left at $expected"
  else
    same_as_cell "$value" "$scratch/dragged.png"
  fi
}
dragged

# 2. A value typed into the field (its text is selected when the dialog opens), then OK. The
# slider follows the field: once it shows 42, both keys have arrived.
typed() {
  start "$(screen_of --dialog --cell "$(remembered)")" --dialog --no-preview -q "$input" "$scratch/typed.png" ||
    return
  xdotool type --delay 50 42
  wait_for "typed 42: the slider at 42" showing "$(screen_of --dialog --cell 42)" \
    "${left[101]}" "${top[101]}" $((right[101] - left[101])) $((bottom[101] - top[101])) ||
    { give_up; return; }
  at $(((left[1] + right[1]) / 2)) $(((top[1] + bottom[1]) / 2))
  xdotool click 1
  finish
  [ $rc -eq 0 ] || { fail "typed 42 and OK: exit $rc"; cat "$scratch/stderr"; }
  [ "$(settings)" = 42 ] || fail "typed 42 and OK: cell size $(settings) remembered"
  same_as_cell 42 "$scratch/typed.png"
}
typed

bell() { grep -q $'\a' "$scratch/stderr"; }

# 3. Escape cancels: exit 1, nothing written, nothing remembered. Before it, a letter typed into
# the field is refused with a beep: the terminal's bell where there is no sound device.
before=$(settings)
escaped() {
  SDL_AUDIODRIVER=no-such-driver start "$(screen_of --dialog --cell 57)" \
    --dialog --no-preview --cell 57 -q "$input" "$scratch/escaped.png" || return
  xdotool type x
  wait_for "a refused letter: the bell without a sound device" bell || { give_up; return; }
  xdotool key Escape
  finish
  [ $rc -eq 1 ] || fail "Escape: exit $rc, expected 1"
  [ -e "$scratch/escaped.png" ] && fail "Escape: output written"
  [ "$(settings)" = "$before" ] || fail "Escape: the remembered cell size changed"
}
escaped

# 3b. The same with a sound library that finds no device (ALSA with a configuration that names
# none, as on a machine without a sound card), and Alt+F4 in place of Escape: the bell, and not
# a word from the library; Alt+F4 cancels as Escape does, even with no window manager to turn it
# into a close request.
: >"$scratch/no-sound.conf"
alt_f4() {
  SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=$scratch/no-sound.conf \
    start "$(screen_of --dialog --cell 57)" --dialog --no-preview --cell 57 -q "$input" "$scratch/alt-f4.png" ||
    return
  xdotool type x
  wait_for "a refused letter, no sound device: the bell" bell || { give_up; return; }
  xdotool key alt+F4
  finish
  local others
  others=$(tr -d '\a' <"$scratch/stderr" | grep -v '^shardallize: ')
  [ -z "$others" ] || fail "a refused letter, no sound device: the sound library spoke: $others"
  [ $rc -eq 1 ] || fail "Alt+F4: exit $rc, expected 1"
  [ -e "$scratch/alt-f4.png" ] && fail "Alt+F4: output written"
  [ "$(settings)" = "$before" ] || fail "Alt+F4: the remembered cell size changed"
}
alt_f4

# 4. Ctrl-C while the dialog waits: the dialog goes, exit 130, nothing written.
interrupted() {
  start "$(screen_of --dialog --cell "$(remembered)")" --dialog --no-preview -q "$input" \
    "$scratch/interrupted.png" || return
  kill -INT $pid
  finish
  [ $rc -eq 130 ] || fail "Ctrl-C in the dialog: exit $rc, expected 130"
  [ -e "$scratch/interrupted.png" ] && fail "Ctrl-C in the dialog: output written"
}
interrupted

# 5. Closing the window cancels the dialog, as Cancel does.
closed() {
  start "$(screen_of --dialog --cell "$(remembered)")" --dialog --no-preview -q "$input" "$scratch/closed.png" ||
    return
  "$close_window" "$window" || fail "the window could not be asked to close"
  finish
  [ $rc -eq 1 ] || fail "window closed in the dialog: exit $rc, expected 1"
  [ -e "$scratch/closed.png" ] && fail "window closed in the dialog: output written"
}
if [ -z "$close_window" ]; then
  echo "note: no close_window helper (Xlib), closing the window is not checked"
else
  closed
fi

# 6. The About box closes on a click, on Enter, with Alt+F4 and with its window.
about_closed_by() {
  start "$(screen_of --about)" --about "$input" || return
  if [ "$1" = click ]; then
    at $((width / 2)) $((height / 2))
    xdotool click 1
  elif [ "$1" = close ]; then
    "$close_window" "$window"
  else
    xdotool key "$1"
  fi
  finish
  [ $rc -eq 0 ] || fail "About box closed by $1: exit $rc"
}
for how in click Return alt+F4 close; do
  [ $how = close ] && [ -z "$close_window" ] && continue
  about_closed_by $how
done

[ $failures -eq 0 ] && echo "all dialog checks under Xvfb passed"
# Only when nothing but setting up failed is another pass worth it.
[ $setup_failures -gt 0 ] && [ $failures -eq $setup_failures ] && exit 75
exit $((failures > 0))
