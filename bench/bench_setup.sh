# Sourced by the launch and cache benchmarks, with `work_name` set and the script's arguments
# in place: sets repo, build_root (BUILD_ROOT, default build), runs (the first argument,
# default 7), work (BUILD_ROOT/<work_name>), prefix and the compiler command `cc`; installs the
# kit into the prefix; compiles the benchmark's main module (bench_main.dll) and the plain host
# (plain_host.exe) into the work directory.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
build_root=${BUILD_ROOT:-build}
runs=${1:-7}
work="$repo/$build_root/$work_name"
prefix="$work/prefix"
mkdir -p "$work"

echo "== building and installing the kit into $prefix"
scripts/install-kit.sh "$build_root" "$prefix"

cc=(x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -static -Wl,--no-insert-timestamp)
echo "== compiling the benchmark's main module and plain host"
"${cc[@]}" -shared -o "$work/bench_main.dll" bench/launch/bench_main.c
# The plain host reserves the launcher's main-thread stack too: Wine commits a stack reserve in
# full (Windows commits a page and grows it), which would otherwise count against the launcher.
"${cc[@]}" -municode -mwindows -Wl,--stack,0x968000 -o "$work/plain_host.exe" bench/launch/plain_host.c
