#!/bin/sh
# Seeds the demo machine in $WINEPREFIX: the suite's server, client agent and SQL agent installed at
# builds the service pack updates (Exchange agent too new), their files at older versions, and the
# suite's discovery service and the SQL agent's remote service running (dummy service programs).
#   Usage: demo/machine.sh BIN   (a program must keep the prefix alive for the services to stay)
set -eu
bin=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
run="$top/scripts/wine-run"
machine="$bin/demo_machine.exe"
drive="$WINEPREFIX/drive_c"
suite='HKLM\SOFTWARE\Orvindel\Lumora Norvale Backup'

# Installed-product records: NAME PRODUCT-CODE VERSION BUILD (with their check values).
"$run" "$machine" record LumoraAB 133 7.0 1100
"$run" "$machine" record ClientAgentNT 36 7.0 1100
"$run" "$machine" record SQL_DBagent 37 7.0 1000
"$run" "$machine" record Exchange_DBagent 40 7.0 1300

# The products' folders and files: the agent at build 1100 with a common library already at 1300
# (a hot fix), the SQL agent at build 1000.
agent="$drive/Program Files/Lumora/Agent"
dbagent="$drive/Program Files/Lumora/DBAgent"
services="$drive/Program Files/Lumora/Services"
mkdir -p "$agent" "$dbagent" "$services"
cp "$bin/demo_lnvagent_1100.dll" "$agent/lnvagent.dll"
cp "$bin/demo_lnvcomm_1300.dll" "$agent/lnvcomm.dll"
cp "$bin/demo_lnvdbsql_1000.dll" "$dbagent/lnvdbsql.dll"
"$run" reg add "$suite\\ClientAgent\\Common" /v Path /d 'C:\Program Files\Lumora\Agent' /f > /dev/null
"$run" reg add "$suite\\DSAgent\\CurrentVersion\\Agent\\dbasql70" /v dll /d 'C:\Program Files\Lumora\DBAgent\lnvdbsql.dll' /f > /dev/null

# The products' uninstall entries (the update points them at a verbose log).
for code in '{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E02}' '{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0C}'; do
    "$run" reg add "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" /v UninstallString \
        /d "MsiExec.exe /I$code /qb" /f > /dev/null
done

# The suite's services, running; each start and stop is recorded in C:\Program Files\Lumora\Services\record.txt.
cp "$bin/test_service.exe" "$services/lnvsvc.exe"
for name in OVSDiscoverySvc DbxRemoteService DbxLinkService; do
    "$run" "$machine" service-add "$name" \
        '"C:\Program Files\Lumora\Services\lnvsvc.exe" --start-steps 1 --stop-steps 1 --step-ms 50 --record "C:\Program Files\Lumora\Services\record.txt"'
    "$run" "$machine" service-start "$name"
done
