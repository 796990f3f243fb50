#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts QUV.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" release
exec "$here/build/release/bin/Quv" "$@"
