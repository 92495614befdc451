#!/usr/bin/env bash
# Runs a Windows program in a pseudo-terminal (script), so that Wine gives it a console, with the
# program's own standard output and error going to LOG, which is shown afterwards. Exits with the
# program's status.
#
#   in_terminal.sh WINE_RUN PROGRAM LOG [ARGUMENT...]
set -euo pipefail
wine_run=$1 program=$2 log=$3
shift 3
command="$(printf '%q ' "$wine_run" "$program" "$@") >$(printf '%q' "$log") 2>&1"
status=0
script -qec "$command" /dev/null </dev/null >/dev/null || status=$?
cat "$log"
exit "$status"
