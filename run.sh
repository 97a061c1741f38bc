#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it. Arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Velmoran
exec ./build/app/Velmoran "$@"
