#!/usr/bin/env bash
# Fails when a source file includes a header of a later layer. The layers stand on each other in
# the order of ZEQ_LAYER_ORDER (cmake/ZeqHelpers.cmake); a file of layer L (a folder L/ or
# tests/L/) may include headers of L and of the layers before it only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a layers <<< "$(sed -n 's/^set(ZEQ_LAYER_ORDER \(.*\))$/\1/p' "$top/cmake/ZeqHelpers.cmake")"
if [ "${#layers[@]}" -eq 0 ]; then
  echo "check-layers: no ZEQ_LAYER_ORDER in cmake/ZeqHelpers.cmake" >&2
  exit 2
fi
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

status=0
checked=0
for layer in "${layers[@]}"; do
  mine=$(rank "$layer")
  for dir in "$top/$layer" "$top/tests/$layer"; do
    [ -d "$dir" ] || continue
    # file:line:#include "layer/..."
    while IFS= read -r hit; do
      file=${hit%%:*}
      rest=${hit#*:}
      line=${rest%%:*}
      header=$(sed -E 's/^[^"]*"([^"]+)".*$/\1/' <<< "${rest#*:}")
      theirs=$(rank "${header%%/*}")
      checked=$((checked + 1))
      if [ "$theirs" -gt "$mine" ]; then
        echo "${file#"$top"/}:$line: the $layer layer includes $header of the later layer ${header%%/*}"
        status=1
      fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' --include='*.h' --include='*.cpp' "$dir" || true)
  done
done
if [ "$status" -eq 0 ]; then
  echo "check-layers: $checked includes follow the order ${layers[*]}"
fi
exit "$status"
