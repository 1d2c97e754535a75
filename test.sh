#!/usr/bin/env bash
# Installs what is missing, builds CORVELANE into build/ and runs every test.
set -euo pipefail
CORVELANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$CORVELANE_ROOT/tools/setup.sh"
corvelane_install_packages
corvelane_configure_and_build
cd "$CORVELANE_ROOT/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
