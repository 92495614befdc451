#!/usr/bin/env bash
# Starts or stops the Wine session of one build tree (its private prefix under BUILD_DIR).
#
#   scripts/wine-session.sh start BUILD_DIR   creates the prefix if needed and keeps a wineserver
#                                             running, so that each Windows program costs
#                                             milliseconds instead of seconds
#   scripts/wine-session.sh stop BUILD_DIR    ends the wineserver and Wine's service processes
#
# The first Wine process of a session also starts Wine's own service processes, which inherit
# that process's standard streams. Started here with every stream on /dev/null, they never hold
# a test runner's output pipe open, which would make the runner wait for ever.
set -euo pipefail
action=${1:?start or stop}
build_dir=$(cd "${2:?build directory}" && pwd)

export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver

case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server already running for this prefix is fine: this session simply joins it.
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
