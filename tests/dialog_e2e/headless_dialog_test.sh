#!/bin/bash
# The dialog options where no window can be opened: without a display they fail with one line
# that points to --cell and write nothing; --screenshot needs no display and saves the screen with
# the dialog as it opens.
# Usage: headless_dialog_test.sh SHARDALLIZE INPUT
set -u
program=$1 input=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Without a display: exit 5, one line naming the way out, no output, nothing remembered.
for mode in --dialog --about; do
  args=("$mode" "$input")
  [ "$mode" = --dialog ] && args+=("$scratch/out.png")
  "$program" "${args[@]}" 2>"$scratch/err"
  rc=$?
  [ $rc -eq 5 ] || fail "$mode without a display: exit $rc, expected 5"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "$mode without a display: not one line: $(cat "$scratch/err")"
  grep -q -- "--cell" "$scratch/err" || fail "$mode without a display: no hint of --cell"
  grep -q "DISPLAY" "$scratch/err" || fail "$mode without a display: the reason is not told"
done
[ -e "$scratch/out.png" ] && fail "output written without a display"
[ -e "$XDG_CONFIG_HOME/shardallize/settings" ] && fail "a cell size was remembered without a dialog"

# Screenshots: the whole screen, exit 0, OUTPUT untouched; the field and the thumb show --cell.
for cell in 57 123; do
  "$program" --dialog --cell $cell --screenshot "$scratch/shot$cell.png" "$input" "$scratch/out.png"
  rc=$?
  [ $rc -eq 0 ] || fail "--screenshot with --cell $cell: exit $rc"
  [ "$(vipsheader -f width "$scratch/shot$cell.png" 2>/dev/null)" = 1024 ] &&
    [ "$(vipsheader -f height "$scratch/shot$cell.png" 2>/dev/null)" = 768 ] ||
    fail "--screenshot with --cell $cell: not a 1024 x 768 picture"
done
[ -e "$scratch/out.png" ] && fail "--screenshot wrote OUTPUT"
[ -e "$XDG_CONFIG_HOME/shardallize/settings" ] && fail "--screenshot remembered a cell size"
# Only the field and the thumb differ between the two: a small part of the screen.
# The share of pixels equal in every plane, from the mean of a mask that is 255 there.
same=$(vips relational "$scratch/shot57.png" "$scratch/shot123.png" "$scratch/equal.v" equal \
         2>/dev/null && vips bandbool "$scratch/equal.v" "$scratch/all.v" and 2>/dev/null &&
       vips avg "$scratch/all.v" 2>/dev/null |
         awk -v total=$((1024 * 768)) '{printf "%d\n", $1 * total / 255 + 0.5}')
total=$((1024 * 768))
if [ -z "$same" ]; then
  fail "screenshots could not be compared"
elif [ "$same" -eq $total ]; then
  fail "the dialog does not show the cell size given with --cell"
elif [ "$same" -lt $((total - 2000)) ]; then
  fail "screenshots with different cell sizes differ in more than the field and the thumb"
fi

"$program" --about --screenshot "$scratch/about.png"
rc=$?
[ $rc -eq 0 ] || fail "--about --screenshot: exit $rc"
[ -s "$scratch/about.png" ] || fail "--about --screenshot wrote no picture"
cmp -s "$scratch/about.png" "$scratch/shot57.png" && fail "the About box looks like the cell-size dialog"

# Misuse is a usage error.
"$program" --screenshot "$scratch/x.png" "$input" "$scratch/out.png" 2>/dev/null
[ $? -eq 2 ] || fail "--screenshot alone is not a usage error"
"$program" --about "$input" "$scratch/out.png" 2>/dev/null
[ $? -eq 2 ] || fail "--about with OUTPUT is not a usage error"
"$program" --about --screenshot "$scratch/bad/dir/x.png" 2>"$scratch/err"
rc=$?
[ $rc -eq 3 ] || fail "an unwritable screenshot: exit $rc, expected 3"

[ $failures -eq 0 ] && echo "all headless dialog checks passed"
exit $((failures > 0))
