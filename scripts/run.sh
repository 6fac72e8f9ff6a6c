#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it with ./data as its working folder,
# where it keeps its data files and tessik.INI (both are created on the first run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh
bash scripts/build.sh build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "tessik: there is no display to open its windows on." >&2
  echo "Run it under a virtual X server instead:  xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi

mkdir -p data
cd data
exec ../build/tessik "$@"
