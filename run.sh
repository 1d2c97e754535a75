#!/usr/bin/env bash
# Installs what is missing, builds CORVELANE and starts it.
set -euo pipefail
CORVELANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$CORVELANE_ROOT/tools/setup.sh"
corvelane_install_packages
corvelane_configure_and_build
if [ -x "$CORVELANE_ROOT/build/app/corvelane" ]; then
  exec "$CORVELANE_ROOT/build/app/corvelane"
fi
echo "CORVELANE is built, but there is no window yet: the main window comes with the interface layer."
