#!/usr/bin/env bash
# Takes the README's screenshot: the main window with a result window (List
# All) and the CDs window open, on a small collection of its own, under an X
# server of its own (Xvfb), and writes it as a PNG.
#
#   tools/screenshot.sh BUILD-FOLDER [OUT.png]     (default docs/screenshot.png)
#
# Needs the Debian packages xvfb xauth xdotool imagemagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 BUILD-FOLDER [OUT.png]" >&2; exit 2; }
build="$(realpath "$1")"
out="$(realpath -m "${2:-$here/../docs/screenshot.png}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A few discs' worth of songs, in the folder layout the import reads.
song() { mkdir -p "$work/music/$1" && touch "$work/music/$1/$2.mp3"; }
song "Blue Train/[John Coltrane] Blue Train" "[John Coltrane] Blue Train"
song "Blue Train/[John Coltrane] Blue Train" "[John Coltrane] Moment's Notice"
song "Blue Train/[John Coltrane] Blue Train" "[John Coltrane] Locomotion"
song "Kind of Blue/[Miles Davis] Kind of Blue" "[Miles Davis] So What"
song "Kind of Blue/[Miles Davis] Kind of Blue" "[Miles Davis] Freddie Freeloader"
song "Kind of Blue/[Miles Davis] Kind of Blue" "[Miles Davis] Blue in Green"
song "Mingus Ah Um/[Charles Mingus] Mingus Ah Um" "[Charles Mingus] Better Git It in Your Soul"
song "Mingus Ah Um/[Charles Mingus] Mingus Ah Um" "[Charles Mingus] Goodbye Pork Pie Hat"
song "Time Out/[Dave Brubeck Quartet] Time Out" "[Dave Brubeck Quartet] Take Five"
song "Time Out/[Dave Brubeck Quartet] Time Out" "[Dave Brubeck Quartet] Blue Rondo à la Turk"
song "Jazz Sampler/[Miles Davis] Best Of" "[Miles Davis] So What"
catalog="$build/tools/plinkard-catalog"
(
    cd "$work"
    "$catalog" create >/dev/null
    for cd in "Blue Train" "Kind of Blue" "Mingus Ah Um" "Time Out" "Jazz Sampler"; do
        "$catalog" import --cd "$cd" "music/$cd" >/dev/null
    done
)

export PLINKARD_EXE="$build/app/plinkard" PLINKARD_FOLDER="$work" OUT="$out"
# Settings of its own: the user's recent catalogues and geometry stay out.
export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
    set -e
    cd "$PLINKARD_FOLDER"
    ASAN_OPTIONS=detect_leaks=0 "$PLINKARD_EXE" >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 50); do
        window=$(xdotool search --name "^Plinkard" 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "screenshot: no window of plinkard appeared" >&2; kill $app; exit 1; }
    sleep 1
    # Without a window manager the window takes the focus when told to.
    xdotool windowfocus --sync "$window" 2>/dev/null
    # Room for both windows side by side.
    xdotool windowsize --sync "$window" 900 520
    # The import dialog shown at start goes; List All, then Utilities > CDs...
    xdotool key Escape
    sleep 0.3
    xdotool key ctrl+l
    sleep 0.5
    xdotool key alt+u c
    sleep 1
    # Window > Tile, so that neither hides the other.
    xdotool key alt+w t
    sleep 1
    import -window "$window" "$OUT"
    kill $app'
echo "screenshot: wrote $out"
