#!/usr/bin/env bash
# A program's folders include one way: each folder's files include headers of the folders that
# RULES allows it and of common/ (headers named without a folder) only. RULES also names the
# one folder that may include system headers, when there is such a rule. Prints every include
# that breaks this; exits 1 when there is one.
#
#   include_directions.sh SOURCE_DIR RULES
#
# RULES holds lines "FOLDER: ALLOWED FOLDER..." (a folder may always include itself) and at
# most one line "system headers: FOLDER"; '#' starts a comment.
set -euo pipefail
source_dir=${1:?source directory}
rules=${2:?rules file}

declare -A allowed
system_folder=
while IFS= read -r line; do
  line=${line%%#*}
  [[ $line =~ ^[[:space:]]*$ ]] && continue
  name=${line%%:*}
  value=${line#*:}
  if [ "$name" = "system headers" ]; then
    system_folder=$(echo $value)
  else
    allowed[$name]="$name $value"
  fi
done <"$rules"
system_headers='windows\.h|shellapi\.h|unistd\.h|fcntl\.h|dirent\.h|sched\.h|signal\.h|pthread\.h|limits\.h|sys/'

cd "$source_dir"
broken=0
for folder in */; do
  folder=${folder%/}
  [ -n "${allowed[$folder]+set}" ] || { echo "$folder/: a folder with no place in the order"; broken=1; continue; }
  while IFS=: read -r file line text; do
    included=$(sed -E 's/^#include "([^"]*)".*/\1/' <<<"$text")
    case $included in
      */*) room=${included%%/*} ;;
      *) continue ;;  # common/'s headers, named without a folder
    esac
    if ! grep -qw "$room" <<<"${allowed[$folder]}"; then
      echo "$file:$line: $folder/ includes $included"
      broken=1
    fi
  done < <(grep -rn '^#include "' "$folder" || true)
  if [ -n "$system_folder" ] && [ "$folder" != "$system_folder" ]; then
    while IFS= read -r found; do
      echo "$found: a system header outside $system_folder/"
      broken=1
    done < <(grep -rnE "^#include <($system_headers)" "$folder" || true)
  fi
done
exit $broken
