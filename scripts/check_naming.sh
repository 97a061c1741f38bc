#!/usr/bin/env bash
# Our own folders keep their naming style. Each such folder holds a .clang-tidy with
# only readability-identifier-naming, stating the folder's convention; folders whose
# names come from the devices' and platforms' interfaces have none and are not read.
# The check reads a build folder's compile_commands.json (a unity batch stands for each
# of its sources) and fails on any naming warning, or on a source clang-tidy cannot
# parse, since nothing of that file was checked.
#   scripts/check_naming.sh [--build <dir>]            every source of those folders
#   scripts/check_naming.sh [--build <dir>] <commit>   only files changed since <commit>
#                                                      (a changed header: its folder)
#   scripts/check_naming.sh --expect-fail <dir>        the check of the check: <dir>
#       holds a .clang-tidy, sources and refused.txt, the names the check must refuse;
#       succeeds only if exactly those are refused
# VELMORAN_JOBS caps the parallel clang-tidy runs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(pwd)

build=build
expect=
since=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --expect-fail) expect=$2; shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) since=$1; shift ;;
    esac
done

tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ]; then
    echo "clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi
jobs=${VELMORAN_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$expect" ]; then
    expect=$(cd "$expect" && pwd)
    folders=("$expect")
    # The fixture is built by nothing: one plain command per source.
    python3 - "$expect" "$work/compile_commands.json" <<'EOF'
import glob, json, os, sys
d = sys.argv[1]
json.dump([{"directory": d, "file": f, "command": "c++ -std=c++17 -fsyntax-only " + f}
           for f in sorted(glob.glob(os.path.join(d, "*.cpp")))], open(sys.argv[2], "w"))
EOF
    sources=$(cd "$expect" && ls ./*.cpp | sed "s#^\./#$expect/#")
else
    db="$build/compile_commands.json"
    if [ ! -f "$db" ]; then
        echo "no $db: configure the build first (cmake -S . -B $build)" >&2
        exit 2
    fi
    # The folders: every tracked .clang-tidy that turns the naming check on (the
    # scripts' own fixtures aside); a folder below one is checked with it.
    mapfile -t folders < <(git ls-files -z '*.clang-tidy' | xargs -0 -r grep -l 'readability-identifier-naming' |
        grep -v '^scripts/tests/' | xargs -r -n 1 dirname | sed "s#^#$tree/#")
    mode=all
    changed=()
    if [ -n "$since" ]; then
        mode=since
        mapfile -t changed < <(git diff --name-only --diff-filter=d "$since" -- '*.c' '*.cpp' '*.h' | sed "s#^#$tree/#")
    fi
    # Each source gets its own entry; a unity batch's command stands for the files it
    # includes. Only files in the folders (and changed, when a commit is given) are kept.
    python3 - "$db" "$work/compile_commands.json" "$mode" "${folders[@]}" -- "${changed[@]}" >"$work/sources" <<'EOF'
import json, os, re, sys
mode, args = sys.argv[3], sys.argv[4:]
cut = args.index("--")
folders, changed = args[:cut], args[cut + 1:]
def inside(path, folder):
    return path.startswith(folder.rstrip("/") + "/")
def mine(path):
    return any(inside(path, f) for f in folders)
keep = None
if mode == "since":
    # a changed source is checked itself; a changed header, through its folder's sources
    keep = set()
    for c in changed:
        if mine(c):
            keep.update([c] if c.endswith((".c", ".cpp")) else [f for f in folders if inside(c, f)])
def wanted(path):
    if not mine(path):
        return False
    if keep is None:
        return True
    return path in keep or any(inside(path, k) for k in keep)
include = re.compile(r'^#include "([^"]+)"', re.M)
out, seen = [], set()
for e in json.load(open(sys.argv[1])):
    f = e["file"]
    files = [f]
    if "/Unity/unity_" in f:
        with open(f) as u:
            files = include.findall(u.read())
    for src in files:
        src = os.path.normpath(src)
        if src in seen or not wanted(src):
            continue
        seen.add(src)
        n = dict(e, file=src)
        if "command" in n:
            n["command"] = n["command"].replace(f, src)
        else:
            n["arguments"] = [src if a == f else a for a in n["arguments"]]
        out.append(n)
        print(src)
json.dump(out, open(sys.argv[2], "w"))
EOF
    sources=$(cat "$work/sources")
fi

# Sources of the folders that no build command compiles (fuzz targets outside a fuzz
# build) cannot be parsed as built: named, not checked.
if [ -z "$expect" ] && [ -z "$since" ]; then
    for folder in "${folders[@]}"; do
        git ls-files "${folder#"$tree"/}" | grep -E '\.(c|cpp)$' | sed "s#^#$tree/#"
    done | sort | comm -23 - <(sort "$work/sources") | sed 's#^#not built here, not checked: #' >&2
fi

if [ -z "$sources" ]; then
    exit 0
fi
status=0
printf '%s\n' $sources | xargs -r -P "$jobs" -n 4 "$tidy" --quiet -p "$work" \
    --extra-arg=-Wno-unknown-warning-option >"$work/out" 2>"$work/err" || status=$?
refused=$(grep -E '\[readability-identifier-naming\]$|\[clang-diagnostic-error\]$' "$work/out" | sort -u || true)
# clang-tidy ends with 1 on a source it could not parse (listed above); any other end,
# or a 1 with nothing listed, means a file went unchecked.
if { [ "$status" -ne 0 ] && [ "$status" -ne 123 ]; } || { [ "$status" -eq 123 ] && [ -z "$refused" ]; }; then
    cat "$work/out" "$work/err" >&2
    echo "clang-tidy failed (xargs status $status): not every source was checked" >&2
    exit 2
fi

if [ -n "$expect" ]; then
    got=$(printf '%s\n' "$refused" | sed -n "s/.*invalid case style for [^']*'\([^']*\)'.*/\1/p" | sort -u)
    want=$(grep -v '^#' "$expect/refused.txt" | sort -u)
    if [ "$got" != "$want" ] || printf '%s\n' "$refused" | grep -q 'clang-diagnostic-error'; then
        printf '%s\n' "$refused"
        echo "the check refused [$(echo $got)], expected [$(echo $want)]" >&2
        exit 1
    fi
    echo "the check refuses $(echo $want | wc -w) names out of style, and only those"
    exit 0
fi
if [ -n "$refused" ]; then
    printf '%s\n' "$refused"
    echo "names out of their folder's style (the folder's .clang-tidy states it)" >&2
    exit 1
fi
echo "$(printf '%s\n' $sources | wc -l) sources keep their folders' naming style"
