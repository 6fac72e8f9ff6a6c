#!/usr/bin/env bash
# Runs a command on a virtual X display of 1280x900 (or the size TESSIK_SCREEN names, such as
# 800x600x24) with a window manager (openbox) running, so that top-level windows get the title
# bars and borders of a clerk's desktop; the command's Qt programs use that display. Needs
# xvfb-run and openbox. Exits with the command's status.
set -uo pipefail
if [ -z "${TESSIK_WITH_WINDOW_MANAGER:-}" ]; then
  exec env TESSIK_WITH_WINDOW_MANAGER=1 xvfb-run -a -s "-screen 0 ${TESSIK_SCREEN:-1280x900x24}" "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
# The manager is up once it has claimed the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
