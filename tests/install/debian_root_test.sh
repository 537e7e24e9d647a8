#!/bin/bash
# The two packages installed with dpkg -i into a fresh Debian root, as on a machine that has never
# seen the build: the program, the libvips operation (from libvips's own module folder, nothing
# set) and the GIMP plug-in in GIMP's batch mode, each run there.
#
# The root is a minimal Debian (debootstrap's minbase, from this machine's own Debian mirror and
# release) with the packages' dependencies, kept in SHARD_DEBIAN_ROOT_CACHE (default
# /var/cache/shardallize-tests), outside the clone: made once, a few minutes, then reused by every
# run through an overlay, so that no run changes it. Needs root.
# debian_root_test.sh BUILD_DIR SOURCE_DIR
build=$1 source=$2
. "$(dirname "$0")/common.sh"
if [[ $(id -u) != 0 ]]; then
  [[ -n ${SHARD_REQUIRE_ROOT:-} ]] && { fail "needs root, in CI"; finish; }
  echo "needs root: skipped"
  exit 77
fi
for tool in cpack dpkg-deb debootstrap unshare chroot; do
  command -v $tool > /dev/null || { echo "no $tool: skipped"; exit 77; }
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; finish; }
arch=$(dpkg --print-architecture)
debs=("$scratch/package/shardallize_1.0_$arch.deb" "$scratch/package/gimp-plugin-shardallize_1.0_$arch.deb")

# What the packages need from Debian, without versions and without each other, and what the
# checks below run: libvips's program and GIMP's batch mode.
needs=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
  sed 's/(.*)//; s/|.*//; s/ //g' | grep -v -e '^shardallize$' -e '^$' | sort -u | tr '\n' ' ')
needs="$needs libvips-tools gimp"
# The machine's own Debian: its release and the first mirror its sources name.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(grep -h -o -m1 -E 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list 2> /dev/null | head -1 | tr -d ' ')
cache=${SHARD_DEBIAN_ROOT_CACHE:-/var/cache/shardallize-tests}
key=$(echo "$release $mirror $needs" | md5sum | cut -c1-12)
base=$cache/$release-minbase-$key

mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9  # another run making the same root at the same time waits for it
if [[ ! -d $base/usr ]]; then
  echo "making the Debian root $base from $mirror ($release), once"
  start=$SECONDS
  rm -rf "$base.new"
  # shellcheck disable=SC2086
  debootstrap --variant=minbase --include="$(echo $needs | tr ' ' ',')" "$release" "$base.new" \
    "${mirror:-http://deb.debian.org/debian}" > "$scratch/debootstrap.log" 2>&1 ||
    { tail -20 "$scratch/debootstrap.log"; fail "debootstrap failed"; finish; }
  rm -rf "$base.new/var/cache/apt/archives/"*.deb
  mv "$base.new" "$base"
  echo "made in $((SECONDS - start)) s"
fi
flock -u 9

# Each run on a layer of its own over the cached root, in a mount namespace of its own: the
# mounts and the layer go when the run ends.
mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root"
mkdir -p "$scratch/upper/tmp/run"
cp "${debs[@]}" "$source/samples/coffee.png" "$scratch/upper/tmp/run/"
cat > "$scratch/upper/tmp/run/checks.sh" << 'CHECKS'
set -u
cd /tmp/run
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
dpkg -i shardallize_*.deb > dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -i shardallize"; }
dpkg -i gimp-plugin-shardallize_*.deb >> dpkg.log 2>&1 ||
  { cat dpkg.log; fail "dpkg -i gimp-plugin-shardallize"; }
export HOME=/tmp/run/home XDG_CONFIG_HOME=/tmp/run/home/.config
mkdir -p "$HOME"
[[ $(shardallize --version) == "shardallize 1.0" ]] || fail "shardallize --version"
shardallize -q -c 20 --variant 2 coffee.png program.png || fail "the program did not filter"
vips shardallize coffee.png vips.png --cell 20 --variant 2 || fail "vips shardallize failed"
same=$(vips relational vips.png program.png same.v equal && vips min same.v)
[[ ${same%%.*} == 255 ]] || fail "the operation's pixels are not the program's"
man -w shardallize > /dev/null 2>&1 || [[ -f /usr/share/man/man1/shardallize.1.gz ]] ||
  fail "no manual page"
gimp-console-2.10 -i -d -f -b '
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "coffee.png" "coffee.png")))
       (drw (car (gimp-image-get-active-drawable img))))
  (plug-in-shardallize-variant RUN-NONINTERACTIVE img drw 20 2)
  (gimp-file-save RUN-NONINTERACTIVE img drw "gimp.png" "gimp.png"))' -b '(gimp-quit 0)' \
  > gimp.log 2>&1 || { cat gimp.log; fail "GIMP's batch mode failed"; }
same=$(vips relational gimp.png program.png same2.v equal && vips min same2.v)
[[ ${same%%.*} == 255 ]] || fail "GIMP's result is not the program's: $(cat gimp.log)"
exit $((failures > 0))
CHECKS
unshare --mount --fork bash -c '
  base=$1 scratch=$2
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$scratch/root" || exit 90
  mount -t proc proc "$scratch/root/proc" && mount --rbind /dev "$scratch/root/dev" || exit 90
  chroot "$scratch/root" /bin/bash /tmp/run/checks.sh' _ "$base" "$scratch"
status=$?
((status == 90)) && fail "the root could not be mounted"
((status != 0 && status != 90)) && fail "the checks in the Debian root failed"
finish
