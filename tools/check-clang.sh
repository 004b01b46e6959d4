#!/usr/bin/env bash
# Fails when clang refuses a source that GCC builds: every source of the tree is compiled once by
# clang for its errors alone (-fsyntax-only, warnings off), with the flags a configured GCC build
# gives it (that build's compile_commands.json; generated headers must exist, so run it after the
# build). JUCE's own sources and the sources a build generates are left out (but not the unity
# sources, which include the tree's); a source built by several targets is checked once. Sources that share their flags share a precompiled JUCE core
# (and GoogleTest, for tests), which halves the time. tools/deps.sh installs clang.
#   tools/check-clang.sh <configured build folder> [jobs]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
commands="$build/compile_commands.json"
[ -f "$commands" ] || { echo "check-clang: no $commands" >&2; exit 2; }
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "check-clang: no clang (tools/deps.sh installs it)" >&2
  exit 2
fi

work="$build/clang-check"
rm -rf "$work"
mkdir -p "$work"
# The sources grouped by their flags: the compiler becomes clang's, output and GCC-only flags go.
jq --arg top "$top/" --arg build "$build/" '
  [.[] | select((.file | startswith($top))
               and ((.file | startswith($build) | not) or (.file | test("/Unity/unity_[^/]*$"))))]
  | unique_by(.file)
  | map({dir: .directory, file: .file, c: (.file | endswith(".c")),
         pch: ((.command | capture(" -include (?<p>[^ ]+/cmake_pch[.]hxx)") | .p) // ""),
         flags: (.command | sub("^[^ ]+ "; "") | sub(" -o [^ ]+"; "") | sub(" -c [^ ]+$"; "")
                          | gsub(" -fno-gnu-unique"; "") | gsub(" -Winvalid-pch"; "")
                          | gsub(" -include [^ ]+/cmake_pch[.]hxx"; ""))})
  | group_by([.c, .flags, .pch])
  | map({dir: .[0].dir, c: .[0].c, flags: .[0].flags, pch: .[0].pch,
         juce: (.[0].flags | test("/juce/modules( |$)")),
         gtest: (.[0].flags | test("-I" + $top + "tests( |$)")),
         files: map(.file)})' "$commands" > "$work/groups.json"

: > "$work/headers"
: > "$work/sources"
groups=$(jq length "$work/groups.json")
for ((g = 0; g < groups; g++)); do
  jq -r --argjson g "$g" '.[$g] | .dir, (if .c then "clang" else "clang++" end), .flags, .juce, .gtest, .pch' \
    "$work/groups.json" | { read -r dir; read -r cc; read -r flags; read -r juce; read -r gtest; read -r built
    pch=""
    if [ "$cc" = clang++ ] && { [ "$juce" = true ] || [ "$gtest" = true ] || [ -n "$built" ]; }; then
      header="$work/group$g.h"
      # The build's own precompiled header is GCC's: clang makes its own of the same header.
      [ -n "$built" ] && echo "#include \"$built\"" >> "$header"
      [ "$juce" = true ] && echo "#include <juce_core/juce_core.h>" >> "$header"
      [ "$gtest" = true ] && echo "#include <gtest/gtest.h>" >> "$header"
      printf 'cd %q && %s %s -w -x c++-header %q -o %q\0' "$dir" "$cc" "$flags" "$header" "$work/group$g.pch" \
        >> "$work/headers"
      pch=$(printf -- '-include-pch %q' "$work/group$g.pch")
    fi
    jq -r --argjson g "$g" '.[$g].files[]' "$work/groups.json" | while read -r file; do
      printf 'cd %q && %s %s %s %q -fsyntax-only -w\0' "$dir" "$cc" "$flags" "$pch" "$file" >> "$work/sources"
    done; }
done
count=$(tr -cd '\0' < "$work/sources" | wc -c)
status=0
xargs -0 -P "$jobs" -n 1 sh -c < "$work/headers" || status=1
[ "$status" -ne 0 ] || xargs -0 -P "$jobs" -n 1 sh -c < "$work/sources" || status=1
if [ "$status" -eq 0 ]; then
  echo "check-clang: $count sources compile with clang"
  rm -rf "$work"
else
  echo "check-clang: clang refuses the sources above (of $count)" >&2
  exit 1
fi
