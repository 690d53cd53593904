#!/usr/bin/env bash
# scripts/check-format.sh with its cache of passing blobs, run in a
# repository of its own: a committed misformat fails; a file that passed is
# not read again until its contents, the formatter's configuration or the
# cache's absence say otherwise; a misformat not yet committed fails even
# where the committed blob passed.
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/check-format.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # expect <0|1> <what> — the last check's status
  if [ "$status" -ne "$1" ]; then
    echo "check-format cache: expected status $1, got $status: $2" >&2
    failures=$((failures + 1))
  fi
}
run() {
  status=0
  (cd "$work/repo" && LUTMORA_CHECK_CACHE="$work/cache" scripts/check-format.sh) >"$work/out" 2>&1 || status=$?
}
checked() { # how many files the last run handed to clang-format, from its log
  wc -l <"$work/calls" | tr -d ' '
}

mkdir -p "$work/repo/scripts" "$work/bin"
cp "$script" "$work/repo/scripts/"
# A clang-format that logs each file it is given, then does the real work.
cat >"$work/bin/clang-format" <<WRAP
#!/usr/bin/env bash
for a in "\$@"; do case "\$a" in -*) ;; *) echo "\$a" >>"$work/calls" ;; esac; done
exec $(command -v clang-format) "\$@"
WRAP
chmod +x "$work/bin/clang-format"
export PATH="$work/bin:$PATH"
cd "$work/repo"
git init -q .
git config user.email t@example.org
git config user.name test
printf 'BasedOnStyle: LLVM\n' >.clang-format
printf 'int a();\n' >good.cpp
printf 'int   b();\n' >bad.cpp
git add -A && git commit -qm one

: >"$work/calls"; run; expect 1 "a committed misformat fails"
: >"$work/calls"; run; expect 1 "a failing run stamps nothing, so it fails again"
[ "$(checked)" = 2 ] || { echo "check-format cache: expected both files checked again, got $(checked)" >&2; failures=$((failures + 1)); }

printf 'int b();\n' >bad.cpp && git commit -qam two
: >"$work/calls"; run; expect 0 "formatted files pass"
: >"$work/calls"; run; expect 0 "stamped files pass"
[ "$(checked)" = 0 ] || { echo "check-format cache: expected no file read on the second pass, got $(checked)" >&2; failures=$((failures + 1)); }

printf 'int   a();\n' >good.cpp
: >"$work/calls"; run; expect 1 "an uncommitted misformat of a stamped file fails"
git checkout -q good.cpp

printf 'BasedOnStyle: LLVM\nSpaceBeforeParens: Always\n' >.clang-format && git commit -qam three
: >"$work/calls"; run; expect 1 "another configuration checks the stamped files again"

status=0
(cd "$work/repo" && LUTMORA_CHECK_CACHE=off scripts/check-format.sh) >"$work/out" 2>&1 || status=$?
expect 1 "with the cache off every file is checked"

exit $((failures > 0))
