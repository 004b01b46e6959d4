#!/usr/bin/env bash
# Fails when a source file includes a header of a later layer. The layers stand on each other in
# the order of ZEQ_LAYER_ORDER (cmake/ZeqHelpers.cmake); a file of layer L (a folder L/ or
# tests/L/) may include headers of L and of the layers before it only. One grep lists every
# include and one awk pass judges them all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a layers <<< "$(sed -n 's/^set(ZEQ_LAYER_ORDER \(.*\))$/\1/p' "$top/cmake/ZeqHelpers.cmake")"
if [ "${#layers[@]}" -eq 0 ]; then
  echo "check-layers: no ZEQ_LAYER_ORDER in cmake/ZeqHelpers.cmake" >&2
  exit 2
fi

dirs=()
for layer in "${layers[@]}"; do
  for dir in "$layer" "tests/$layer"; do
    [ -d "$top/$dir" ] && dirs+=("$dir")
  done
done
[ "${#dirs[@]}" -gt 0 ] || { echo "check-layers: no layer folders" >&2; exit 2; }

cd "$top"
# file:line:#include "layer/..."
{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' --include='*.h' --include='*.cpp' "${dirs[@]}" \
    || true; } | awk -v order="${layers[*]}" '
BEGIN {
  n = split(order, names, " ")
  for (i = 1; i <= n; i++) rank[names[i]] = i
  checked = 0; bad = 0
}
{
  first = index($0, ":"); file = substr($0, 1, first - 1); rest = substr($0, first + 1)
  second = index(rest, ":"); line = substr(rest, 1, second - 1); text = substr(rest, second + 1)
  split(file, parts, "/")
  mine = parts[1] == "tests" ? parts[2] : parts[1]
  q = index(text, "\""); header = substr(text, q + 1); header = substr(header, 1, index(header, "\"") - 1)
  split(header, hparts, "/"); theirs = hparts[1]
  checked++
  if ((theirs in rank) && rank[theirs] > rank[mine]) {
    printf "%s:%s: the %s layer includes %s of the later layer %s\n", file, line, mine, header, theirs
    bad = 1
  }
}
END {
  if (!bad) printf "check-layers: %d includes follow the order %s\n", checked, order
  exit bad
}'
