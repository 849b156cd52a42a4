#!/bin/sh
# The check of one header on its own (cmake/Alone.cmake) where a source file of the libraries
# may already hold it: alone-covered.sh SOURCE HEADER STAMP COMMAND...
# SOURCE is compiled on its own (by the build, or by the check itself) with the flags the
# header is checked with. When nothing but comments and blank lines comes before its first
# line, #include "HEADER" (the header as the sources name it), that compile has compiled the
# header on its own: the check notes the source in the stamp's dependency file (a change of
# its first lines asks again) and compiles nothing. Otherwise COMMAND compiles the header on
# its own, as for any header.
source=$1 header=$2 stamp=$3
shift 3
first=$(awk '
  {
    line = $0
    while (1) {
      if (open) {
        i = index(line, "*/")
        if (!i) next
        line = substr(line, i + 2)
        open = 0
      }
      sub(/^[ \t\r\f\v]+/, "", line)
      if (line == "" || substr(line, 1, 2) == "//") next
      if (substr(line, 1, 2) == "/*") { line = substr(line, 3); open = 1; continue }
      sub(/\r$/, "", line)
      print line
      exit
    }
  }' "$source")
case $first in
  "#include \"$header\""|"#include \"$header\" "*|"#include \"$header\"	"*|"#include \"$header\"//"*|"#include \"$header\"/*"*)
    # (Spaces in the paths escaped, as a compiler writes them.)
    esc() { printf '%s' "$1" | sed 's/ /\\ /g'; }
    printf '%s: %s\n' "$(esc "$stamp")" "$(esc "$source")" > "$stamp.d"
    exit 0
    ;;
esac
exec "$@"
