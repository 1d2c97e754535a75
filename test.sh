#!/usr/bin/env bash
# Installs what is missing, builds CORVELANE into build/ and runs every test.
set -euo pipefail
CORVELANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$CORVELANE_ROOT/tools/setup.sh"
corvelane_install_packages
# A warning fails the build here, even in a build folder configured without.
corvelane_configure_and_build -DCORVELANE_WERROR=ON
cd "$CORVELANE_ROOT/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
