#!/usr/bin/env bash
# The launchers a person sees, looked at on a virtual display: the error dialog and the splash.
#
#   gui_screen_test.sh BIN_DIR WINEPREFIX
#
# BIN_DIR holds the test launchers (tests/gui/CMakeLists.txt) and no_streams.exe, which starts
# a program without standard streams, as Explorer starts a GUI program. The test starts its own
# display (Xvfb, white root, every stream on /dev/null) and its own Wine session in WINEPREFIX,
# whose desktop process must belong to that display, and ends both whatever happens. Windows
# are found by their titles (xdotool) and photographed (ImageMagick's import). The screenshots
# stay in BIN_DIR/gui_screenshots/ when a check fails.
#
# Geometry: a 1024 x 768 screen without a window manager, whose work area is the whole screen;
# the splash picture (tests/gui/splash.png) is 400 x 240, opaque orange at its centre and
# transparent in its rounded corners, so centred it covers x 312..711, y 264..503, and its
# progress line takes rows 500..503.
set -uo pipefail
bin=$(cd "${1:?test program directory}" && pwd)
prefix=$(realpath -m "${2:?Wine prefix}")
shots=$bin/gui_screenshots
rm -rf "$shots"
mkdir -p "$shots" "$prefix"
work=$(mktemp -d)

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

line_colour='#2F80ED'  # the progress line's colour (launcher/splash/splash_picture.cpp)
centre_colour='#E8A33D'
failures=0

for n in $(seq 60 99); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp -wr </dev/null >/dev/null 2>&1 &
xvfb=$!

finish() {
  "$wineserver" -k </dev/null >/dev/null 2>&1
  "$wineserver" -w </dev/null >/dev/null 2>&1
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
  if [ "$failures" -eq 0 ]; then
    rm -rf "$shots"
  else
    echo "screenshots kept in $shots"
  fi
}
trap finish EXIT

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

for _ in $(seq 100); do
  [ -e /tmp/.X11-unix/X$n ] && break
  sleep 0.1
done
[ -e /tmp/.X11-unix/X$n ] || { fail "the display $DISPLAY did not start"; exit 1; }
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# start_without_streams NAME ARGUMENTS...: starts gui_NAME.exe through no_streams.exe in the
# background; its status line goes to $work/NAME.status.
start_without_streams() {
  local name=$1
  shift
  "$wine" "$bin/no_streams.exe" "$bin/gui_$name.exe" "$@" </dev/null >"$work/$name.status" 2>/dev/null &
}

# status_of NAME SECONDS: the status line once the run has ended, waiting at most SECONDS.
status_of() {
  local name=$1 deadline=$((SECONDS + $2))
  while [ $SECONDS -lt "$deadline" ] && ! grep -q "^exit=" "$work/$name.status"; do sleep 0.1; done
  grep "^exit=" "$work/$name.status" | tr -d '\r'
}

# window_id TITLE SECONDS: the id of a window titled exactly TITLE, waiting at most SECONDS.
# Looks at least once; SECONDS 0 looks once.
window_id() {
  local deadline=$((SECONDS + $2)) found
  while true; do
    found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

shot() { import -display "$DISPLAY" -window root "$shots/$1.png" 2>/dev/null; }
pixel() { convert "$shots/$1.png" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
# The number of pixels of the line's colour in the progress line's row 502.
line_length() { convert "$shots/$1.png" -crop 400x1+312+502 +repage txt:- | grep -ci "$line_colour"; }
splash_shown() { [ "$(pixel "$1" 512 384)" = "${centre_colour#\#}" ]; }

# dialog_text TITLE: the message of the dialog titled TITLE, as dialog_text.exe reads it.
dialog_text() { "$wine" "$bin/dialog_text.exe" "$1" </dev/null 2>/dev/null | tr -d '\r'; }

# 1. A GUI launcher whose main module is no DLL, started without streams: the child's message
#    appears in a dialog titled with the product name, the system's text naming the file; the
#    launcher ends with status 2 once it is closed, and not before.
start_without_streams dialog
if dialog=$(window_id "Zobrin Dialog Test" 30); then
  shot dialog
  text=$(dialog_text "Zobrin Dialog Test")
  [[ $text == "Error, load DLL. ([Error 193] "*'\note.txt'* && $text != *%* ]] || fail "the dialog's text: $text"
  sleep 1
  grep -q "^exit=" "$work/dialog.status" && fail "the launcher ended while its dialog was open"
  xdotool key --window "$dialog" Return 2>/dev/null
  [ "$(status_of dialog 20)" = "exit=00000002" ] || fail "after the dialog: $(cat "$work/dialog.status")"
else
  fail "no dialog titled 'Zobrin Dialog Test' appeared"
fi

# The same from a cached launcher, which fails in its own process.
start_without_streams dialog_cached
if dialog=$(window_id "Zobrin Dialog Test" 30); then
  xdotool key --window "$dialog" Return 2>/dev/null
  [ "$(status_of dialog_cached 20)" = "exit=00000002" ] || fail "cached, after the dialog: $(cat "$work/dialog_cached.status")"
else
  fail "no dialog from the cached launcher"
fi

# A main module whose chain of DLLs ends in one that the application lacks: the dialog names it
# and the chain, as the message on a stream does.
start_without_streams dialog_dependency
if dialog=$(window_id "Zobrin Dependency Test" 30); then
  text=$(dialog_text "Zobrin Dependency Test")
  expected="needs 'far_dependency.dll' (through 'chain_first.dll', 'chain_second.dll'), which is neither in the application nor in the system. ([Error 126] "
  [[ $text == "Error, load DLL. '"*"\chain_main_module.dll' $expected"* ]] || fail "the dependency dialog's text: $text"
  shot dialog_dependency
  xdotool key --window "$dialog" Return 2>/dev/null
  [ "$(status_of dialog_dependency 20)" = "exit=00000002" ] || fail "dependency, after the dialog: $(cat "$work/dialog_dependency.status")"
else
  fail "no dialog titled 'Zobrin Dependency Test' appeared"
fi

# 2. No dialog with streams, when built with --no-error-dialog, or from the console template:
#    a dialog would hold the run, so each must end by itself with status 2.
"$wine" "$bin/gui_dialog.exe" </dev/null >"$work/streams.out" 2>"$work/streams.err" &
runner=$!
for _ in $(seq 300); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$runner" 2>/dev/null; then
  fail "with streams, the launcher did not end by itself"
  shot with_streams
else
  wait "$runner"
  status=$?
  [ "$status" -eq 2 ] || fail "with streams: status $status"
  grep -q "^Error, load DLL\. (\[Error 193\]" "$work/streams.err" || fail "with streams, the message: $(cat "$work/streams.err")"
fi
for name in dialog_off dialog_console; do
  start_without_streams "$name"
  [ "$(status_of "$name" 30)" = "exit=00000002" ] || { fail "$name did not end by itself with status 2"; shot "$name"; }
done

# 3. The splash of a large application whose unpack writes 8 MiB a second (about 4 s): the
#    picture at the screen's centre with its transparent corners, the progress line further
#    along in each later screenshot (three or four, until it is full), and the splash gone
#    within a second of the application's first window.
start_without_streams splash_slow window 1000 3000
shown=0
lengths=()
for i in $(seq 200); do
  shot "splash_$i"
  if splash_shown "splash_$i"; then
    shown=$((shown + 1))
    lengths+=("$(line_length "splash_$i")")
    [ "$shown" -eq 1 ] && first=$i
    # A full line ends the unpack's part: later screenshots could only repeat it.
    [ "$shown" -eq 4 ] || [ "${lengths[-1]}" -ge 400 ] && break
    sleep 0.4
  else
    rm -f "$shots/splash_$i.png"
    [ "$shown" -gt 0 ] && break
    sleep 0.05
  fi
done
if [ "$shown" -lt 3 ]; then
  fail "the splash was seen in $shown screenshots, not 3 (line lengths: ${lengths[*]})"
else
  [ "$(pixel "splash_$first" 313 265)" = "FFFFFF" ] || fail "the splash's corner is not transparent: $(pixel "splash_$first" 313 265)"
  for ((i = 1; i < ${#lengths[@]}; i++)); do
    [ "${lengths[i]}" -gt "${lengths[i - 1]}" ] || fail "the progress line did not move on: ${lengths[*]}"
  done
  # The first may come before the first write, never after the last.
  [ "${lengths[0]}" -lt 400 ] || fail "the progress line was full in the first screenshot"
fi
if window_id "Zobrin test window" 60 >/dev/null; then
  opened=$(date +%s%N)
  while window_id "Zobrin Splash Test" 0 >/dev/null && [ $(($(date +%s%N) - opened)) -lt 3000000000 ]; do :; done
  took=$((($(date +%s%N) - opened) / 1000000))
  shot after_window
  [ "$took" -le 1000 ] || fail "the splash was gone ${took} ms after the application's window, not within 1000 ms"
  splash_shown after_window && fail "the splash is still on the screen after the application's window"
else
  fail "the application's window did not appear"
fi
[ "$(status_of splash_slow 30)" = "exit=00000000" ] || fail "splash_slow: $(cat "$work/splash_slow.status")"

# 4. An application that never opens a window: the splash stays while it runs, and is gone
#    when it ends.
start_without_streams splash quiet 2500
window_id "Zobrin Splash Test" 30 >/dev/null || fail "no splash for the quiet application"
sleep 1
shot quiet_running
splash_shown quiet_running || fail "the splash was not on the screen while the application ran"
[ "$(status_of splash 30)" = "exit=00000000" ] || fail "splash quiet: $(cat "$work/splash.status")"
window_id "Zobrin Splash Test" 0 >/dev/null && fail "the splash outlived the application"
shot quiet_ended
splash_shown quiet_ended && fail "the splash is on the screen after the application ended"

# 5. The application asks through the event that ZOBRIN_ONEFILE_SPLASH_EVENT names: the splash
#    goes while the application goes on.
start_without_streams splash ask 1000 4000
window_id "Zobrin Splash Test" 30 >/dev/null || fail "no splash for the asking application"
for _ in $(seq 60); do window_id "Zobrin Splash Test" 0 >/dev/null || break; sleep 0.05; done
window_id "Zobrin Splash Test" 0 >/dev/null && fail "the splash stayed after the application asked"
grep -q "^exit=" "$work/splash.status" && fail "the application had already ended when the splash went"
[ "$(status_of splash 30)" = "exit=00000000" ] || fail "splash ask (4: no event): $(cat "$work/splash.status")"

# 7. A GUI program as the main module: the parent starts it as its child, the splash goes
#    within a second of the program's first window, and the program's status passes on.
start_without_streams program_splash window 1000 2000 42
window_id "Zobrin Program Splash Test" 30 >/dev/null || fail "no splash for the program"
if window_id "Zobrin test window" 60 >/dev/null; then
  opened=$(date +%s%N)
  while window_id "Zobrin Program Splash Test" 0 >/dev/null && [ $(($(date +%s%N) - opened)) -lt 3000000000 ]; do :; done
  took=$((($(date +%s%N) - opened) / 1000000))
  [ "$took" -le 1000 ] || fail "the program's splash was gone ${took} ms after its window, not within 1000 ms"
else
  fail "the program's window did not appear"
fi
[ "$(status_of program_splash 30)" = "exit=0000002a" ] || fail "program_splash: $(cat "$work/program_splash.status")"

# 6. A cached launcher shows the splash on its cold start only.
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/zobrin_gui_tests
start_without_streams splash_cached quiet 2000
window_id "Zobrin Cached Splash Test" 30 >/dev/null || fail "no splash on the cached launcher's cold start"
[ "$(status_of splash_cached 30)" = "exit=00000000" ] || fail "cold start: $(cat "$work/splash_cached.status")"
start_without_streams splash_cached quiet 2000
window_id "Zobrin Cached Splash Test" 2 >/dev/null && fail "a splash on the cached launcher's warm start"
[ "$(status_of splash_cached 30)" = "exit=00000000" ] || fail "warm start: $(cat "$work/splash_cached.status")"

echo "gui_screen_test: $failures failed checks"
[ "$failures" -eq 0 ]
