#!/bin/bash
# Shardallize in GIMP against GIMP's own Mosaic filter (plug-in-mosaic, square tiles of the same
# size, its other settings at GIMP's defaults) on the same photo, in one GIMP batch session: each
# filter runs REPEATS times on a fresh copy of the picture, the two in turn; the medians and
# their ratio are printed, with the fastest and slowest call of each and the load average at the
# start and the end (the shared machine's load moves the ratio most). Times are whole procedure
# calls as a script or a menu makes them (for Shardallize the plug-in's start and the pixels' way
# to it and back included), taken from the modification times of files the script writes just
# before and after each call.
# Usage: bench/gimp_mosaic_ratio.sh BUILD_DIR [PICTURE [SIZE [REPEATS [WIDTHxHEIGHT]]]]
#   PICTURE: default samples/coffee.png, enlarged to WIDTHxHEIGHT (default 4800x3200, the
#   benchmark's photo size); SIZE: cell and tile size, default 10; REPEATS: default 5.
set -eu
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
picture=$(realpath "${2:-$root/samples/coffee.png}")
size=${3:-10} repeats=${4:-5} geometry=${5:-4800x3200}
width=${geometry%x*} height=${geometry#*x}
gimp=$(command -v gimp-console-2.10) || { echo "gimp-console-2.10 is not installed" >&2; exit 1; }
plugin=$build/gimp/shardallize/shardallize
[ -x "$plugin" ] || { echo "$plugin is not built" >&2; exit 1; }

load_before=$(cut -d' ' -f1 /proc/loadavg)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GIMP2_DIRECTORY=$scratch/profile
mkdir -p "$GIMP2_DIRECTORY/plug-ins/shardallize" "$GIMP2_DIRECTORY/gradients" "$scratch/marks"
ln -s "$plugin" "$GIMP2_DIRECTORY/plug-ins/shardallize/shardallize"

cat >"$scratch/bench.scm" <<SCHEME
(define (mark name)
  (let ((f (open-output-file (string-append "$scratch/marks/" name)))) (close-output-port f)))
(define photo (car (gimp-file-load RUN-NONINTERACTIVE "$picture" "$picture")))
(gimp-context-set-interpolation INTERPOLATION-CUBIC)
(gimp-image-scale photo $width $height)
(gimp-image-flatten photo)
(define (timed name run)
  (let* ((copy (car (gimp-image-duplicate photo)))
         (drawable (car (gimp-image-get-active-drawable copy))))
    (gimp-image-undo-disable copy)
    (mark (string-append name "-start"))
    (run copy drawable)
    (mark (string-append name "-end"))
    (gimp-image-delete copy)))
(let loop ((i 0))
  (if (< i $repeats)
      (begin
        (timed (string-append "shardallize-" (number->string i))
               (lambda (img drw) (plug-in-shardallize RUN-NONINTERACTIVE img drw $size)))
        (timed (string-append "mosaic-" (number->string i))
               (lambda (img drw)
                 (plug-in-mosaic RUN-NONINTERACTIVE img drw $size 4 1 0.65 TRUE 135 0.2 TRUE TRUE
                                 0 0 0)))
        (loop (+ i 1)))))
SCHEME
"$gimp" -i -d -f -b "(load \"$scratch/bench.scm\")" -b '(gimp-quit 0)' >"$scratch/gimp.log" 2>&1 ||
  { cat "$scratch/gimp.log" >&2; exit 1; }

# Milliseconds of each call of one filter, sorted.
times() {
  for ((i = 0; i < repeats; i++)); do
    local start end
    start=$(stat -c %.9Y "$scratch/marks/$1-$i-start") end=$(stat -c %.9Y "$scratch/marks/$1-$i-end")
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }'
  done | sort -g
}
median() { sed -n "$(((repeats + 1) / 2))p"; }
spread() { printf '(%.0f to %.0f)' "$(head -1 <<<"$1")" "$(tail -1 <<<"$1")"; }
ours_all=$(times shardallize) theirs_all=$(times mosaic)
ours=$(median <<<"$ours_all") theirs=$(median <<<"$theirs_all")
printf 'GIMP, %dx%d RGB photo, size %d, median of %d runs each (load average %s, then %s):\n' \
  "$width" "$height" "$size" "$repeats" "$load_before" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  Shardallize (plug-in-shardallize)  %8.0f ms %s\n' "$ours" "$(spread "$ours_all")"
printf '  Mosaic (plug-in-mosaic)            %8.0f ms %s\n' "$theirs" "$(spread "$theirs_all")"
printf '  Shardallize / Mosaic               %8.2f\n' "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
