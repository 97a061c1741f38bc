#!/usr/bin/env bash
# The C and C++ files keep the tree's own style (.clang-format). The tree was formatted
# whole once, so the check reads every tracked source: a changed line out of style fails
# it, with clang-format's own message naming file and line.
#   scripts/check_format.sh            every tracked .c, .cpp and .h file
#   scripts/check_format.sh <commit>   only the lines changed since <commit>
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
    out=$(git clang-format --quiet --diff --extensions c,cpp,h "$1" -- || true)
    if [ -n "$out" ] && [ "$out" != "no modified files to format" ]; then
        printf '%s\n' "$out"
        echo "lines changed since $1 are out of the tree's style: run git clang-format $1" >&2
        exit 1
    fi
    exit 0
fi
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 64 clang-format --dry-run -Werror
