#!/bin/sh
# Writes the manual page shardallize(1) from the program's own --help, so that the two never
# disagree: help_to_man.sh PROGRAM VERSION OUTPUT
#
# The help's layout is what this reads: "Usage:" lines, paragraphs, and headings ending in ":"
# ("Options:", "Examples:", "Exit codes:") over indented entries whose description starts in one
# column, continued below in that column.
set -eu
program=$1
version=$2
output=$3

"$program" --help > "$output.help"
awk -v version="$version" '
# Roff: a backslash is \e; a dash that starts a word (an option) is a minus, not a hyphen; a line
# must not start with a control character.
function esc(s,    out, i, c, prev, minus) {
  gsub(/\\/, "\\e", s)
  out = ""; prev = " "; minus = 0
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "-" && (index(" ([|\",=", prev) || minus)) { out = out "\\-"; minus = 1 }
    else { out = out c; minus = 0 }
    prev = c
  }
  if (out ~ /^[.\047]/) out = "\\&" out
  return out
}
function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
# "-c, --cell N" -> bold option names, italic values.
function term(s,    n, words, i, out, w) {
  n = split(s, words, " ")
  out = ""
  for (i = 1; i <= n; i++) {
    w = words[i]
    comma = sub(/,$/, "", w)
    if (w ~ /^-/ || w == "shardallize") w = "\\fB" esc(w) "\\fR"
    else if (w != "|" && w !~ /^[0-9]+$/) w = "\\fI" esc(w) "\\fR"
    out = out (i > 1 ? " " : "") w (comma ? "," : "")
  }
  return out
}
function flush_paragraph() {
  if (para != "") { print ".PP"; print esc(para); para = "" }
}
# An entry of a list: its term, then its description.
function flush_entry() {
  if (entry_term != "") {
    print ".TP"
    print (section == "EXAMPLES") ? "\\fB" esc(entry_term) "\\fR" : term(entry_term)
    if (entry_text != "") print esc(entry_text)
  }
  entry_term = ""; entry_text = ""
}
function heading(name) {
  flush_paragraph(); flush_entry()
  section = name
  print ".SH " name
}

BEGIN {
  print ".TH SHARDALLIZE 1 \"\" \"shardallize " version "\" \"User Commands\""
  print ".SH NAME"
  print "shardallize \\- turn a picture into a mosaic of irregular convex cells"
  section = ""; para = ""; entry_term = ""; entry_text = ""; column = 0
}

/^Usage: / {
  heading("SYNOPSIS")
  sub(/^Usage: +/, "")
  print term($0)
  next
}
section == "SYNOPSIS" && /^ +shardallize/ { print ".br"; print term(trim($0)); next }
section == "SYNOPSIS" && /^$/ { heading("DESCRIPTION"); next }

/^[A-Z][a-z ]*:$/ {
  name = toupper(substr($0, 1, length($0) - 1))
  if (name == "EXIT CODES") name = "EXIT STATUS"
  heading(name)
  column = 0
  next
}

# In a list, an indented line starts an entry unless it continues the one above in its column.
section != "DESCRIPTION" && /^  / {
  if (column > 0 && substr($0, 1, column) ~ /^ +$/) {
    entry_text = entry_text " " trim($0)
    next
  }
  flush_entry()
  if (column == 0) {
    match($0, /^ +[^ ]+( [^ ]+)*  +/)
    column = RLENGTH
  }
  if (section == "EXAMPLES") { entry_term = trim($0); next }
  entry_term = trim(substr($0, 1, column))
  entry_text = trim(substr($0, column + 1))
  next
}

/^$/ { flush_paragraph(); flush_entry(); next }

{
  # Prose after a list is a section of its own.
  if (section != "DESCRIPTION" && section != "NOTES" && para == "" && entry_term == "")
    heading("NOTES")
  para = (para == "") ? $0 : para " " $0
}

END {
  flush_paragraph(); flush_entry()
  print ".SH SEE ALSO"
  print "\\fBgimp\\fR(1): the same filter is in GIMP under Filters > Stylize > Shardallize..."
}
' "$output.help" > "$output.new"
rm "$output.help"
mv "$output.new" "$output"
