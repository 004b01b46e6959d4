#!/usr/bin/env bash
# Fails when a source file includes a header of a later layer. The layers stand on each other in
# the order of ZEQ_LAYER_ORDER (cmake/ZeqHelpers.cmake); a file of layer L (a folder L/ or
# tests/L/) may include headers of L and of the layers before it only. Fails too when anything
# under engine/ names a JUCE module of the user interface: the engine may forward-declare a class
# of one (naming no module), never include it.
#   tools/check-layers.sh [source tree, by default the one holding this script]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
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
# The user interface's JUCE modules; juce_audio_utils is the audio one with editor components.
ui_modules='juce_(gui_[a-z_]+|graphics|opengl|audio_utils)'
if [ -d "$top/engine" ]; then
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    module=$(grep -oE "$ui_modules" <<< "${rest#*:}" | head -n 1)
    echo "${file#"$top"/}:$line: the engine names the user-interface module $module"
    status=1
  done < <(grep -rnE "$ui_modules" "$top/engine" || true)
fi
if [ "$status" -eq 0 ]; then
  echo "check-layers: $checked includes follow the order ${layers[*]}; the engine names no user-interface module"
fi
exit "$status"
