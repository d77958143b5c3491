#!/bin/sh
# The demo, run as a person would: the same service pack and machine as demo/run.sh, but update.exe
# runs its wizard on an Xvfb screen of its own (no display of the user's is needed or touched), driven
# by demo_wizard: Next through the welcome and product pages, the product setups' engines showing
# their pages (wait page with the services stopped and the copy, done page), Finish. Every page
# shown is kept as a numbered screenshot in build/demo-wizard/, with one contact sheet of the whole
# run (contact-sheet.png); then what changed is printed as the silent demo prints it.
#   Usage: demo/wizard.sh BIN   (BIN: the Windows build's bin folder)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
export WINEPREFIX="$top/build/demo-prefix"
run="$top/scripts/wine-run"
machine="$bin/demo_machine.exe"
shots="$top/build/demo-wizard"

rm -rf "$shots"
mkdir -p "$shots"
. "$here/prepare.sh"

echo
records="$drive/Program Files/Lumora/Services/record.txt"
: > "$records"
echo "== update.exe, its wizard driven on an Xvfb screen (screenshots in build/demo-wizard/)"
started=$(date +%s)
status=0
"$run" "$bin/demo_wizard.exe" 'C:\demo-sp' "Z:$(printf '%s' "$shots" | tr / '\\')" | tr -d '\r' || status=$?
echo "  (the run took $(( $(date +%s) - started )) s)"
[ "$status" -eq 2 ] && { echo "the wizard could not be driven to its end" >&2; exit 1; }

# One picture of the whole run: the screenshots in order, each under its name.
montage "$shots"/[0-9]*.png -tile 4x -geometry 512x384+6+6 -font DejaVu-Sans -pointsize 14 -set label '%t' \
    -background '#d8d8d8' "$shots/contact-sheet.png"
echo "  contact sheet: build/demo-wizard/contact-sheet.png ($(ls "$shots"/[0-9]*.png | wc -l) pages)"

echo
echo "== The machine after the run"
show_machine
show_results "$records" "$sp/temp/OVSPsetup.LOG"
