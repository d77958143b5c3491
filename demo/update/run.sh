#!/bin/sh
# The update program on the demo service pack: a machine with three of the suite's products installed
# (two at a build the service pack updates, one too new), a catalogue of six products (one hidden) and
# stand-in product setups. update.exe runs completely silent and reports to this computer's status
# mailslot; the demo then shows which setups ran, the error file, the trace log and the status message.
# A second run shows a product setup that fails.
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../scripts/wine-run"
top=$(cd "$here/../.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$top/build/wineprefix}"

sp="$WINEPREFIX/drive_c/demo-sp"
rm -rf "$sp"
mkdir -p "$sp/temp"
cp "$here/catalog.ini" "$here/update.icf" "$here/machine.reg" "$sp/"
cp "$bin/update.exe" "$bin/tackle.dll" "$sp/"
for product in NTAGENT DBASQL DBAEXCH OPNF SERVER; do
    mkdir -p "$sp/$product"
    cp "$bin/product_setup.exe" "$sp/$product/setup.exe"
done

echo "== The demo machine's products (registry records)"
"$run" regedit /S 'C:\demo-sp\machine.reg'
"$run" reg query 'HKLM\SOFTWARE\Orvindel\Lumora Norvale Backup\Products' | tr -d '\r' | grep -v '^$'

computer=$("$run" hostname | tr -d '\r')
echo
echo "== update.exe /QC /r:$computer  (catalogue: $(grep -c '^Product=' "$here/catalog.ini") products)"
"$run" "$bin/status_listener.exe" status 'C:\demo-sp\status.txt' none 1 60000 &
listener=$!
sleep 2
"$run" cmd /v:on /c "set TMP=C:\\demo-sp\\temp&& start /wait C:\\demo-sp\\update.exe /QC /r:$computer & echo update.exe exit code !ERRORLEVEL!" | tr -d '\r'
wait $listener || true

echo
echo "== Product setups that ran, with their command lines"
tr -d '\r' < "$sp/calls.txt" | sed 's/^/  /'
echo
echo "== Error file SpError.txt"
if [ -s "$sp/SpError.txt" ]; then tr -d '\r' < "$sp/SpError.txt" | sed 's/^/  /'; else echo "  (empty: no errors)"; fi
echo
printf '%s\n' '== Status message received by the listener (computer\code\status\product)'
if [ -s "$sp/status.txt" ]; then cut -d: -f2- "$sp/status.txt" | sed 's/^/  /'; else echo "  (none)"; fi
echo
echo "== Trace log OVSPsetup.LOG"
tr -d '\r' < "$sp/temp/OVSPsetup.LOG" | sed 's/^/  /'

echo
echo "== Second run: the SQL agent's setup records an error and fails with 1603"
rm -f "$sp/calls.txt"
sed -i 's/--log "DBASQL setup: patch applied silently"/--error "DBASQL setup: service could not be stopped" --exit 1603/' "$sp/catalog.ini"
"$run" cmd /v:on /c "set TMP=C:\\demo-sp\\temp&& start /wait C:\\demo-sp\\update.exe /QC & echo update.exe exit code !ERRORLEVEL!" | tr -d '\r'
echo "-- error file:"
tr -d '\r' < "$sp/SpError.txt" | sed 's/^/  /'
echo "-- end of the trace log:"
tr -d '\r' < "$sp/temp/OVSPsetup.LOG" | tail -n 8 | sed 's/^/  /'

"$run" reg delete 'HKLM\SOFTWARE\Orvindel' /f > /dev/null 2>&1 || true
