# Sourced by the benchmarks: generates the reference-shaped application into a directory, once
# per version of the generator.
#
#   ensure_reference_app DIR
ensure_reference_app() {
  local dir=$1 stamp
  stamp=$(sha256sum "$repo/bench/make_reference_app.py" | cut -c1-16)
  if [ "$(cat "$dir.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== generating the reference application"
    rm -rf "$dir"
    python3 "$repo/bench/make_reference_app.py" "$dir"
    echo "$stamp" >"$dir.stamp"
  fi
}
