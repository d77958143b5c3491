#!/bin/sh
# The cost of the engine's check of the pack before the update against its copy, on the demo pack:
# the whole silent demo (demo/run.sh, a fresh machine each time) is run ROUNDS times, and each round's
# check and copy-step times (both products added up, from the trace log) are collected. Prints the median
# and the spread (lowest-highest) of each, the best of each, and the check's share of the copy per
# round. The machine's other work shows in the spread: the times are a few milliseconds.
#   Usage: demo/bench.sh BIN [ROUNDS]   (ROUNDS: 5 by default)
set -eu
bin=$(cd "$1" && pwd)
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
out="$top/build/bench"
mkdir -p "$out"
: > "$out/demo-check-copy.txt"
i=1
while [ "$i" -le "$rounds" ]; do
    "$here/run.sh" "$bin" > "$out/demo-$i.txt" 2>&1 || { tail -n 20 "$out/demo-$i.txt"; exit 1; }
    tr -d '\r' < "$top/build/demo-prefix/drive_c/demo-sp/temp/OVSPsetup.LOG" |
        awk '/found and sound in/ { v += $(NF-1); nv++ } /the copy step took/ { c += $(NF-1); nc++ }
             /files copied in/ { f += $(NF-1) } /selection computed in/ { p += $(NF-1) }
             END { if (nv != 2 || nc != 2) { print "round: expected two checks and two copies" > "/dev/stderr"; exit 1 }
                   printf "%.3f %.3f %.3f %.3f\n", v, c, p, f }' >> "$out/demo-check-copy.txt"
    i=$((i + 1))
done
# One line per round: the check, the copy step, the part of the check that computed the copy's
# selection, and the part of the copy step that wrote the files (ms). Median and spread of each, and
# of the share.
awk '
    function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
    function median(a, n) { return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2 }
    { n++; v[n] = $1; c[n] = $2; p[n] = $3; f[n] = $4; r[n] = 100 * $1 / $2; rf[n] = 100 * $1 / $4 }
    END {
        sort(v, n); sort(c, n); sort(p, n); sort(f, n); sort(r, n); sort(rf, n)
        printf "check %.3f ms (%.3f-%.3f), copy step %.3f ms (%.3f-%.3f), median of %d demo runs (lowest-highest)\n",
               median(v, n), v[1], v[n], median(c, n), c[1], c[n], n
        printf "of the check, computing the selection of the copy: %.3f ms (%.3f-%.3f); the rest finds and decodes the sources\n",
               median(p, n), p[1], p[n]
        printf "of the copy step, writing the files: %.3f ms (%.3f-%.3f); the rest is its selection and the record of installed files\n",
               median(f, n), f[1], f[n]
        printf "best: check %.3f ms, copy step %.3f ms (%.1f%%)\n", v[1], c[1], 100 * v[1] / c[1]
        printf "the check costs %.1f%% of the copy step, median against median (per run %.1f%%-%.1f%%; target: at most 15%%)\n",
               100 * median(v, n) / median(c, n), r[1], r[n]
        printf "  against the files alone: %.1f%% (per run %.1f%%-%.1f%%)\n", 100 * median(v, n) / median(f, n), rf[1], rf[n]
    }' "$out/demo-check-copy.txt"
