#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it with the example project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATHERLY_TESTS=OFF -DGATHERLY_BENCH=OFF
cmake --build build -j2
exec ./build/bin/gatherly ./build/bin/Project/Example.gly
