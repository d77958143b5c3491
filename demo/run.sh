#!/bin/sh
# The demo: asks the option version library what it answers when loaded by name, as the engine will.
set -eu
bin=$1
echo "== Option version library, loaded by name"
"$(dirname "$0")/../scripts/wine-run" "$bin/verquery.exe" gauge.dll
echo
echo "== The update program on the demo service pack"
"$(dirname "$0")/update/run.sh" "$bin"
