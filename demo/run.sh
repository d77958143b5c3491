#!/bin/sh
# The demo: a service pack that really patches a machine. It builds the pack from demo/pack (catalogue,
# answer file, one folder per product with the product setup, the engine, SETUP.INF, the install
# profile, archives made with mfpack and the patch's version library), seeds a fresh Wine prefix of its
# own as the demo machine (demo/machine.sh), shows the machine, prints the plan of the run (update.exe
# /plan), runs update.exe silently and shows what changed.
#   Usage: demo/run.sh BIN   (BIN: the Windows build's bin folder)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
export WINEPREFIX="$top/build/demo-prefix"
run="$top/scripts/wine-run"
machine="$bin/demo_machine.exe"

# A fresh machine every time: the demo never runs on what an earlier run left.
[ -d "$WINEPREFIX" ] && { WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
"$top/scripts/wine-prefix.sh"
drive="$WINEPREFIX/drive_c"

# ---- The service pack, built from demo/pack --------------------------------------------------------
sp="$drive/demo-sp"
"$here/pack.sh" "$bin"

# ---- The machine --------------------------------------------------------------------------------------
# Wine ends the services when no ordinary program runs: demo_machine holds the prefix until the end.
hold="$drive/demo-hold.done"
"$run" "$machine" hold 'C:\demo-hold.done' &
holder=$!
trap 'touch "$hold"; wait $holder 2>/dev/null || true' EXIT
sleep 1
"$here/machine.sh" "$bin"

show_machine() {
    echo "-- installed-product records"
    "$run" "$machine" records LumoraAB ClientAgentNT SQL_DBagent Exchange_DBagent | tr -d '\r'
    echo "-- files of the products"
    "$run" "$machine" versions 'C:\Program Files\Lumora\Agent' | tr -d '\r'
    "$run" "$machine" versions 'C:\Program Files\Lumora\DBAgent' | tr -d '\r'
    echo "-- the suite's services"
    "$run" "$machine" services OVSDiscoverySvc DbxRemoteService DbxLinkService | tr -d '\r'
    echo "-- the products' uninstall commands"
    for code in '{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E02}' '{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0C}'; do
        "$run" reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" /v UninstallString |
            tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p' | sed 's/^/  /'
    done
}
echo
echo "== The machine before the run"
show_machine

# ---- The plan -----------------------------------------------------------------------------------------
# What the run would do, read by the administrator before it: update.exe /plan changes nothing.
echo
echo "== update.exe /QC /plan  (what the run would do; nothing is changed)"
"$run" cmd /v:on /c "set TMP=C:\\demo-sp\\temp&& start /wait C:\\demo-sp\\update.exe /QC /plan:C:\\demo-sp\\temp\\plan.txt & echo update.exe /plan exit code !ERRORLEVEL!" |
    tr -d '\r' > "$sp/temp/plan-exit.txt"
tr -d '\r' < "$sp/temp/plan.txt" | sed 's/^/  /'
sed 's/^/  /' "$sp/temp/plan-exit.txt"

# ---- The run ------------------------------------------------------------------------------------------
echo
records="$drive/Program Files/Lumora/Services/record.txt"
: > "$records"
echo "== update.exe /QC  (catalogue: $(grep -c '^Product=' "$here/pack/catalog.ini") products)"
started=$(date +%s)
"$run" cmd /v:on /c "set TMP=C:\\demo-sp\\temp&& start /wait C:\\demo-sp\\update.exe /QC & echo update.exe exit code !ERRORLEVEL!" | tr -d '\r'
echo "  (the run took $(( $(date +%s) - started )) s)"

echo
echo "== The machine after the run"
show_machine
echo "-- services stopped and started during the run, in order"
tr -d '\r' < "$records" | sed 's/^/  /'
echo
echo "== Error file SpError.txt"
if [ -s "$sp/SpError.txt" ]; then tr -d '\r' < "$sp/SpError.txt" | sed 's/^/  /'; else echo "  (empty: no errors)"; fi
echo
echo "== Trace log OVSPsetup.LOG: eligibility, the setups, what the engines found and did"
tr -d '\r' < "$sp/temp/OVSPsetup.LOG" | cut -c28- | sed 's/^> //' |
    grep -E 'Allow Upgrade|DoInstall - "|Patch (Version|Build)|Existing (Version|Build)|This is .* setup|home directory$|^C:.*\\$|topp|tarted|ERROR|completed|END OF SETUP' |
    sed 's/^/  /'
echo "  (the whole log: build/demo-prefix/drive_c/demo-sp/temp/OVSPsetup.LOG)"
echo
echo "== The check of the pack before the update, and the copy, per product (make bench compares them)"
tr -d '\r' < "$sp/temp/OVSPsetup.LOG" | cut -c28- | sed 's/^> //' |
    grep -E 'sources found and sound in|files copied in' | sed 's/^/  /'
