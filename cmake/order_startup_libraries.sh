#!/bin/sh
# The image library brings some 280 shared libraries, and before main() the dynamic loader looks
# up about 160,000 symbols, each by walking that list until the library that defines it. Most
# lookups come from a few large libraries referring to their own symbols, which sit late in the
# list. Naming the libraries that most lookups end in first on the program's link line shortens
# the walk: the start-up costs about 40% less.
#
# A library moved forward can take over a symbol that another one also defines. The new order
# is therefore tried first (the same libraries preloaded in that order make the same list) and
# kept only if a filter run binds every symbol as before, or to an equal copy; a library that
# would take over a symbol stays where it was.
#
#   order_startup_libraries.sh order PROGRAM SAMPLE ARGS_FILE
#       traces filter runs of PROGRAM (linked as usual) on SAMPLE and writes the linker
#       arguments of the order into ARGS_FILE (empty if no order passes)
#   order_startup_libraries.sh check ORDERED PROGRAM SAMPLE
#       the same proof on the program linked that way; PROGRAM is copied over ORDERED unless
#       it holds
#
# Neither fails the build: the worst outcome is the program as it was linked.
set -u
say() { echo "order_startup_libraries: $*"; }
work=$(mktemp -d) || exit 0
trap 'rm -rf "$work"' EXIT

# trace PROGRAM SAMPLE NAME [PRELOAD]: every binding of a filter run with every symbol bound at
# start (the module's too), sorted, PROGRAM's own path written as PROGRAM: $work/NAME.bindings.
trace() {
  rm -f "$work"/log.*
  XDG_CONFIG_HOME=$work LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/log \
    LD_PRELOAD=${4:-} "$1" -q -c 3 "$2" "$work/$3.pam" >/dev/null 2>&1 || return 1
  cat "$work"/log.* | awk -v program="$1" '$2 == "binding" && $3 == "file" {
      if ($4 == program) $4 = "PROGRAM"
      if ($7 == program) $7 = "PROGRAM"
      $1 = ""
      print
    }' | LC_ALL=C sort >"$work/$3.bindings"
  [ -s "$work/$3.bindings" ]
}

# taken BEFORE AFTER: writes to $work/taken "library symbol" for each reference that AFTER
# binds elsewhere than BEFORE, unless both libraries hold a weak copy of the symbol (an inline
# function, a template instance, a typeinfo: copies the one-definition rule makes equal, of
# which the loader takes the first it meets in any order). Fails if there is any such reference.
taken() {
  [ "$(wc -l <"$work/$1.bindings")" = "$(wc -l <"$work/$2.bindings")" ] || {
    echo "? ?" >"$work/taken"
    return 1
  }
  awk 'FNR == NR { before[$3 " " $10 " " $11] = $6; next }
       before[$3 " " $10 " " $11] != $6 { print before[$3 " " $10 " " $11], $6, $10 }' \
    "$work/$1.bindings" "$work/$2.bindings" | tr -d "\`'" >"$work/moved"
  awk '{ print $1; print $2 }' "$work/moved" | LC_ALL=C sort -u | while read -r library; do
    [ -f "$library" ] || continue
    nm -D --defined-only "$library" | awk -v library="$library" \
      '$2 == "W" || $2 == "V" || $2 == "u" { sub(/@.*/, "", $3); print library, $3 }'
  done >"$work/weak"
  awk 'FNR == NR { weak[$1 " " $2] = 1; next }
       !(($1 " " $3) in weak) || !(($2 " " $3) in weak) { print $2, $3 }' \
    "$work/weak" "$work/moved" >"$work/taken"
  [ ! -s "$work/taken" ]
}

case ${1:-} in
order)
  program=$2 sample=$3 args=$4
  : >"$args"
  if ! trace "$program" "$sample" plain; then
    say "cannot trace a run of $(basename "$program"); the link order stays as it is"
    exit 0
  fi
  # Only libraries of the directory the C library comes from: the linker finds them by name.
  LD_TRACE_LOADED_OBJECTS=1 "$program" | awk '$2 == "=>" { print $3 }' >"$work/loaded"
  system=$(dirname "$(grep '/libc\.so\.6$' "$work/loaded")")
  awk '{ print $6 }' "$work/plain.bindings" | LC_ALL=C sort | uniq -c | sort -rn |
    awk -v dir="$system/" 'FNR == NR { loaded[$1] = 1; next }
      ($2 in loaded) && index($2, dir) == 1 && index(substr($2, length(dir) + 1), "/") == 0 {
        print $2
      }' "$work/loaded" - >"$work/order"
  for round in 1 2 3 4 5; do
    trace "$program" "$sample" tried "$(tr '\n' ' ' <"$work/order")" &&
      cmp -s "$work/plain.pam" "$work/tried.pam" || break
    if taken plain tried; then
      { echo "--push-state --no-as-needed"
        sed 's|.*/|-l:|' "$work/order"
        echo "--pop-state"; } >"$args"
      say "$(wc -l <"$work/order") libraries, most lookups first"
      exit 0
    fi
    # a library that takes over a symbol goes back to its place
    awk '{ print $1 }' "$work/taken" | LC_ALL=C sort -u >"$work/back"
    grep -vxF -f "$work/back" "$work/order" >"$work/order.next"
    mv "$work/order.next" "$work/order"
  done
  say "no order binds every symbol as before; the link order stays as it is"
  ;;
check)
  ordered=$2 program=$3 sample=$4
  if trace "$program" "$sample" plain && trace "$ordered" "$sample" ordered &&
    cmp -s "$work/plain.pam" "$work/ordered.pam" && taken plain ordered; then
    say "$(basename "$ordered") binds every symbol as before (or to an equal copy)"
  else
    cp "$program" "$ordered"
    say "the new order would bind some symbols elsewhere; $(basename "$ordered") is linked as usual"
  fi
  ;;
*)
  echo "usage: order_startup_libraries.sh order|check ..." >&2
  ;;
esac
exit 0
