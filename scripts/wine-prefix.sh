#!/bin/sh
# Creates the private Wine prefix when it is missing (headless: null graphics driver) and warms it,
# so that tests started in parallel find a running, initialised wineserver.
set -eu
. "$(dirname "$0")/wine-env.sh"
cd /    # never start Wine from a folder holding an exe named like a builtin

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # Without a window manager a hidden top-level window otherwise stalls under Xvfb.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -k || true
    wineserver -w
fi
# Caption buttons and dialog glyphs are drawn with Marlett, and Wine's own dialogs use Tahoma and
# MS Sans Serif: Debian's fonts-wine holds them, but this Wine does not look into the package's folder,
# so they are copied into the prefix's Fonts folder, where every Wine program finds them.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp -n /usr/share/wine/fonts/* "$fonts"/
fi
# Keep one wineserver alive through the test run: an on-demand server quits 3 s after its last
# client, and a program that starts in that moment fails to connect. This one quits 60 s after the
# last client. A server already running (exit code 2) is either persistent already or about to quit.
if ! wineserver -p60 2>/dev/null; then
    timeout 5 wineserver -w || true
    wineserver -p60 2>/dev/null || true
fi
# The first start after a cold boot is slow and now and then fails: try a few times.
for attempt in 1 2 3; do
    if wine cmd /c exit 0 >/dev/null 2>&1; then exit 0; fi
    echo "Wine warm-up attempt $attempt failed, retrying" >&2
    sleep 2
done
echo "Wine does not start in $WINEPREFIX" >&2
exit 1
