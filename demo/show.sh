# What both demos print of the demo machine and of a run; sourced by run.sh and wizard.sh, which set
# run (scripts/wine-run), machine (demo_machine.exe), here (demo/) and sp (the pack's Unix folder).

# The products' records, files, services and uninstall commands.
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

# The services' starts and stops (RECORDS, their record file), the error file and the trace log's
# milestones of a run whose trace log is LOG.
show_results() {
    records=$1
    log=$2
    echo "-- services stopped and started during the run, in order"
    tr -d '\r' < "$records" | sed 's/^/  /'
    echo
    echo "== Error file SpError.txt"
    if [ -s "$sp/SpError.txt" ]; then tr -d '\r' < "$sp/SpError.txt" | sed 's/^/  /'; else echo "  (empty: no errors)"; fi
    echo
    echo "== Trace log OVSPsetup.LOG: eligibility, the setups, what the engines found and did"
    tr -d '\r' < "$log" | cut -c28- | sed 's/^> //' |
        grep -E 'Allow Upgrade|DoInstall - "|Patch (Version|Build)|Existing (Version|Build)|This is .* setup|home directory$|^C:.*\\$|topp|tarted|ERROR|completed|END OF SETUP' |
        sed 's/^/  /'
    echo "  (the whole log: ${log#"$top/"})"
    echo
    echo "== The check of the pack before the update, and the copy, per product (make bench compares them)"
    tr -d '\r' < "$log" | cut -c28- | sed 's/^> //' |
        grep -E 'selection computed in|found and sound in|files copied in|copy step took' | sed 's/^/  /'
}
