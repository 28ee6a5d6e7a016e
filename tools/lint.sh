#!/usr/bin/env bash
# The tree against .clang-format: every C and C++ source git tracks, as the
# code is written. Prints the files that differ and fails; --fix formats them.
#   tools/lint.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
differ=()
for f in "${sources[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ "${#differ[@]}" -ne 0 ]; then
  printf 'not as .clang-format says: %s\n' "${differ[@]}" >&2
  echo "${#differ[@]} of ${#sources[@]} files differ; tools/lint.sh --fix formats them" >&2
  exit 1
fi
echo "all ${#sources[@]} sources as .clang-format says"
