# Sourced by demo/run.sh and demo/wizard.sh (which set bin, here, top, run, machine and WINEPREFIX):
# a fresh Wine prefix, the service pack built into it (demo/pack.sh), the prefix held open so the
# suite's services live, the demo machine seeded (demo/machine.sh), and the machine shown before the run.

# A fresh machine every time: the demo never runs on what an earlier run left.
[ -d "$WINEPREFIX" ] && { WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
"$top/scripts/wine-prefix.sh"
drive="$WINEPREFIX/drive_c"
sp="$drive/demo-sp"
"$here/pack.sh" "$bin"

# Wine ends the services when no ordinary program runs: demo_machine holds the prefix until the end.
hold="$drive/demo-hold.done"
"$run" "$machine" hold 'C:\demo-hold.done' &
holder=$!
trap 'touch "$hold"; wait $holder 2>/dev/null || true' EXIT
sleep 1
"$here/machine.sh" "$bin"

. "$here/show.sh"
echo
echo "== The machine before the run"
show_machine
