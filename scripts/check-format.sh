#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as the repository's
# .clang-format says, printing each offending file and line. Set
# CLANG_FORMAT to use another binary than clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)
fi
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

if ! printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "$(nproc)" "$clang_format" --dry-run --Werror; then
  echo "check-format: format the files above with $clang_format -i" >&2
  exit 1
fi
