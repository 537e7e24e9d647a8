# Shared by the tests of the live preview: sourced, not run. Needs $expected (the
# preview_expected program), $scratch and $window (see xvfb.sh).
#
# find_pane PICTURE.ppm: where a host window showing the picture has its pane; sets pane_left,
# pane_top, pane_width and pane_height.
find_pane() {
  read -r pane_left pane_top pane_width pane_height \
    <<<"$("$expected" 1024 768 "$1" "$scratch/expected.png")"
}

# showing_fraction PICTURE.ppm: the share of the window's picture pane (0 to 1) that shows the
# picture as the host window scales it.
showing_fraction() {
  "$expected" 1024 768 "$1" "$scratch/expected.png" >/dev/null || { echo 0; return 1; }
  # ImageMagick's import grabs the server and may wait for ever for an event from a window that
  # has only just appeared; ended, it lets the server go, and the next look tries again.
  timeout 10 import -window "$window" "png24:$scratch/now.png" 2>/dev/null || { echo 0; return 1; }
  vips crop "$scratch/now.png" "$scratch/now-pane.v" $pane_left $pane_top $pane_width $pane_height &&
    vips crop "$scratch/expected.png" "$scratch/expected-pane.v" $pane_left $pane_top \
      $pane_width $pane_height &&
    vips relational "$scratch/now-pane.v" "$scratch/expected-pane.v" "$scratch/same.v" equal &&
    vips avg "$scratch/same.v" | awk '{ printf "%.4f\n", $1 / 255 }'
}

# await_preview WHAT SECONDS PICTURE.ppm: waits until all of the pane but the dialog over it (at
# least 95%) shows the picture; prints the last share seen when it gives up.
await_preview() {
  local what=$1 deadline=$(($(date +%s) + $2)) share=0
  while [ "$(date +%s)" -le $deadline ]; do
    share=$(showing_fraction "$3")
    awk -v s="$share" 'BEGIN { exit !(s >= 0.95) }' && return 0
    sleep 0.1
  done
  echo "$what: $share of the pane showed it"
  return 1
}
