#!/bin/bash
# The bash completion offers the options --help lists, no more, no less; the kinds of file the
# help names after --format, each one the program takes; directories after --output-dir; file
# names, also with spaces, elsewhere.
# completion_test.sh PROGRAM COMPLETION
program=$(realpath "$1") completion=$2
. "$(dirname "$0")/common.sh"
. "$completion"
[[ $(complete -p shardallize) == *"-F _shardallize"* ]] || fail "the completion is not registered"

# What completing the last of WORDS offers, one a line, sorted.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _shardallize
  if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}

"$program" --help > "$scratch/help"
awk '/^Options:$/ { inside = 1; next } /^[^ ]/ { inside = 0 }
     inside && /^ +-/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i } }' \
  "$scratch/help" | sort > "$scratch/help-options"
diff "$scratch/help-options" <(offers shardallize -) > "$scratch/diff" ||
  fail "options in --help (<) and offered (>) differ: $(cat "$scratch/diff")"
[[ $(offers shardallize --ver) == $'--verbose\n--version' ]] || fail "--ver offers $(offers shardallize --ver)"

# The kinds the help names: ".png .jpg ... .bmp" in its first paragraph.
kinds=$(awk '/^Options:$/ { exit } { print }' "$scratch/help" | tr ' ' '\n' | sed -n 's/^\.\([a-z]*\)\.\{0,1\}$/\1/p' | sort)
[[ $(echo "$kinds" | wc -l) -ge 10 ]] || fail "the help's kinds were not read: $kinds"
[[ $(offers shardallize --format '') == "$kinds" ]] ||
  fail "--format offers $(offers shardallize --format '' | tr '\n' ' '), the help names $kinds"
mkdir -p "$scratch/elsewhere"
for kind in $(offers shardallize --format ''); do
  said=$(cd "$scratch/elsewhere" && XDG_CONFIG_HOME="$scratch" "$program" --format "$kind" a b 2>&1)
  [[ $said == *"no image kind"* ]] && fail "the program does not take --format $kind"
done
[[ $(offers shardallize -o out --format p) == $'pam\npbm\npgm\npng\npnm\nppm' ]] ||
  fail "--format p offers $(offers shardallize --format p)"
# bash hands over --format=j as "--format" "=" "j".
[[ $(offers shardallize --format = j) == jpg ]] || fail "--format=j offers $(offers shardallize --format = j)"
[[ $(offers shardallize --format =) == "$kinds" ]] || fail "--format= offers $(offers shardallize --format =)"
[[ -z $(offers shardallize --cell '') ]] || fail "--cell offers $(offers shardallize --cell '')"

cd "$scratch" || exit 1
mkdir -p "pictures/old ones" "pictures/new"
touch "pictures/a photo.jpg" "pictures/b.png"
[[ $(offers shardallize -c 20 pictures/) == \
   $'pictures/a photo.jpg\npictures/b.png\npictures/new\npictures/old ones' ]] ||
  fail "file names offered: $(offers shardallize -c 20 pictures/)"
[[ $(offers shardallize --output-dir pictures/) == $'pictures/new\npictures/old ones' ]] ||
  fail "--output-dir offers $(offers shardallize --output-dir pictures/)"
[[ $(offers shardallize -o pictures/o) == "pictures/old ones" ]] || fail "-o offers $(offers shardallize -o pictures/o)"
[[ $(offers shardallize --module pictures/b) == pictures/b.png ]] || fail "--module offers $(offers shardallize --module pictures/b)"
finish
