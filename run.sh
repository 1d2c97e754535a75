#!/usr/bin/env bash
# Installs what is missing, builds CORVELANE and starts it.
set -euo pipefail
CORVELANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$CORVELANE_ROOT/tools/setup.sh"
corvelane_install_packages
corvelane_configure_and_build
if [ ! -x "$CORVELANE_ROOT/build/app/corvelane" ]; then
  echo "The build did not make build/app/corvelane." >&2
  exit 1
fi
exec "$CORVELANE_ROOT/build/app/corvelane"
