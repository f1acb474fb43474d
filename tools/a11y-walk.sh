#!/usr/bin/env bash
# Walks Plinkard's windows on the desktop's accessibility bus, as a screen
# reader sees them, and lists every control that has no name. Run by hand:
#
#   tools/a11y-walk.sh build-dev/app/plinkard [FOLDER]
#
# It starts its own X server (Xvfb), session bus, accessibility bus and
# window manager, starts Plinkard in FOLDER (default: a new temporary folder
# with a small catalogue, made with plinkard-catalog from the same build),
# opens "List All" three times and "Search", the sort menu of a result list
# (Shift+F10) and a window's system menu (Alt+-), then the CDs window,
# "Duplicates", "Check Catalogue", the CDs list's menu and the Window menu,
# and walks the whole tree after each. Exit status: 0 when every control has a name, 1 otherwise.
#
# Needs the Debian packages xvfb xauth dbus dbus-x11 at-spi2-core openbox
# xdotool python3-pyatspi.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 PLINKARD [FOLDER]" >&2; exit 2; }
exe="$(realpath "$1")"
folder="${2:-}"
# A settings folder of its own: the walk neither reads nor writes the user's.
temps=("$(mktemp -d)")
trap 'rm -rf "${temps[@]}"' EXIT
export XDG_CONFIG_HOME="${temps[0]}"
if [ -z "$folder" ]; then
  folder="$(mktemp -d)"
  temps+=("$folder")
  mkdir -p "$folder/music/[Muddy Waters] Blues"
  touch "$folder/music/[Solo] Top Song.mp3" \
        "$folder/music/[Muddy Waters] Blues/[Muddy Waters] Mannish Boy.mp3" \
        "$folder/music/[Muddy Waters] Blues/[Muddy Waters] Rollin' Stone.mp3"
  catalog="$(dirname "$exe")/../tools/plinkard-catalog"
  # Two CDs holding the same songs, so that "Duplicates" has a window to show.
  (cd "$folder" && "$catalog" create >/dev/null && "$catalog" import --cd "Walk" music >/dev/null &&
     "$catalog" import --cd "Walk 2" music >/dev/null)
fi
export PLINKARD_EXE="$exe" PLINKARD_FOLDER="$folder" A11Y_WALK_PY="$here/a11y-walk.py"
status=0
xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- bash -c '
  set -e
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  openbox >/dev/null 2>&1 &
  sleep 1
  cd "$PLINKARD_FOLDER"
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 "$PLINKARD_EXE" >/dev/null 2>&1 &
  app=$!
  sleep 4
  status=0
  /usr/bin/python3 "$A11Y_WALK_PY" || status=$?
  kill $app 2>/dev/null || true
  exit $status' || status=$?
exit $status
