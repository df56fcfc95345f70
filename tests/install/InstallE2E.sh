#!/usr/bin/env bash
# The programs installed into a temporary prefix run on their own: the installed recorder shows
# the same main window (skins, icon) as the build tree's, `Probex devices` works, and neither
# reads anything from the source or build tree, which are hidden from them (an empty file system
# mounted over each in a private mount namespace; where none can be made, every file the
# programs touch is traced instead). The desktop entry and AppStream metadata validate.
#   InstallE2E.sh <build tree> <source tree> <version> <application id>
# Needs the test display ($DISPLAY) and sound server.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") version=$3 app_id=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/capvane-install.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
case "$work/" in "$build"/* | "$source"/*) fail "the work folder $work lies in a hidden tree" ;; esac
# A program started in a hidden tree would still reach it through its working folder.
cd "$work"
# The windows go to the test display, whatever platform the other tests run Qt on.
[ -n "${DISPLAY:-}" ] || fail "no test display"
export QT_QPA_PLATFORM=xcb

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"
    fail "cmake --install"
}

# The desktop's view of the installation.
entry=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x$size" ] ||
        fail "icon $png is not ${size}x$size"
done
grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metadata's release is not $version"

# Hiding the trees: a private mount namespace when this machine allows one.
if unshare --mount true 2>/dev/null; then
    hidden() {
        # The build tree first: it may lie inside the source tree.
        unshare --mount -- sh -c 'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" &&
            shift 2 && exec "$@"' sh "$build" "$source" "$@"
    }
else
    command -v strace >/dev/null || fail "neither a mount namespace nor strace"
    hidden() { strace -f -qq -e trace=%file -o "$work/trace.$BASHPID" "$@"; }
fi
# No file of either tree was touched (only meaningful when tracing).
check_untouched() {
    local trace
    for trace in "$work"/trace.*; do
        [ -e "$trace" ] || continue
        if grep -E "\"($build|$source)(/|\")" "$trace" >"$work/touched"; then
            head -5 "$work/touched" >&2
            fail "a program read the source or build tree"
        fi
    done
}

# --help and --version answer without a display, a program home or the instance lock.
out=$(env -u DISPLAY CAPVANE_HOME="$work/unused-home" "$prefix/bin/Capvane" --version) ||
    fail "Capvane --version"
[ "$(head -1 <<<"$out")" = "Capvane (Quillo录屏软件) $version" ] || fail "Capvane --version: $out"
[ ! -e "$work/unused-home" ] || fail "Capvane --version made its program home"
"$prefix/bin/Capvane" --help | grep -q '^Usage: Capvane' || fail "Capvane --help"
"$prefix/bin/Probex" --help | grep -q 'usage: Probex' || fail "Probex --help"
[ "$(head -1 < <("$prefix/bin/Probex" --version))" = "Probex (Quillo录屏软件) $version" ] ||
    fail "Probex --version"

# The main window of the program at `1`, started with a fresh program home `2` (through the
# hiding wrapper when `3` is "hidden"): screenshot <2>.png, icon <2>.icon, class <2>.class.
show_window() {
    local program=$1 home=$work/$2
    mkdir -p "$home"  # empty unless the caller put something there
    if [ "${3:-}" = hidden ]; then
        CAPVANE_HOME=$home hidden "$program" >"$work/$2.log" 2>&1 &
    else
        CAPVANE_HOME=$home "$program" >"$work/$2.log" 2>&1 &
    fi
    pids+=($!)
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name 'Quillo录屏软件' | head -1) || {
        cat "$work/$2.log" >&2
        fail "$program showed no main window"
    }
    # Nothing hovered, and the first paints done.
    xdotool mousemove 0 0
    sleep 1.5
    import -window "$wid" "$work/$2.png"
    xprop -notype -id "$wid" -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON >"$work/$2.icon"
    xprop -notype -id "$wid" WM_CLASS | sed 's/.*", "\(.*\)"/\1/' >"$work/$2.class"
}
# Ends the program whose window was shown last with SIGTERM, as a log-out would: it exits 0
# within 15 s.
end_last() {
    local job=${pids[-1]} status=0 i
    kill -TERM "$(xdotool getwindowpid "$wid")"
    for i in $(seq 150); do
        kill -0 "$job" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$job" 2>/dev/null && fail "the program did not end within 15 s of SIGTERM"
    wait "$job" || status=$?
    unset 'pids[-1]'
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# The build tree's recorder with its first start behind it, so that no guide holds it up.
mkdir -p "$work/built"
printf '[COMMON]\nISINSTALLED=1\n' >"$work/built/Capvane.ini"
show_window "$build/bin/Capvane" built
end_last
# The installed one at its first start runs the guide from beside itself: a stand-in that notes
# where it was started from.
printf '#!/bin/sh\necho "$0" >>"%s"\n' "$work/guide-starts" >"$prefix/bin/Tourlin"
chmod 755 "$prefix/bin/Tourlin"
show_window "$prefix/bin/Capvane" installed hidden
[ "$(cat "$work/guide-starts" 2>/dev/null)" = "$prefix/bin/Tourlin" ] ||
    fail "the installed recorder did not start the guide beside it"

# While it runs (holding the instance lock of that home), --version still answers.
CAPVANE_HOME=$work/installed "$prefix/bin/Capvane" --version >/dev/null ||
    fail "Capvane --version beside a running recorder"
# Its engine lists the devices from the prefix too.
devices=$(CAPVANE_HOME=$work/probex hidden "$prefix/bin/Probex" devices) ||
    fail "Probex devices from the prefix"
grep -q "^audio	" <<<"$devices" || fail "Probex devices listed no microphone: $devices"
end_last
check_untouched
# The recorder's engine, made once its window showed, listed the devices through its media
# module (libcapvane_media.so) from the prefix.
grep -q '"capvane_mic"' "$work/installed/LogDevice.txt" 2>/dev/null ||
    fail "the installed recorder listed no devices: $(cat "$work/installed.log")"

# The same window: skins and pictures found, the same icon (the logo's opaque blue #3370ff).
differing=$(compare -metric AE "$work/built.png" "$work/installed.png" null: 2>&1) || true
[ "$differing" = 0 ] || fail "the installed main window differs in $differing pixels"
grep -q '\b4281561343\b' "$work/installed.icon" || fail "the window has not the program's icon"
cmp -s "$work/built.icon" "$work/installed.icon" || fail "the installed window's icon differs"
[ "$(cat "$work/installed.class")" = "$(sed -n 's/^StartupWMClass=//p' "$entry")" ] ||
    fail "window class $(cat "$work/installed.class") is not the desktop entry's StartupWMClass"
echo "installed into $prefix and ran with the build and source trees hidden"
