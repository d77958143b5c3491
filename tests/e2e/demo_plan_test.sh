#!/bin/sh
# The plan against the run, on the demo machine: update.exe /QC /plan:<file> is run, the machine's
# product files are noted, update.exe /QC runs, and every "File:" line of the plan is checked against
# the machine (added and replaced files at their new versions, in-use ones pending at the restart, kept
# ones untouched) and no other file of the products may have changed (demo_machine check-plan); the
# services stop and start again in the plan's order.
# The plan itself must leave the machine as it was: files, suite registry keys and services.
#   Usage: tests/e2e/demo_plan_test.sh BIN PREFIX   (BIN: the Windows build's bin folder; PREFIX: a
#   Wine prefix of its own, made afresh)
set -eu
bin=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$2"
export WINEPREFIX="$(cd "$2" && pwd)"
run="$top/scripts/wine-run"
machine="$bin/demo_machine.exe"

[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
"$top/scripts/wine-prefix.sh" > /dev/null
drive="$WINEPREFIX/drive_c"
"$top/demo/pack.sh" "$bin" > /dev/null

hold="$drive/demo-hold.done"
"$run" "$machine" hold 'C:\demo-hold.done' &
holder=$!
trap 'touch "$hold"; wait $holder 2>/dev/null || true; wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
sleep 1
"$top/demo/machine.sh" "$bin" > /dev/null

folders='C:\Program Files\Lumora'
# The products' files (the services' folder holds their record of starts and stops, checked apart).
products='C:\Program Files\Lumora\Agent'
products_db='C:\Program Files\Lumora\DBAgent'
state() {   # files with versions and checksums, the suite's keys, the services
    "$run" "$machine" snapshot "C:\\demo-$1.txt" "$folders" 'C:\demo-sp\NT' 'C:\demo-sp\SQL' 'C:\demo-sp\SpError.txt'
    "$run" reg export 'HKLM\SOFTWARE\Orvindel' "C:\\demo-$1.reg" /y > /dev/null
    "$run" "$machine" services OVSDiscoverySvc DbxRemoteService DbxLinkService | tr -d '\r' > "$drive/demo-$1.svc"
}
run_update() {
    "$run" cmd /v:on /c "set TMP=C:\\demo-sp\\temp&& start /wait C:\\demo-sp\\update.exe $1 & exit !ERRORLEVEL!" ||
        echo "exit code $?"
}

status=0
state before-plan
plan_result=$(run_update '/QC /plan:C:\plan.txt')
state after-plan
echo "== the plan (${plan_result:-exit code 0})"
tr -d '\r' < "$drive/plan.txt"
[ -z "$plan_result" ] || { echo "FAIL: the plan was not made"; status=1; }
# The plan's file and its trace lines aside, the machine is as it was.
for part in txt reg svc; do
    if ! cmp -s "$drive/demo-before-plan.$part" "$drive/demo-after-plan.$part"; then
        echo "FAIL: the plan changed the machine ($part):"
        diff "$drive/demo-before-plan.$part" "$drive/demo-after-plan.$part" | head -20 || true
        status=1
    fi
done

"$run" "$machine" snapshot 'C:\demo-before-run.txt' "$products" "$products_db"
records="$drive/Program Files/Lumora/Services/record.txt"
: > "$records"
run_result=$(run_update /QC)
echo "== the run (${run_result:-exit code 0}) against the plan"
case "$run_result" in ""|"exit code 3010") ;; *) echo "FAIL: the run failed"; status=1 ;; esac
"$run" "$machine" check-plan 'C:\plan.txt' 'C:\demo-before-run.txt' "$products" "$products_db" > "$drive/check.txt" || status=1
tr -d '\r' < "$drive/check.txt"
# The services stopped and started again, in the plan's order (the dummy services record each).
tr -d '\r' < "$drive/plan.txt" |
    sed -n 's/^ *Service to stop: \([^ ]*\) .*/stopped \1/p; s/^ *Service to start again: \(.*\)$/started \1/p' > "$drive/services-planned.txt"
tr -d '\r' < "$records" > "$drive/services-done.txt"
echo "== services stopped and started: planned | done"
paste -d'|' "$drive/services-planned.txt" "$drive/services-done.txt" | sed 's/^/  /'
if [ ! -s "$drive/services-planned.txt" ] || ! cmp -s "$drive/services-planned.txt" "$drive/services-done.txt"; then
    echo "FAIL: the services did not stop and start as planned"
    status=1
fi
exit $status
