#!/usr/bin/env bash
# Times the headless program over 3,600 frames on the interpreter and prints
# frames per second for a CPU-bound guest image of ours and for the public
# arm.gba test ROM; with valgrind installed, also the host instructions per
# guest instruction (callgrind's Ir of a 40-frame run less that of a 10-frame
# run, over the difference in guest steps, so start-up does not count).
#   bench/headless_fps.sh [build-dir] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-3600}"
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
testroms="$root/../shared/testroms"

# Ir and guest steps of a callgrind run of `frames` frames: prints "Ir steps".
callgrind_run() {
    local rom="$1" sha1="$2" frames="$3" out
    out=$(mktemp)
    TOLVANE_FORCE_INTERP=1 valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$program" --no-window \
        --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1" --quiet \
        >"$out" 2>/dev/null
    echo "$(sed -n 's/^summary: //p' "$out.cg") $(grep -o 'steps=[0-9]*' "$out" | cut -d= -f2)"
    rm -f "$out" "$out.cg"
}

host_per_guest() {
    local rom="$1" sha1="$2" short long
    command -v valgrind >/dev/null || return 0
    short=$(callgrind_run "$rom" "$sha1" 10)
    long=$(callgrind_run "$rom" "$sha1" 40)
    awk -v s="$short" -v l="$long" 'BEGIN { split(s, a, " "); split(l, b, " ");
        printf "             %6.1f host instructions per guest instruction (callgrind)\n", (b[1] - a[1]) / (b[2] - a[2]) }'
}

run() {
    local name="$1" rom="$2"
    [ -f "$rom" ] || { echo "$name: $rom not found, skipped"; return; }
    local sha1 start end
    sha1=$(sha1sum "$rom" | cut -d' ' -f1)
    start=$(date +%s.%N)
    TOLVANE_FORCE_INTERP=1 "$program" --no-window --uncapped --frames "$frames" --bios "$bios" --bios-hle \
        --rom "$rom" --rom-sha1 "$sha1" --quiet >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v n="$name" -v f="$frames" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-12s %6d frames in %7.2f s: %8.1f frames/s\n", n, f, e - s, f / (e - s) }'
    host_per_guest "$rom" "$sha1"
}

run "cpu-bound" "$build/guest/cpu_spin.gba"
run "arm.gba" "$testroms/arm.gba"
