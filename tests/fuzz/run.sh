#!/bin/sh
# Runs the image fuzzer of build folder $1 for $2 seconds on a corpus seeded from the test samples;
# the corpus it grows stays in $1/fuzz-corpus for the next run.
set -eu
build=$1 seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$build/fuzz-corpus
mkdir -p "$corpus"
samples=$here/../host/samples
i=0
for f in "$samples"/*.png "$samples"/*.jpg "$samples"/*.tif; do
  [ -f "$f" ] || continue
  { printf '\004'; head -c 65536 "$f"; } > "$corpus/seed-$i"
  i=$((i + 1))
done
printf '\005P6\n2 2\n255\nabcdefghijkl' > "$corpus/seed-ppm"
printf '\205P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nabcd' > "$corpus/seed-pam"
# Memory used is capped at 2 GB. The runtime of the sanitizers is a shared library here, since
# the module is one: it cannot come first among the libraries loaded, which it need not.
# The decoders' own complaints about damaged input would drown the summary: they go to a log.
log=$build/fuzz.log
if ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0 \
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
