#!/bin/sh
# Builds the demo's service pack from demo/pack into C:\demo-sp of the prefix in $WINEPREFIX: the
# catalogue and answer file, update.exe, and per product the product setup, the engine, SETUP.INF, the
# install profile, archives made with mfpack and the patch's version library. It lists what it made.
#   Usage: demo/pack.sh BIN   (BIN: the Windows build's bin folder)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
run="$top/scripts/wine-run"
drive="$WINEPREFIX/drive_c"

sp="$drive/demo-sp"
mkdir -p "$sp/temp"
cp "$here/pack/catalog.ini" "$here/pack/update.icf" "$sp/"
cp "$bin/update.exe" "$bin/tackle.dll" "$sp/"
for product in NT SQL; do
    dir="$sp/$product"
    mkdir -p "$dir"
    cp "$bin/setuphost.exe" "$dir/setup.exe"
    cp "$bin/mender.dll" "$bin/tackle.dll" "$dir/"
    for file in "$here/pack/$product"/*; do
        [ "$(basename "$file")" = members.lst ] || cp "$file" "$dir/"
    done
done
cp "$bin/demo_nvv.dll" "$sp/NT/nvvagnt.dll"
cp "$bin/demo_nvv.dll" "$sp/SQL/nvvsql.dll"
# The members at the builds the pack brings, under their names in the product.
members="$sp/temp/members"
mkdir -p "$members"
cp "$bin/demo_lnvagent_1250.dll" "$members/lnvagent.dll"
cp "$bin/demo_lnvcomm_1250.dll" "$members/lnvcomm.dll"
cp "$bin/demo_lnvdbsql_1250.dll" "$members/lnvdbsql.dll"
cp "$here/pack/NT/relnotes.htm" "$members/"
rm "$sp/NT/relnotes.htm"
# An mfpack list names members by path: the demo's lists name them in the members folder.
for product in NT SQL; do
    grep -v '^#' "$here/pack/$product/members.lst" | sed 's/^/C:\\demo-sp\\temp\\members\\/' > "$sp/temp/$product.lst"
done
echo "== The service pack (C:\\demo-sp)"
# The client agent's archive: three members, one method each, in a set of 40 KB volumes.
"$run" "$bin/mfpack.exe" c -v 40960 'C:\demo-sp\NT\DISK1.MF1' '@C:\demo-sp\temp\NT.lst' | tr -d '\r' | sed 's/^/  NT:  /'
"$run" "$bin/mfpack.exe" c 'C:\demo-sp\SQL\DISK1.MF1' '@C:\demo-sp\temp\SQL.lst' | tr -d '\r' | sed 's/^/  SQL: /'
rm -rf "$members"
(cd "$sp" && find . -type f ! -path './temp/*' | sort | sed 's/^\.\//  /')
