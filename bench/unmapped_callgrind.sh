#!/usr/bin/env bash
# Host instructions per guest instruction (callgrind's Ir of a 40-frame run
# less that of a 10-frame run, over the difference in guest steps) for an
# ordinary CPU-bound guest image of ours and for two that run through memory
# holding nothing: one executes the zeroed words of EWRAM, one loads and
# stores to unmapped addresses four times a round, each access looking up
# TOLVANE_LOG_UNMAPPED. All run on the forced interpreter.
#   bench/unmapped_callgrind.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
command -v valgrind >/dev/null || { echo "valgrind not installed, skipped"; exit 0; }

# Prints "Ir steps unmapped" of a callgrind run of `frames` frames.
callgrind_run() {
    local rom="$1" sha1="$2" frames="$3" out
    out=$(mktemp)
    TOLVANE_FORCE_INTERP=1 valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$program" --no-window \
        --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1" --quiet \
        >"$out" 2>/dev/null
    echo "$(sed -n 's/^summary: //p' "$out.cg") $(grep -o 'steps=[0-9]*' "$out" | cut -d= -f2) \
$(grep -o 'unmapped=[0-9]*' "$out" | cut -d= -f2)"
    rm -f "$out" "$out.cg"
}

measure() {
    local name="$1" rom="$build/guest/$2.gba" sha1 short long
    [ -f "$rom" ] || { echo "$name: $rom not found, skipped"; return; }
    sha1=$(sha1sum "$rom" | cut -d' ' -f1)
    short=$(callgrind_run "$rom" "$sha1" 10)
    long=$(callgrind_run "$rom" "$sha1" 40)
    awk -v n="$name" -v s="$short" -v l="$long" 'BEGIN { split(s, a, " "); split(l, b, " ");
        steps = b[2] - a[2];
        printf "%-34s %6.1f host instructions per guest instruction, %5.2f unmapped accesses each\n",
               n, (b[1] - a[1]) / steps, (b[3] - a[3]) / steps }'
}

measure "ordinary (cpu_spin)" cpu_spin
measure "zeroed EWRAM (zeroed_run)" zeroed_run
measure "unmapped accesses (unmapped_spin)" unmapped_spin
