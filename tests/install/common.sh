# Shared by the installation tests: a scratch folder, failures that say what is wrong, and the
# run of an installed program from a folder of its own.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/shard-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The settings the program remembers go to the scratch folder, not the user's.
run_installed() {
  (cd "$scratch/elsewhere" && env XDG_CONFIG_HOME="$scratch/config" "$@")
}

# Installed, the program alone: its version, the module it finds, and one real filter from
# another working folder, written as a PNG of the picture's size.
check_program() {
  local program=$1 source=$2
  mkdir -p "$scratch/elsewhere"
  local version
  version=$(run_installed "$program" --version) || fail "$program --version failed"
  [[ $version == "shardallize 1.0" ]] || fail "--version says '$version'"
  [[ $(run_installed "$program" --list) == "Stylize > Shardallize..." ]] ||
    fail "$program --list does not find the module"
  cp "$source/samples/coffee.png" "$scratch/elsewhere/in.png"
  run_installed "$program" -q -c 20 in.png out.png || fail "$program did not filter"
  # PNG signature, then IHDR's width and height: 600 x 400, as coffee.png.
  [[ $(od -An -tx1 -N24 "$scratch/elsewhere/out.png" | tr -d ' \n') == \
     89504e470d0a1a0a0000000d494844520000025800000190 ]] || fail "out.png is not a 600 x 400 PNG"
  cmp -s "$scratch/elsewhere/in.png" "$scratch/elsewhere/out.png" && fail "out.png is the input"
  [[ $(cat "$scratch/config/shardallize/settings" 2> /dev/null) == *20* ]] ||
    fail "the cell size was not remembered"
}

# Where libvips looks for modules under a prefix's lib/, VIPSHOME or its own: the folder for its
# version in the machine's multiarch library folder.
vips_series=$(pkg-config --modversion vips 2> /dev/null | cut -d. -f1,2)
vips_module=lib/$(gcc -print-multiarch 2> /dev/null || echo x86_64-linux-gnu)/vips-modules-${vips_series:-8.14}/vips-shardallize.so

# The libvips operation of an installation under PREFIX, from libvips's own program: VIPSHOME
# is the prefix's lib/ (for /usr, libvips's own folder, nothing to set). It gives the installed
# program's pixels.
check_vips_operation() {
  local prefix=$1 program=$2
  local home=()
  [[ $prefix == /usr ]] || home=(VIPSHOME="$prefix/lib")
  mkdir -p "$scratch/elsewhere"
  (cd "$scratch/elsewhere" && env "${home[@]}" vips shardallize in.png vips.png --cell 20 --variant 2) ||
    { fail "vips shardallize failed under $prefix"; return; }
  run_installed "$program" -q -c 20 --variant 2 in.png program.png || fail "$program did not filter"
  local same
  same=$(cd "$scratch/elsewhere" && vips relational vips.png program.png same.v equal && vips min same.v)
  [[ ${same%%.*} == 255 ]] || fail "the installed operation's pixels are not the program's"
}

# A file of the installation: present, and for a link, leading to the one copy in lib/shardallize.
check_link() {
  local link=$1 target=$2
  [[ -L $link ]] || fail "$link is not a link"
  [[ $(readlink -f "$link") == $(readlink -f "$target") ]] || fail "$link does not lead to $target"
  [[ $(readlink "$link") != /* ]] || fail "$link is an absolute link"
}

runpath() {
  local found
  found=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  [[ $found == "$2" ]] || fail "$1 has the RUNPATH '$found', not '$2'"
}

# Everything the layout promises under ROOT/PREFIX, with the plug-in in PLUGINS/shardallize.
check_layout() {
  local prefix=$1 plugins=$2 build=$3
  local file
  for file in bin/shardallize lib/shardallize/shardaqx.so lib/shardallize/libwin16.so \
      "$vips_module" share/man/man1/shardallize.1.gz share/bash-completion/completions/shardallize \
      share/doc/shardallize/copyright share/doc/shardallize/changelog.gz; do
    [[ -f $prefix/$file ]] || fail "$file is not installed"
  done
  [[ -x $prefix/bin/shardallize ]] || fail "bin/shardallize cannot be run"
  [[ $(gzip -dc "$prefix/share/man/man1/shardallize.1.gz") == "$(cat "$build/man/shardallize.1")" ]] ||
    fail "the installed manual page is not the one made from --help"
  [[ -x $plugins/shardallize/shardallize ]] || fail "the GIMP plug-in is not in $plugins"
  check_link "$plugins/shardallize/shardaqx.so" "$prefix/lib/shardallize/shardaqx.so"
  check_link "$plugins/shardallize/libwin16.so" "$prefix/lib/shardallize/libwin16.so"
  # The libraries are found from where the files are, never from the build tree.
  runpath "$prefix/bin/shardallize" '$ORIGIN/../lib/shardallize'
  runpath "$prefix/lib/shardallize/shardaqx.so" '$ORIGIN'
  runpath "$prefix/lib/shardallize/libwin16.so" ''
  runpath "$prefix/$vips_module" '$ORIGIN/../../shardallize'
  # The plug-in's program links none of ours; its library loads the platform through its
  # folder's link, so from the installation.
  runpath "$plugins/shardallize/shardallize" ''
  ldd "$plugins/shardallize/shardallize" | grep -q win16 &&
    fail "the plug-in's program links libwin16.so"
  runpath "$plugins/shardallize/shardallize-gimp.so" '$ORIGIN'
  ldd "$plugins/shardallize/shardallize-gimp.so" |
    grep -q -F "=> $plugins/shardallize/libwin16.so" ||
    fail "the plug-in's library does not load libwin16.so from its folder"
}

finish() {
  if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
  fi
  echo "all checks passed"
}
