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
arch=$(dpkg --print-architecture)
program_deb=$scratch/package/shardallize_1.0_$arch.deb
gimp_deb=$scratch/package/gimp-plugin-shardallize_1.0_$arch.deb
made=$(cd "$scratch/package" && ls -- *.deb | tr '\n' ' ')
[[ $made == "gimp-plugin-shardallize_1.0_$arch.deb shardallize_1.0_$arch.deb " ]] ||
  { fail "the packages made are: $made"; finish; }
for deb in "$program_deb" "$gimp_deb"; do
  [[ $(dpkg-deb -f "$deb" Version) == 1.0 ]] || fail "$(basename "$deb"): the version"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer == *"<"*@*">" && $maintainer != *localhost* ]] ||
    fail "$(basename "$deb"): the maintainer is '$maintainer'"
  # Private libraries are not the linker cache's business.
  dpkg-deb -e "$deb" "$scratch/control"
  for script in postinst postrm; do
    [[ -e $scratch/control/$script ]] && grep -q ldconfig "$scratch/control/$script" &&
      fail "$(basename "$deb") calls ldconfig in its $script"
  done
  rm -rf "$scratch/control"
done
# From the libraries the programs link, and the font the dialogs read; no GIMP libraries for the
# command line.
depends=$(dpkg-deb -f "$program_deb" Depends)
for dependency in libvips42 libsdl2-2.0-0 libc6 fonts-dejavu-core; do
  [[ $depends == *"$dependency"* ]] || fail "shardallize does not depend on $dependency: $depends"
done
for dependency in libgimp libgegl libbabl win16; do
  [[ $depends == *"$dependency"* ]] && fail "shardallize depends on $dependency: $depends"
done
depends=$(dpkg-deb -f "$gimp_deb" Depends)
for dependency in "shardallize (= 1.0)" gimp libgimp2.0; do
  [[ $depends == *"$dependency"* ]] ||
    fail "gimp-plugin-shardallize does not depend on $dependency: $depends"
done
if command -v lintian > /dev/null; then
  # Errors and warnings; the informational tags are not lintian's verdict.
  lintian --tag-display-limit 0 "$program_deb" "$gimp_deb" > "$scratch/lintian.log" 2>&1
  grep -E '^[EW]: ' "$scratch/lintian.log" && fail "lintian finds the above"
fi

root=$scratch/root
for deb in "$program_deb" "$gimp_deb"; do
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $(basename "$deb") failed"
done
gimplibdir=$(pkg-config --variable=gimplibdir gimp-2.0 2> /dev/null || echo /usr/lib/gimp/2.0)
check_layout "$root/usr" "$root$gimplibdir/plug-ins" "$build"
check_program "$root/usr/bin/shardallize" "$source"
check_vips_operation "$root/usr" "$root/usr/bin/shardallize"
extra=$(dpkg-deb -c "$program_deb" | awk '$1 !~ /^d/ {print $6}' | grep -v -e '^./usr/bin/shardallize$' \
  -e '^./usr/lib/shardallize/' -e "^./usr/$vips_module$" -e '^./usr/share/doc/shardallize/' \
  -e '^./usr/share/man/man1/shardallize.1.gz$' -e '^./usr/share/bash-completion/completions/shardallize$')
[[ -z $extra ]] || fail "shardallize holds more: $extra"
extra=$(dpkg-deb -c "$gimp_deb" | awk '$1 !~ /^d/ {print $6}' |
  grep -v -e "^.$gimplibdir/plug-ins/shardallize/" -e '^./usr/share/doc/gimp-plugin-shardallize/')
[[ -z $extra ]] || fail "gimp-plugin-shardallize holds more: $extra"
finish
