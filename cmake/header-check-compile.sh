#!/usr/bin/env bash
# Compiler launcher of the public-header check (clang only). A check unit
# proves that its header compiles; nothing links its object, so the unit is
# only parsed (-fsyntax-only) and the object the build expects is left
# empty. A unit named NAME.prefix.cpp is a header that other headers'
# checks start from: it is compiled into the precompiled header NAME.pch
# beside it, with the same flags, so its own check and its prefix are one
# compile. The rest of the command line (ccache and the compiler first)
# runs as given.
set -euo pipefail
args=()
object=""
source=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o) object=$2; shift 2 ;;
    -c) source=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$object" ] || [ -z "$source" ]; then
  echo "header-check-compile: expected -c SOURCE and -o OBJECT" >&2
  exit 2
fi
case "$source" in
  *.prefix.cpp)
    "${args[@]}" -Xclang -fno-pch-timestamp -fpch-instantiate-templates \
      -x c++-header "$source" -o "${source%.prefix.cpp}.pch" ;;
  *)
    "${args[@]}" -fsyntax-only "$source" ;;
esac
: >"$object"
