#!/usr/bin/env bash
# Fails when a source file includes a header of a later layer. The layers stand on each other in
# the order of ZEQ_LAYER_ORDER (cmake/ZeqHelpers.cmake); a file of layer L (a folder L/ or
# tests/L/) may include headers of L and of the layers before it only. One grep lists every
# include and one awk pass judges them all. Fails too when anything under engine/ names a JUCE
# module of the user interface: the engine may forward-declare a class of one (naming no
# module), never include it.
#   tools/check-layers.sh [source tree, by default the one holding this script]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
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
status=0
# file:line:#include "layer/..."; the awk pass prints the count of includes it judged last.
report=$({ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' --include='*.h' --include='*.cpp' "${dirs[@]}" \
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
  print checked
  exit bad
}') || status=1
checked=${report##*$'\n'}
[ "$report" = "$checked" ] || printf '%s\n' "${report%$'\n'*}"

# The user interface's JUCE modules; juce_audio_utils is the audio one with editor components.
ui_modules='juce_(gui_[a-z_]+|graphics|opengl|audio_utils)'
if [ -d engine ]; then
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    module=$(grep -oE "$ui_modules" <<< "${rest#*:}" | head -n 1)
    echo "$file:$line: the engine names the user-interface module $module"
    status=1
  done < <(grep -rnE "$ui_modules" engine || true)
fi
if [ "$status" -eq 0 ]; then
  echo "check-layers: $checked includes follow the order ${layers[*]}; the engine names no user-interface module"
fi
exit "$status"
