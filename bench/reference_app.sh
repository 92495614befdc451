# Sourced by the benchmarks: generates an application directory, once per version of its
# generator.
#
#   ensure_reference_app DIR       the reference-shaped application (make_reference_app.py)
#   ensure_small_files_app DIR     many small files (make_small_files_app.py, which builds on
#                                  the other's content)
#   prepare_shapes FUNCTION SHAPE...  calls FUNCTION SHAPE GENERATOR LEVEL for each shape named
#                                  ("reference", "small_files"): its generator above and the
#                                  level its launchers are built at
ensure_generated_app() {
  local generator=$1 dir=$2 stamp
  stamp=$(cat "$repo/bench/$generator" "$repo/bench/make_reference_app.py" | sha256sum | cut -c1-16)
  if [ "$(cat "$dir.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== generating $dir ($generator)"
    rm -rf "$dir"
    python3 "$repo/bench/$generator" "$dir"
    echo "$stamp" >"$dir.stamp"
  fi
}
ensure_reference_app() { ensure_generated_app make_reference_app.py "$1"; }
ensure_small_files_app() { ensure_generated_app make_small_files_app.py "$1"; }

prepare_shapes() {
  local prepare=$1 shape
  shift
  for shape in "$@"; do
    case $shape in
      reference) $prepare reference ensure_reference_app 20 ;;
      small_files) $prepare small_files ensure_small_files_app 9 ;;
      *) echo "$(basename "$0"): unknown shape $shape" >&2; exit 2 ;;
    esac
  done
}
