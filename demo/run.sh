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

. "$here/prepare.sh"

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
show_results "$records" "$sp/temp/OVSPsetup.LOG"
