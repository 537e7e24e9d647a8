#!/bin/bash
# The plug-in's interactive runs inside GIMP's batch mode, on a virtual X server with real key
# presses (xdotool): the cell-size dialog opens with the last size, its window showing the mosaic
# of that size behind it, the command line's own cells of the picture scaled as the window shows
# them, then the mosaic of 42 once 42 is typed; Enter filters as a script's 42 does, Enter alone
# then keeps 42, Escape leaves the image as it was, and the About box closes on a click. Exits 77
# (skipped) when Xvfb, xdotool, import or vips are missing.
# Usage: xvfb_gimp_test.sh GIMP_CONSOLE PLUGIN PICTURE SHARDALLIZE PREVIEW_EXPECTED
set -u
gimp=$1 plugin=$2 source_picture=$3 program=$4 expected=$5
for tool in Xvfb xdotool import vips; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
xvfb_pid= gimp_pid=
cleanup() {
  [ -n "$gimp_pid" ] && kill "$gimp_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${KEEP_SCRATCH:-}" ] && echo "kept $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/preview_check.sh"
# Larger than the window, so that the window scales it; the command line's mosaics of it.
picture=$scratch/big.png
vips resize "$source_picture" "$picture" 2.5 || exit 1
vips copy "$picture" "$scratch/picture.ppm"
for cell in 10 42; do
  XDG_CONFIG_HOME=$scratch/config "$program" -q -c $cell "$picture" "$scratch/mosaic$cell.ppm" ||
    exit 1
done
find_pane "$scratch/picture.ppm"
start_xvfb "$scratch" || { echo "SKIP: Xvfb did not start"; exit 77; }
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
export GIMP2_DIRECTORY=$scratch/profile
mkdir -p "$GIMP2_DIRECTORY/plug-ins/shardallize" "$GIMP2_DIRECTORY/gradients"
ln -s "$plugin" "$GIMP2_DIRECTORY/plug-ins/shardallize/shardallize"

cat >"$scratch/run.scm" <<SCHEME
(define (path name) (string-append "$scratch/" name))
(define (open) (car (gimp-file-load RUN-NONINTERACTIVE "$picture" "$picture")))
(define (drawable img) (car (gimp-image-get-active-drawable img)))
(define (dump img name)
  (file-raw-save RUN-NONINTERACTIVE img (drawable img) (path name) (path name)))
(define (note name value)
  (let ((f (open-output-file (path name)))) (write value f) (close-output-port f)))
(define (interactive img)
  (catch "cancelled" (begin (plug-in-shardallize RUN-INTERACTIVE img (drawable img) 0) "ok")))
(let ((img (open))) (dump img "source.raw"))
(let ((img (open))) (note "typed.txt" (interactive img)) (dump img "typed.raw"))
(let ((img (open))) (note "enter.txt" (interactive img)) (dump img "enter.raw"))
(let ((img (open))) (note "escape.txt" (interactive img)) (dump img "escape.raw"))
(note "about.txt" (catch "failed" (begin (plug-in-shardallize-about RUN-INTERACTIVE) "ok")))
; Last, so that the dialogs open with the default size and then with the one typed.
(let ((img (open))) (plug-in-shardallize RUN-NONINTERACTIVE img (drawable img) 42)
                    (dump img "script-42.raw"))
SCHEME
"$gimp" -i -d -f -b "(load \"$scratch/run.scm\")" -b '(gimp-quit 0)' >"$scratch/gimp.log" 2>&1 &
gimp_pid=$!

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits for the dialog's window (sets window), or fails when GIMP ends first. The plug-in's
# window is found by its class, the program's name.
await_dialog() {
  await_window $gimp_pid --class '^shardallize$' || { fail "no window for $1"; return 1; }
}
# Waits until the window has gone.
await_close() {
  for _ in $(seq 600); do
    xdotool search --onlyvisible --class '^shardallize$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window did not close after $1"
}

if await_dialog "the typed size"; then
  await_preview "the first mosaic, size 10" 30 "$scratch/mosaic10.ppm" || fail "size 10 not shown"
  xdotool type --delay 50 42
  await_preview "size 42 typed" 20 "$scratch/mosaic42.ppm" || fail "size 42 not shown"
  xdotool key Return
  await_close "typed 42"
fi
await_dialog "Enter alone" && { xdotool key Return; await_close "Enter"; }
await_dialog "Escape" && { xdotool key Escape; await_close "Escape"; }
await_dialog "the About box" && { xdotool mousemove --window "$window" 512 384 click 1;
                                  await_close "a click on the About box"; }

for _ in $(seq 600); do kill -0 $gimp_pid 2>/dev/null || break; sleep 0.1; done
kill -0 $gimp_pid 2>/dev/null && fail "GIMP did not end"
wait $gimp_pid || fail "GIMP ended with status $?"
gimp_pid=

[ "$(cat "$scratch/typed.txt" 2>/dev/null)" = '"ok"' ] || fail "typed 42 and Enter did not filter"
cmp -s "$scratch/typed.raw" "$scratch/script-42.raw" || fail "typed 42 differs from a script's 42"
[ "$(cat "$scratch/enter.txt" 2>/dev/null)" = '"ok"' ] || fail "Enter alone did not filter"
cmp -s "$scratch/enter.raw" "$scratch/script-42.raw" ||
  fail "Enter alone did not keep the last size, 42"
# Script-Fu goes on after a cancelled procedure as after a finished one: only the image tells.
[ -s "$scratch/escape.txt" ] || fail "the script did not go on after Escape"
cmp -s "$scratch/escape.raw" "$scratch/source.raw" || fail "Escape changed the image"
[ "$(cat "$scratch/about.txt" 2>/dev/null)" = '"ok"' ] || fail "the About box did not end well"
cmp -s "$scratch/script-42.raw" "$scratch/source.raw" && fail "the filter changed nothing"

[ $failures -eq 0 ] && { echo "all interactive checks passed"; exit 0; }
cat "$scratch/gimp.log"
exit 1
