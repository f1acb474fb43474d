#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and uses what was installed as a
# user would: both programs' --version, a catalogue created, imported,
# listed and searched by the installed plinkard-catalog, the installed
# plinkard started on it and its window closed, the bash completion, and the desktop
# entry, metadata, icons and manual pages checked by Debian's validators.
#   install-check.sh BUILD-FOLDER DESKTOP-ID VERSION
set -euo pipefail
build=$1 id=$2 version=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "install-check: $*" >&2
    exit 1
}
expect() { # expect WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
bin=$usr/bin
share=$usr/share

for f in bin/plinkard bin/plinkard-catalog \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg \
    share/man/man1/plinkard.1.gz share/man/man1/plinkard-catalog.1.gz \
    share/bash-completion/completions/plinkard-catalog share/doc/plinkard/copyright \
    share/doc/plinkard/changelog.gz; do
    [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
for size in 16 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x$size/apps/$id.png
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The validators: no errors and no warnings.
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
for page in "$share"/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
done

# The manual page describes every command and option the tool's --help names.
manual=$(zcat "$share/man/man1/plinkard-catalog.1.gz" | groff -man -Tascii -P-cbou 2>/dev/null)
usage=$("$bin/plinkard-catalog" --help)
for command in $(awk '$1 == "plinkard-catalog" && $2 !~ /^-/ { print $2 }' <<<"$usage"); do
    grep -qE "^ +$command( |$)" <<<"$manual" || fail "plinkard-catalog(1) does not describe $command"
    help=$("$bin/plinkard-catalog" "$command" --help)
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        grep -qF -- "$option" <<<"$manual" || fail "plinkard-catalog(1) does not name $command's $option"
    done
done

# --version names the version and the licence, with or without a display.
# (Outputs are taken whole before they are looked at: a reader that stops
# early would fail the writer under pipefail.)
headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 "$@"; }
text=$("$bin/plinkard-catalog" --version)
expect "plinkard-catalog --version" "plinkard-catalog $version" "${text%%$'\n'*}"
[[ $text == *GPL-3.0-or-later* ]] || fail "no licence in plinkard-catalog --version"
text=$(headless "$bin/plinkard" --version)
expect "plinkard --version" "plinkard $version" "${text%%$'\n'*}"
[[ $text == *GPL-3.0-or-later* ]] || fail "no licence in plinkard --version"
text=$(headless "$bin/plinkard" --help)
[[ $text == *--version* ]] || fail "plinkard --help names no --version"
status=0
headless "$bin/plinkard" --no-such-option 2>/dev/null || status=$?
expect "plinkard --no-such-option's exit status" 2 "$status"

# A catalogue made, filled and searched by the installed tool.
work=$tmp/work
mkdir -p "$work/music/Album"
: >"$work/music/[Ann] One.mp3"
: >"$work/music/Album/[Bob] Two.mp3"
cd "$work"
"$bin/plinkard-catalog" create >/dev/null
"$bin/plinkard-catalog" import --cd "CD 1" music >/dev/null
expect "search" "$(printf 'Bob\tTwo\tAlbum\tCD 1\t')" "$("$bin/plinkard-catalog" search --artist bo)"
expect "list" 2 "$("$bin/plinkard-catalog" list | wc -l)"

# The installed program starts on it, on an X server of its own, and ends
# when its window is closed as a window manager closes it (close-window.py).
status=0
xvfb-run -a env -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    timeout 120 bash -c '
        "$1" 2>"$2" &
        app=$!
        if ! /usr/bin/python3 "$3" plinkard 60; then
            echo "no window of plinkard appeared" >>"$2"
            kill "$app"
        fi
        wait "$app"' _ "$bin/plinkard" "$tmp/stderr" "$here/close-window.py" || status=$?
expect "plinkard's exit status (stderr: $(cat "$tmp/stderr"))" 0 "$status"
expect "list after plinkard" 2 "$("$bin/plinkard-catalog" list | wc -l)"
grep -q '^geometry=' "$tmp/config/plinkard/plinkard.conf" 2>/dev/null ||
    fail "closing plinkard kept no window geometry in its settings file"

# The completion offers the installed program's commands and options. The
# two helpers it takes from the bash-completion package are stood in for.
completions() { # completions WORD...: what completing the last word offers
    PATH=$bin:$PATH bash -c '
        _init_completion() {
            words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
            cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        }
        _filedir() { COMPREPLY=(FILES); }
        source "$0"
        COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
        _plinkard_catalog
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
    ' "$share/bash-completion/completions/plinkard-catalog" plinkard-catalog "$@"
}
offers() { # offers WHAT OFFERED WORD...: each WORD is among the OFFERED
    local w
    for w in "${@:3}"; do
        [[ " $2 " == *" $w "* ]] || fail "$1: [$w] not among [$2]"
    done
}
offers "completion of ''" "$(completions '')" create import list search --help --version
expect "completion of 's'" "search" "$(completions s)"
expect "completion of 'search --a'" "--album --artist" "$(completions search --a)"
offers "completion of 'create --'" "$(completions create --)" --help --unique-albums
expect "completion of 'list --catalog '" "FILES" "$(completions list --catalog '')"
expect "completion of 'import --cd '" "" "$(completions import --cd '')"
offers "completion of 'import --'" "$(completions import --)" --odd-names --ext --sizes
expect "completion of 'import --odd-names '" "ask dash keep skip-file skip-folder tags" \
    "$(completions import --odd-names '')"
expect "completion of 'import --ext mp3,o'" "mp3,ogg mp3,opus" "$(completions import --ext mp3,o)"
expect "completion of 'list --fields artist,s'" "artist,size artist,song" \
    "$(completions list --fields artist,s)"
offers "completion of 'cds --fields '" "$(completions cds --fields '')" cd label location uuid
offers "completion of 'e'" "$(completions e)" edit-cd
offers "completion of 'edit-cd --'" "$(completions edit-cd --)" --notes --location
echo "install-check: all passed"
