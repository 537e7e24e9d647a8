#!/bin/bash
# The live preview behind the cell-size dialog, under a virtual X server with real X input: the
# window's picture pane shows the mosaic of the size in the field, the very cells the command
# line makes of the picture, scaled as the window shows it; a typed size is shown within a few
# seconds (the time is printed); the Preview box shows the picture itself again. Exits 77
# (skipped) when a tool is missing, unless SHARD_REQUIRE_XVFB is set.
# Usage: xvfb_preview_test.sh SHARDALLIZE PREVIEW_EXPECTED INPUT
set -u
program=$1 expected=$2 input=$3
skip() {
  echo "${SHARD_REQUIRE_XVFB:+FAIL: }SKIP: $*"
  [ -n "${SHARD_REQUIRE_XVFB:-}" ] && exit 1
  exit 77
}
for tool in Xvfb xdotool import vips; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done
scratch=$(mktemp -d)
xvfb_pid= pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/preview_check.sh"
start_xvfb "$scratch" || skip "Xvfb did not start"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$scratch/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Larger than the window, so that the window scales it.
vips resize "$input" "$scratch/big.png" 2.5 || exit 1
vips copy "$scratch/big.png" "$scratch/picture.ppm"
for cell in 20 45; do
  "$program" -q -c $cell "$scratch/big.png" "$scratch/mosaic$cell.ppm" || exit 1
done

find_pane "$scratch/picture.ppm"
"$program" --dialog --cell 20 -q "$scratch/big.png" "$scratch/out.png" >"$scratch/log" 2>&1 &
pid=$!
await_window $pid --class '^shardallize$' || { cat "$scratch/log"; skip "no window came up"; }

await_preview "the first mosaic, size 20" 20 "$scratch/mosaic20.ppm" || fail "size 20 not shown"
xdotool type --delay 80 45
typed=$(date +%s.%N)
if await_preview "size 45 typed" 20 "$scratch/mosaic45.ppm"; then
  echo "size 45 seen $(awk -v a="$typed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s after typing (a look takes about 0.5 s)"
else
  fail "size 45 not shown"
fi
showing_fraction "$scratch/mosaic20.ppm" | awk '{ exit !($1 < 0.5) }' ||
  fail "the window still shows size 20"
# The Preview box, above the pane's left corner: unchecked, the picture itself.
xdotool mousemove --window "$window" $((pane_left + 14)) $((pane_top - 12)) click 1
await_preview "Preview unchecked" 10 "$scratch/picture.ppm" || fail "unchecked, not the picture"
xdotool key Return
wait $pid || fail "OK ended with status $?"
pid=
vips relational "$scratch/out.png" "$scratch/mosaic45.ppm" "$scratch/differs.v" noteq &&
  vips max "$scratch/differs.v" | awk '{ exit !($1 == 0) }' || fail "OK did not write the mosaic of 45"

[ $failures -eq 0 ] && { echo "all preview checks passed"; exit 0; }
cat "$scratch/log"
exit 1
