#!/bin/bash
# The manual page says what --help says: the same options both ways, every word of the help in
# the same order, options the program really takes, and roff that formats without a warning.
# man_page_test.sh PROGRAM MAN_PAGE
program=$(realpath "$1") page=$2
. "$(dirname "$0")/common.sh"
mkdir -p "$scratch/elsewhere"
"$program" --help > "$scratch/help" || fail "--help failed"

# The option names of the help's Options list: the words that begin with a dash, before the
# first that does not.
awk '/^Options:$/ { inside = 1; next } /^[^ ]/ { inside = 0 }
     inside && /^ +-/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i } }' \
  "$scratch/help" | sort > "$scratch/help-options"
[[ $(wc -l < "$scratch/help-options") -ge 20 ]] || fail "the help's options were not read"

# The page as plain words: requests dropped, fonts and escapes undone.
plain() {
  grep -v '^\.' "$1" | sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g'
}
awk '/^\.SH / { inside = ($2 == "OPTIONS") } inside && last == ".TP" { print } { last = $0 }' \
  "$page" > "$scratch/terms"
plain "$scratch/terms" | tr ' ' '\n' | sed 's/,$//' | grep '^-' | sort > "$scratch/man-options"
diff "$scratch/help-options" "$scratch/man-options" > "$scratch/diff" ||
  fail "options in --help (<) and in the manual page (>) differ: $(cat "$scratch/diff")"

# Every word of the help, headings aside, appears in the page, in order.
grep -v -e '^Usage: ' -e '^[A-Z][a-z ]*:$' "$scratch/help" | tr -s ' \n' '\n\n' | grep -v '^$' \
  > "$scratch/help-words"
sed -n 's/^Usage: //p' "$scratch/help" | tr -s ' ' '\n' >> "$scratch/help-words.usage"
plain "$page" | tr -s ' \n' '\n\n' | grep -v '^$' > "$scratch/man-words"
missing=$(awk 'NR == FNR { man[++n] = $0; next }
               { while (at < n && man[++at] != $0) {} if (man[at] != $0) { print FNR ": " $0; exit } }' \
  "$scratch/man-words" "$scratch/help-words")
[[ -z $missing ]] || fail "the manual page lost the help's word $missing"
for word in $(cat "$scratch/help-words.usage"); do
  grep -q -x -F -- "$word" "$scratch/man-words" || fail "the synopsis lacks '$word'"
done

# The program takes what the page documents (and says so of what it does not take). No display,
# so that --about cannot open a window.
takes() {
  local said
  said=$(cd "$scratch/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scratch" \
    timeout 20 "$program" "$1" 2>&1 < /dev/null)
  [[ $said != *"unknown option"* && $said != *"unexpected argument"* ]]
}
takes --no-such-option && fail "an unknown option is not refused"
while read -r option; do
  takes "$option" || fail "the program does not take $option"
done < "$scratch/man-options"

if command -v groff > /dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff warns: $warnings"
fi
finish
