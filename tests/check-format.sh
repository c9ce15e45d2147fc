#!/bin/bash
# Fails when a C++ file of the project differs from what clang-format makes of it.
set -euo pipefail
cd "$1"
mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted"
