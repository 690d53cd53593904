#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as the repository's
# .clang-format says, printing each offending file and line. Set
# CLANG_FORMAT to use another binary than clang-format.
#
# A file whose committed contents already passed with the same clang-format
# and the same .clang-format is not read again: each passing blob leaves an
# empty stamp, named by its object id, under a directory named by the
# formatter's version and configuration, in LUTMORA_CHECK_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/lutmora/format). Files with changes not
# yet committed are always checked; LUTMORA_CHECK_CACHE=off checks every
# file.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"

check() {
  [ $# -eq 0 ] && return 0
  if ! printf '%s\0' "$@" | xargs -0 -n 32 -P "$(nproc)" "$clang_format" --dry-run --Werror; then
    echo "check-format: format the files above with $clang_format -i" >&2
    exit 1
  fi
}

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(find . -path ./build -prune -o -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)
  check "${files[@]}"
  exit 0
fi

cache_root="${LUTMORA_CHECK_CACHE:-${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/lutmora/format}"
# What decides a file's verdict besides its contents.
key=$({ "$clang_format" --version; cat .clang-format 2>/dev/null || true; } | sha256sum | cut -c1-32)
stamps="$cache_root/$key"
# Without a cache it can write, every file is checked.
if [ "$cache_root" = off ] || ! mkdir -p "$stamps" 2>/dev/null || [ ! -w "$stamps" ]; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h')
  check "${files[@]}"
  exit 0
fi

declare -A changed=()
while IFS= read -r -d '' path; do
  changed["$path"]=1
done < <(git diff -z --name-only HEAD -- '*.cpp' '*.hpp' '*.h')

to_check=()
passed_ids=()
# "mode object stage\tpath" for every tracked file, its object id that of
# the contents in the index.
while IFS= read -r -d '' entry; do
  path="${entry#*$'\t'}"
  object="${entry#* }"
  object="${object%% *}"
  if [ -n "${changed[$path]:-}" ]; then
    [ -e "$path" ] && to_check+=("$path")
  elif [ ! -e "$stamps/$object" ]; then
    to_check+=("$path")
    passed_ids+=("$object")
  fi
done < <(git ls-files -z -s -- '*.cpp' '*.hpp' '*.h')

check "${to_check[@]}"
if [ ${#passed_ids[@]} -gt 0 ]; then
  (cd "$stamps" && printf '%s\0' "${passed_ids[@]}" | xargs -0 touch) || true
fi
