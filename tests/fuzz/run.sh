#!/bin/sh
# Runs the image fuzzer of build folder $1 for $2 seconds on a corpus seeded from the samples;
# the corpus it grows stays in $1/fuzz-corpus for the next run.
set -eu
build=$1 seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$build/fuzz-corpus
mkdir -p "$corpus"
samples=${SHARD_SAMPLES_DIR:-$here/../../../shared/samples}
i=0
for f in "$samples"/*.png "$samples"/*.jpg "$samples"/*.tif; do
  [ -f "$f" ] || continue
  case $f in *.png) k='\000' ;; *.jpg) k='\001' ;; *) k='\002' ;; esac
  { printf "$k"; head -c 65536 "$f"; } > "$corpus/seed-$i"
  i=$((i + 1))
done
printf '\005P6\n2 2\n255\nabcdefghijkl' > "$corpus/seed-pam"
# Memory used is capped at 2 GB; a single reservation may be larger, because a damaged TIFF strip
# size makes the image library reserve up to 4 GB of address space that it never touches (the
# target leaves out files that would reserve more; the host reports "not enough memory" where
# the reservation fails).
# The decoders' own complaints about damaged input would drown the summary: they go to a log.
log=$build/fuzz.log
if LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0 \
  "$build/bin/shard_image_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -malloc_limit_mb=8192 -max_len=65536 -timeout=20 -artifact_prefix="$build/" "$corpus" \
  >"$log" 2>&1; then
  grep -E '^(#[0-9]+ +DONE|Done )' "$log" || true
else
  status=$?
  tail -n 60 "$log"
  echo "fuzzer failed (exit $status); full log: $log" >&2
  exit "$status"
fi
