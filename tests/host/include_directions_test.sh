#!/usr/bin/env bash
# The build tool's folders include one way: each folder's files include headers of the folders
# listed for it below and of common/ only, and no folder but platform/ includes a system header.
# Prints every include that breaks this; exits 1 when there is one.
#
#   include_directions_test.sh TOOL_SOURCE_DIR
set -euo pipefail
cd "${1:?tool source directory}"

declare -A allowed=(
  [base]="base"
  [platform]="platform base"
  [image]="image base"
  [format]="format image base"
  [files]="files format image platform base"
  [build]="build files format image platform base"
  [cli]="cli build files format image platform base"
)
system_headers='windows\.h|shellapi\.h|unistd\.h|fcntl\.h|dirent\.h|sched\.h|signal\.h|pthread\.h|limits\.h|sys/'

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
  if [ "$folder" != platform ]; then
    while IFS= read -r found; do
      echo "$found: a system header outside platform/"
      broken=1
    done < <(grep -rnE "^#include <($system_headers)" "$folder" || true)
  fi
done
exit $broken
