#!/bin/bash
# `cmake --install` into a private root, as `make install PREFIX=... DESTDIR=...` does it: the
# layout, the program run from the installed tree (also once the tree is moved elsewhere), and
# the uninstall that the manifest drives.
# installed_tree_test.sh BUILD_DIR SOURCE_DIR
build=$1 source=$2
. "$(dirname "$0")/common.sh"

prefix=/opt/shardallize-test
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; finish; }
cp "$build/install_manifest.txt" "$scratch/manifest"

# A prefix that is not GIMP's own keeps the plug-in under itself.
check_layout "$root$prefix" "$root$prefix/lib/gimp/2.0/plug-ins" "$build"
check_program "$root$prefix/bin/shardallize" "$source"
check_vips_operation "$root$prefix" "$root$prefix/bin/shardallize"

# The tree holds no absolute path of its own: moved as a whole, it still works.
mv "$root" "$scratch/moved"
check_program "$scratch/moved$prefix/bin/shardallize" "$source"
check_vips_operation "$scratch/moved$prefix" "$scratch/moved$prefix/bin/shardallize"
check_layout "$scratch/moved$prefix" "$scratch/moved$prefix/lib/gimp/2.0/plug-ins" "$build"
mv "$scratch/moved" "$root"

# Uninstalling leaves no file, and removes the program's own folders.
touch "$root$prefix/share/man/man1/other.1"
DESTDIR=$root cmake -DMANIFEST="$scratch/manifest" -P "$source/dist/uninstall.cmake" > /dev/null ||
  fail "uninstall failed"
left=$(cd "$root" && find . ! -type d | sort)
[[ $left == "./opt/shardallize-test/share/man/man1/other.1" ]] ||
  fail "uninstall left or removed other files: $left"
for folder in lib/shardallize lib/gimp/2.0/plug-ins/shardallize share/doc/shardallize; do
  [[ -e $root$prefix/$folder ]] && fail "uninstall left $folder"
done
finish
