#!/usr/bin/env bash
# Fails when a tracked C++ file differs from .clang-format, naming each
# difference. Pinned to clang-format 14, the version the tree is formatted
# with: other versions break some lines differently.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format-14 --dry-run --Werror "${files[@]}"
