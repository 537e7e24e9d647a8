#!/bin/bash
# The Debian package as `make package` makes it, unpacked into a fresh root: its name, version
# and dependencies, the layout under /usr with the plug-in in GIMP's own folder, and the program
# run from there.
# package_test.sh BUILD_DIR SOURCE_DIR
build=$1 source=$2
. "$(dirname "$0")/common.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v $tool > /dev/null || { echo "no $tool: skipped"; exit 77; }
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; finish; }
deb=$(ls "$scratch/package/"*.deb)
[[ $(basename "$deb") == shardallize_1.0_$(dpkg --print-architecture).deb ]] ||
  fail "the package is $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Package) == shardallize ]] || fail "the package's name"
[[ $(dpkg-deb -f "$deb" Version) == 1.0 ]] || fail "the package's version"
depends=$(dpkg-deb -f "$deb" Depends)
# From the libraries the programs link, and the font the dialogs read.
for dependency in libvips42 libgimp2.0 libsdl2-2.0-0 libc6 fonts-dejavu-core; do
  [[ $depends == *"$dependency"* ]] || fail "the package does not depend on $dependency: $depends"
done
[[ $depends == *win16* ]] && fail "the package depends on its own library: $depends"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
gimplibdir=$(pkg-config --variable=gimplibdir gimp-2.0 2> /dev/null || echo /usr/lib/gimp/2.0)
check_layout "$root/usr" "$root$gimplibdir/plug-ins" "$build"
check_program "$root/usr/bin/shardallize" "$source"
extra=$(cd "$root" && find . ! -type d | grep -v -e '^./usr/bin/shardallize$' \
  -e '^./usr/lib/shardallize/' -e "^.$gimplibdir/plug-ins/shardallize/" \
  -e '^./usr/share/man/man1/shardallize.1$' -e '^./usr/share/bash-completion/completions/shardallize$')
[[ -z $extra ]] || fail "the package holds more: $extra"
finish
