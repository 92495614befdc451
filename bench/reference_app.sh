# Sourced by the benchmarks: generates an application directory, once per version of its
# generator.
#
#   ensure_reference_app DIR       the reference-shaped application (make_reference_app.py)
#   ensure_small_files_app DIR     many small files (make_small_files_app.py, which builds on
#                                  the other's content)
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
