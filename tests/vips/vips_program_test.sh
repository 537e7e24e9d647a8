#!/bin/bash
# The operation from libvips's own program, `vips`: listed, its usage, a run that gives the
# command line's pixels, and the errors it exits with.
# vips_program_test.sh SHARDALLIZE SAMPLE   (VIPSHOME names the lib/ that holds the module)
program=$1 sample=$2
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/shard-vips.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

listed=$(vips -l shardallize 2>&1)
[[ $listed == *"(shardallize), make a mosaic of irregular convex cells"* ]] ||
  fail "vips -l shardallize says: $listed"

usage=$(vips shardallize 2>&1)
for line in "shardallize in out [--option-name option-value ...]" \
    "cell         - Size of the cells in pixels, input gint" "min: 3, max: 300" "default: 10" \
    "variant      - Layout of the cells" "min: 0, max: 100000"; do
  [[ $usage == *"$line"* ]] || fail "the usage lacks '$line': $usage"
done

cd "$scratch" || exit 1
vips shardallize "$sample" op.png --cell 20 --variant 3 || fail "vips shardallize failed"
XDG_CONFIG_HOME=$scratch/config "$program" -q -c 20 --variant 3 "$sample" cli.png ||
  fail "the command line failed"
# Equal in every band of every pixel: the least of the comparison is 255.
vips relational op.png cli.png same.v equal && same=$(vips min same.v) ||
  fail "the two pictures cannot be compared"
[[ ${same:-} == 255 || ${same:-} == 255.000000 ]] || fail "vips shardallize's pixels are not the command line's"

for bad in "--cell 2" "--cell 301" "--variant -1" "--variant 100001"; do
  rm -f bad.png
  # shellcheck disable=SC2086
  error=$(vips shardallize "$sample" bad.png $bad 2>&1) && fail "$bad was taken"
  [[ $error == *"shardallize: the "*" must be a whole number from "* ]] ||
    fail "$bad: the error is '$error'"
  [[ -e bad.png ]] && fail "$bad left bad.png"
done

if ((failures > 0)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "all checks passed"
